"""spectrum, sandbox and mass_radius: gridmere-mass's tables for arrays,
against the closed forms of cascades, shapes of known dimension, sums made
element by element, and the program itself, digit for digit."""

import contextlib
import io
import math
import os
import re

import numpy as np
import pytest

import gridmere
from conftest import EXAMPLE_IDS, EXAMPLES, SOURCE_DIR, _program, run


@pytest.fixture(scope="session")
def mass_program():
    return _program("GRIDMERE_MASS_PROGRAM", "gridmere-mass")


def cascade(weights, levels):
    """The masses of a multiplicative cascade: every dyadic square (cube)
    split with weights, an array of 2x2 (2x2x2) integers."""
    w = np.asarray(weights, dtype=np.uint32)
    out = np.ones((1,) * w.ndim, dtype=np.uint32)
    for _ in range(levels):
        out = np.kron(out, w)
    return out


def closed_form(p, q):
    """tau, D_q, alpha, f of a cascade of probabilities p at q."""
    p = np.asarray(p, dtype=float).ravel()
    p = p[p > 0]
    z = (p**q).sum()
    alpha = -(p**q * np.log2(p)).sum() / z
    dq = alpha if q == 1 else math.log2(z) / (1 - q)
    tau = 0.0 if q == 1 else (q - 1) * dq
    return tau, dq, alpha, q * alpha - tau


@pytest.mark.parametrize("weights,levels,sides", [
    ([[4, 3], [2, 1]], 10, [2**k for k in range(10)]),
    ([[[1, 2], [3, 4]], [[5, 6], [7, 8]]], 6, [2**k for k in range(6)]),
], ids=["square", "cube"])
def test_cascade_matches_its_closed_form(weights, levels, sides):
    masses = cascade(weights, levels)
    s = gridmere.spectrum(masses, sides=sides, weights="grey")
    p = np.asarray(weights, dtype=float) / np.sum(weights)
    assert len(s["q"]) == 21
    for k, q in enumerate(s["q"]):
        tau, dq, alpha, f = closed_form(p, q)
        assert s["tau"][k] == pytest.approx(tau, abs=1e-12)
        assert s["dq"][k] == pytest.approx(dq, abs=1e-12)
        assert s["alpha"][k] == pytest.approx(alpha, abs=1e-12)
        assert s["f"][k] == pytest.approx(f, abs=1e-12)
        assert s["f_se"][k] == pytest.approx(0, abs=1e-12)


def test_three_quarters_cascade_is_log2_3_at_every_q():
    mask = cascade([[1, 1], [0, 1]], 8) != 0
    s = gridmere.spectrum(mask)
    for name in ("dq", "alpha", "f"):
        assert s[name] == pytest.approx(math.log2(3), abs=1e-12)


def test_sandbox_and_mass_radius_of_square_and_line():
    n = 257
    square = np.ones((n, n), bool)
    line = np.zeros((n, n), bool)
    line[128] = True
    sides = [1, 2, 4, 8, 16, 32, 64, 128, 256]
    for shape, d in ((square, 2), (line, 1)):
        for table in (gridmere.sandbox(shape, sides=sides),
                      gridmere.mass_radius(shape, sides=sides)):
            slope = np.polyfit(np.log2(table["side"]),
                               np.log2(table["mass"].astype(float)), 1)[0]
            assert slope == pytest.approx(d, abs=1e-12)
    assert gridmere.mass_radius(square, sides=[1])["centre"] == (128, 128)


def brute_sandbox(masses, side):
    before = (side - 1) // 2
    total, centres = 0, 0
    for index in np.argwhere(masses != 0):
        low = index - before
        if (low < 0).any() or (low + side > masses.shape).any():
            continue
        box = tuple(slice(a, a + side) for a in low)
        total += int(masses[box].sum())
        centres += 1
    return total, centres


