"""The surface measures: surface_counts equal to gridmere-count --surface
and to a box-by-box count, variogram equal to a pair-by-pair sum, the
exact cases, and fractional Brownian surfaces."""

import math

import numpy as np
import pytest
from PIL import Image

import gridmere
from conftest import printed, run
from fbm import fbm_surface, quantized


def brute_counts(z, s, origins, method, base, levels):
    """The counts of the grids starting at -u, -v for (u, v) in origins,
    box by box, n in exact integers (floats as the manual states)."""
    h, w = z.shape
    m = max(w, h)
    out = []
    for u, v in origins:
        total = 0
        for y0 in range(-v, h, s):
            for x0 in range(-u, w, s):
                box = z[max(y0, 0):y0 + s, max(x0, 0):x0 + s]
                hi, lo = int(box.max()), int(box.min())
                d = s * int(levels)
                if method == "dbc":
                    total += (hi - base) * m // d - (lo - base) * m // d + 1
                else:
                    total += -(-((hi - lo + 1) * m) // d)
        out.append(total)
    return out


def grid_origins(s, grid):
    if grid == "corner":
        us = [0]
    elif grid.startswith("lattice:") and int(grid[8:]) < s:
        k = int(grid[8:])
        us = [a * s // k for a in range(k)]
    else:
        us = list(range(s))
    return [(u, v) for v in us for u in us]


@pytest.mark.parametrize("method", ["dbc", "sdbc"])
@pytest.mark.parametrize("grid", ["all", "corner", "lattice:3"])
@pytest.mark.parametrize("dtype,levels", [(np.uint8, None), (np.uint16, None),
                                          (np.uint16, "auto"),
                                          (np.uint8, 100)])
def test_surface_counts_equal_box_by_box(method, grid, dtype, levels):
    rng = np.random.default_rng(5)
    top = 256 if dtype == np.uint8 else 65536
    z = rng.integers(0, top, (11, 14)).astype(dtype)
    sides = [1, 2, 3, 5, 8, 16]
    got = gridmere.surface_counts(z, method, levels, sides, grid)
    g = {None: top, "auto": int(z.max()) - int(z.min()) + 1}.get(levels, levels)
    base = int(z.min()) if levels == "auto" else 0
    for k, s in enumerate(sides):
        c = brute_counts(z, s, grid_origins(s, grid), method, base, g)
        assert got["count"][k] == min(c), s
        if grid != "corner":
            assert got["mean"][k] == pytest.approx(np.mean(c), rel=1e-12)
            assert got["sd"][k] == pytest.approx(np.std(c), rel=1e-9, abs=1e-9)


def table_rows(out):
    return [line for line in out.splitlines() if not line.startswith("#")]


@pytest.mark.parametrize("words", [[], ["-z", "sdbc"], ["-g", "corner"],
                                   ["-G", "auto", "-g", "lattice:4"],
                                   ["-G", "300", "-s", "geometric:1.5"]])
def test_surface_counts_equal_gridmere_count(count_program, tmp_path, words):
    z = quantized(fbm_surface(96, 0.5, 3), 8)[:80, :]
    path = tmp_path / "grey.png"
    Image.fromarray(z).save(path)
    status, out, err = run(count_program, "-z", "dbc", *words, "-i", path)
    assert (status, err) == (0, "")
    options = dict(zip(words[::2], words[1::2]))
    levels = options.get("-G")
    levels = None if levels is None else levels if levels == "auto" else float(
        levels)
    got = gridmere.surface_counts(z, options.get("-z", "dbc"), levels,
                                  options.get("-s"), options.get("-g", "all"))
    rows = table_rows(out)
    assert rows[0] == " ".join(got.keys())
    lines = [" ".join(str(v) if key in ("side", "count") else printed(v, 6)
                      for key, v in zip(got.keys(), values))
             for values in zip(*got.values())]
    assert rows[1:] == lines


@pytest.mark.parametrize("method", ["dbc", "sdbc"])
def test_constant_and_plane_are_flat(method):
    n = 256
    for z in (np.full((n, n), 77, np.uint8),
              np.tile(np.arange(n, dtype=np.uint8), (n, 1))):
        c = gridmere.surface_counts(z, method, grid="corner")
        assert gridmere.fit(c).dimension == pytest.approx(2, abs=1e-9)


def test_pixel_checkerboard_fills_the_cube():
    z = (np.indices((256, 256)).sum(0) % 2 * 255).astype(np.uint8)
    c = gridmere.surface_counts(z, levels=256, grid="corner")
    assert list(c["count"]) == [(256 // s) ** 3 for s in c["side"]]
    assert gridmere.fit(c).dimension == 3


def test_eight_and_sixteen_bits_agree():
    z = fbm_surface(256, 0.5, 7)
    eight = gridmere.fit(gridmere.surface_counts(quantized(z, 8)),
                         max_side=64).dimension
    sixteen = gridmere.fit(gridmere.surface_counts(quantized(z, 16)),
                           max_side=64).dimension
    assert abs(eight - sixteen) < 0.002


def test_grid_positions_move_dbc_little():
    z = quantized(fbm_surface(256, 0.5, 11), 16)
    every = gridmere.surface_counts(z, grid="all")
    corner = gridmere.surface_counts(z, grid="corner")
    assert abs(gridmere.fit(every, max_side=64).dimension -
               gridmere.fit(corner, max_side=64).dimension) < 0.01


def test_floats_need_levels_and_finite_samples():
    z = np.zeros((4, 4), np.float32)
    with pytest.raises(ValueError, match="float samples need a number"):
        gridmere.surface_counts(z)
    z[1, 1] = np.nan
    with pytest.raises(ValueError, match="not a finite number"):
        gridmere.surface_counts(z, levels=1.0)
    with pytest.raises(ValueError, match="not a finite number"):
        gridmere.variogram(z)


@pytest.mark.parametrize("call,error,message", [
    (lambda: gridmere.surface_counts(np.zeros((3, 3), np.uint8), "prism"),
     ValueError, "bad surface 'prism': the rule must be dbc or sdbc"),
    (lambda: gridmere.surface_counts(np.zeros((3, 3), np.uint8), levels="x"),
     ValueError, "bad levels 'x': the levels must be auto or a number above 0"),
    (lambda: gridmere.surface_counts(np.zeros((3, 3), np.uint8), levels=-1),
     ValueError, "levels must be 'auto' or a number above 0"),
    (lambda: gridmere.surface_counts(np.zeros((3, 3), np.uint8), levels=2.5),
     ValueError, "integer samples need a whole number of levels"),
    (lambda: gridmere.surface_counts(np.zeros((3, 3), np.int16)),
     TypeError, "array must hold uint8, uint16, uint32, float32 or float64"),
    (lambda: gridmere.surface_counts(np.zeros((3, 3, 3), np.uint8)),
     ValueError, "array must be 2-D, not 3-D"),
    (lambda: gridmere.variogram(np.zeros((3, 3), np.uint8), p=3),
     ValueError, "p must be 1 or 2"),
])
def test_refusals(call, error, message):
    with pytest.raises(error, match=message.replace("(", r"\(")):
        call()


def brute_variation(z, lag, p):
    z = z.astype(np.float64)
    d = [np.abs(z[:, lag:] - z[:, :-lag]).ravel(),
         np.abs(z[lag:, :] - z[:-lag, :]).ravel()]
    d = np.concatenate(d)
    return np.mean(d**p) if d.size else math.nan


@pytest.mark.parametrize("dtype", [np.uint8, np.uint16, np.uint32,
                                   np.float32, np.float64])
@pytest.mark.parametrize("p", [1, 2])
def test_variogram_equals_pair_by_pair(dtype, p):
    rng = np.random.default_rng(2)
    z = (rng.random((23, 31)) * 200).astype(dtype)
    v = gridmere.variogram(z, p=p, lags=[1, 3, 7, 30])
    assert list(v["lag"]) == [1, 3, 7, 30]
    for lag, got in zip(v["lag"], v["variation"]):
        assert got == pytest.approx(brute_variation(z, lag, p), rel=1e-12)


def test_variogram_lags_and_plane():
    z = np.add.outer(5 * np.arange(64), 3 * np.arange(64)).astype(np.uint16)
    v = gridmere.variogram(z)
    assert list(v["lag"]) == [1, 2, 4, 8, 16, 32]
    slope = np.polyfit(np.log(v["lag"]), np.log(v["variation"]), 1)[0]
    assert 3 - slope / 2 == pytest.approx(2, abs=1e-9)


@pytest.mark.parametrize("hurst", [0.2, 0.5, 0.8])
def test_variogram_reads_fractional_brownian_surfaces(hurst):
    v = gridmere.variogram(fbm_surface(256, hurst, 1), lags=[1, 2, 4, 8, 16])
    slope = np.polyfit(np.log(v["lag"]), np.log(v["variation"]), 1)[0]
    assert 3 - slope / 2 == pytest.approx(3 - hurst, abs=0.05)
