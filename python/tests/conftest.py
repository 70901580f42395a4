"""What the module's tests share: the programs to compare with, the files
they read, and the numbers the way the programs print them.

CTest passes the built programs in GRIDMERE_PROGRAM, GRIDMERE_FIT_PROGRAM
and GRIDMERE_COUNT_PROGRAM, and the source tree in GRIDMERE_SOURCE_DIR; run by
hand, the tests look for the programs in <source>/build and skip those
comparisons when they are not there.
"""

import math
import os
import pathlib
import subprocess

import numpy as np
import pytest

SOURCE_DIR = pathlib.Path(
    os.environ.get("GRIDMERE_SOURCE_DIR",
                   pathlib.Path(__file__).resolve().parents[2]))
EXAMPLES = sorted((SOURCE_DIR / "examples").glob("*.png"))
PNG_SUITE = sorted((SOURCE_DIR / "tests" / "data" / "pngsuite").glob("*.png"))


def _program(variable, name):
    path = os.environ.get(variable, str(SOURCE_DIR / "build" / name))
    if not os.access(path, os.X_OK):
        pytest.skip(f"{name} is not built ({variable} unset)")
    return path


@pytest.fixture(scope="session")
def gridmere_program():
    return _program("GRIDMERE_PROGRAM", "gridmere")


@pytest.fixture(scope="session")
def fit_program():
    return _program("GRIDMERE_FIT_PROGRAM", "gridmere-fit")


@pytest.fixture(scope="session")
def count_program():
    return _program("GRIDMERE_COUNT_PROGRAM", "gridmere-count")


def run(program, *words, stdin=""):
    """Runs program with words; its status, standard output and error."""
    r = subprocess.run([program, *map(str, words)], input=stdin,
                       capture_output=True, text=True, check=False)
    return r.returncode, r.stdout, r.stderr


def printed(value, digits=None):
    """A number as the programs print it: %g (%.6g for gridmere-count's
    columns), "nan" for any NaN, "0" for a negative zero."""
    if math.isnan(value):
        return "nan"
    if value == 0:
        return "0"
    return f"{value:.{digits}g}" if digits else f"{value:g}"


def level_table(counts):
    """The table gridmere -v prints for these counts."""
    return "".join(f"{level} {count}\n" for level, count in enumerate(counts))


def boxes_one_by_one(mask):
    """Brute-force counts: the distinct boxes of side 2**n that hold a
    nonzero element, for n = 0 .. k of the padded square or cube 2**k."""
    mask = np.asarray(mask)
    points = np.argwhere(mask != 0)
    k = max(int(e - 1).bit_length() for e in mask.shape)
    return [len(np.unique(points >> n, axis=0)) for n in range(k + 1)]