@pytest.mark.parametrize("shape", [(13, 17), (6, 7, 5)])
def test_sandbox_and_mass_radius_match_sums_element_by_element(shape):
    rng = np.random.default_rng(3)
    masses = rng.integers(0, 5, shape).astype(np.uint16)
    masses[rng.random(shape) < 0.5] = 0
    sides = [1, 2, 3, 4, 6]
    table = gridmere.sandbox(masses, sides=sides, weights="grey", threads=3)
    kept = 0
    for side in sides:
        total, centres = brute_sandbox(masses, side)
        if not centres:
            continue
        assert table["side"][kept] == side
        assert table["centres"][kept] == centres
        assert table["mass"][kept] == total / centres
        kept += 1
    assert len(table["side"]) == kept
    centre = tuple(s // 3 for s in shape)
    radius = gridmere.mass_radius(masses, sides=sides, centre=centre,
                                  weights="grey")
    for k, side in enumerate(sides):
        low = [max(0, c - (side - 1) // 2) for c in centre]
        box = tuple(slice(a, c - (side - 1) // 2 + side)
                    for a, c in zip(low, centre))
        assert radius["mass"][k] == masses[box].sum()


def parsed(out):
    """The columns of a table the program printed, as floats."""
    lines = out.splitlines()
    names = lines[0].split()
    rows = [[float(v) for v in line.split()] for line in lines[1:]]
    return {name: [row[k] for row in rows] for k, name in enumerate(names)}


def same(a, b):
    """Equal to the last bit, NaN equal to NaN."""
    return len(a) == len(b) and all(
        (math.isnan(x) and math.isnan(y)) or x == y for x, y in zip(a, b))


@pytest.mark.parametrize("path", EXAMPLES, ids=EXAMPLE_IDS)
def test_equal_to_the_program_digit_for_digit(mass_program, path):
    mask = gridmere.read_mask(path)
    for words, table in (
            (["-q"], gridmere.spectrum(mask)),
            (["-q", "-2,0.5,3", "-s", "geometric:1.7"],
             gridmere.spectrum(mask, q=[3, -2, 0.5], sides="geometric:1.7")),
            (["-b"], gridmere.sandbox(mask)),
            (["-c"], gridmere.mass_radius(mask)),
            (["-c", "10,20", "-s", "3,5,9"],
             gridmere.mass_radius(mask, sides=[3, 5, 9], centre=(20, 10)))):
        status, out, err = run(mass_program, *words, "-i", path)
        assert (status, err) == (0, ""), words
        for name, column in parsed(out).items():
            assert same(column, [float(v) for v in table[name]]), (words, name)


def test_refusals_say_what_is_wrong():
    mask = np.ones((4, 4), bool)
    with pytest.raises(ValueError, match="bad weights 'colour'"):
        gridmere.spectrum(mask, weights="colour")
    with pytest.raises(ValueError, match="a q is given twice"):
        gridmere.spectrum(mask, q=[1, 1.0])
    with pytest.raises(ValueError, match="numbers parted by commas"):
        gridmere.spectrum(mask, q=[math.inf])
    with pytest.raises(ValueError, match="masses must not be negative"):
        gridmere.sandbox(np.full((3, 3), -1), weights="grey")
    with pytest.raises(ValueError, match="centre lies outside the array"):
        gridmere.mass_radius(mask, centre=(4, 0))
    with pytest.raises(ValueError, match="one index per axis"):
        gridmere.mass_radius(mask, centre=(1, 1, 1))
    with pytest.raises(ValueError, match="fewer than two sides"):
        gridmere.spectrum(mask, sides=[2])
    with pytest.raises(ValueError, match="bad sides"):
        gridmere.sandbox(mask, sides=[2, 2])


def test_readme_shows_the_cascade_beside_its_closed_form():
    readme = (SOURCE_DIR / "README.md").read_text(encoding="utf-8")
    section = readme.split("## gridmere-mass", 1)[1]
    code, shown = re.search(r"```python\n(.*?)```\n\nprints\n\n```text\n(.*?)```",
                            section, re.S).groups()
    printed = io.StringIO()
    here = os.getcwd()
    os.chdir(SOURCE_DIR)
    try:
        with contextlib.redirect_stdout(printed):
            exec(compile(code, "README.md", "exec"), {})
    finally:
        os.chdir(here)
    assert printed.getvalue() == shown
