"""What the module's tests share: the programs to compare with, the files
they read, the masks they make, and the numbers the way the programs print
them.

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
EXAMPLE_IDS = [p.stem for p in EXAMPLES]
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


def assert_refused_alike(program, words, call, prefix="error: ", stdin=""):
    """program refuses words, printing nothing, and call() raises ValueError
    with the message the program prints after prefix."""
    status, out, err = run(program, *words, stdin=stdin)
    assert (status, out) == (1, ""), words
    message = err.split(prefix, 1)[1].rstrip("\n")
    with pytest.raises(ValueError) as refused:
        call()
    assert str(refused.value) == message, words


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


def random_mask(shape, density, seed):
    """Each element foreground with probability density, the same for a seed."""
    return np.random.default_rng(seed).random(shape) < density


def menger_sponge(level):
    """The Menger sponge of side 3**level: a cell stays unless, at some
    digit in base 3, two or more of its coordinates are 1 (the middle)."""
    side = 3**level
    x, y, z = np.indices((side, side, side))
    keep = np.ones((side, side, side), bool)
    for _ in range(level):
        middles = (x % 3 == 1).astype(int) + (y % 3 == 1) + (z % 3 == 1)
        keep &= middles < 2
        x, y, z = x // 3, y // 3, z // 3
    return keep


def run_limited(code, address_space, *args):
    """Runs code in a fresh interpreter whose address space is limited to
    address_space bytes (RLIMIT_AS), with args as sys.argv[1:]; its status,
    standard output and error. Skips under the sanitizers, whose shadow
    memory needs more address space than any such limit."""
    if os.environ.get("GRIDMERE_SANITIZED"):
        pytest.skip("AddressSanitizer needs more address space")
    import resource
    import sys

    def limit():
        resource.setrlimit(resource.RLIMIT_AS, (address_space, address_space))

    env = dict(os.environ, OPENBLAS_NUM_THREADS="1")
    r = subprocess.run([sys.executable, "-c", code, *map(str, args)],
                       preexec_fn=limit, capture_output=True, text=True,
                       env=env, check=False)
    return r.returncode, r.stdout, r.stderr


def assert_ctrl_c_stops(call, again):
    """Sends SIGINT half a second into call(), which must raise
    KeyboardInterrupt within 5 s of it; then again() must hold, the module
    counting on as before."""
    import signal
    import threading
    import time
    sent = []

    def interrupt():
        sent.append(time.monotonic())
        os.kill(os.getpid(), signal.SIGINT)

    timer = threading.Timer(0.5, interrupt)
    timer.start()
    try:
        with pytest.raises(KeyboardInterrupt):
            call()
        answered = time.monotonic()
    finally:
        timer.cancel()
    assert sent and answered - sent[0] < 5
    assert again()
