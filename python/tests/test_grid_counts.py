"""grid_counts: gridmere-count's table for pictures and volumes, against
every grid origin tried one by one, gridmere-count itself, and shapes whose
counts are known."""

import math

import numpy as np
import pytest

import gridmere
from conftest import (EXAMPLE_IDS, EXAMPLES, assert_ctrl_c_stops,
                      assert_refused_alike, menger_sponge, printed,
                      random_mask, run, run_limited)


def origins(side, grid, first):
    """The grid origins along one axis that a layout tries, each once."""
    if grid == "corner":
        return [0]
    if grid == "shape":
        return [first]
    if grid == "all":
        return [-u for u in range(side)]
    k = int(grid.split(":")[1])
    return sorted({-(a * side // k) for a in range(k)})


def tried_one_by_one(mask, side, grid):
    """fewest, mean, sd of the box counts over the layout's origins."""
    points = np.argwhere(mask)
    first = points.min(axis=0) if len(points) else np.zeros(mask.ndim, int)
    axes = [origins(side, grid, f) for f in first]
    counts = []
    for origin in np.array(np.meshgrid(*axes, indexing="ij")).reshape(mask.ndim, -1).T:
        boxes = np.floor_divide(points - origin, side)
        counts.append(len(np.unique(boxes, axis=0)))
    counts = np.array(counts, dtype=float)
    return int(counts.min()), counts.mean(), counts.std()


CASES = [
    ((23, 37), 0.1), ((40, 9), 0.3), ((16, 16), 0.02), ((1, 30), 0.5),
    ((9, 7, 8), 0.1), ((6, 11, 5), 0.4), ((12, 1, 13), 0.2), ((1, 20, 20), 0.05),
]
GRIDS = ["corner", "shape", "all", "lattice:1", "lattice:3", "lattice:40"]


@pytest.mark.parametrize("grid", GRIDS)
@pytest.mark.parametrize("shape,density", CASES,
                         ids=["x".join(map(str, c[0])) for c in CASES])
def test_grid_counts_equal_origins_tried_one_by_one(shape, density, grid):
    mask = random_mask(shape, density, seed=sum(shape))
    sides = [1, 2, 3, 4, 5, 7, 8, 16, 33]
    table = gridmere.grid_counts(mask, sides=sides, grid=grid)
    spread = grid == "all" or grid.startswith("lattice")
    assert list(table) == ["side", "count"] + (["mean", "sd"] if spread else [])
    assert table["side"].tolist() == sides
    assert table["side"].dtype == np.int64 and table["count"].dtype == np.int64
    for k, side in enumerate(sides):
        fewest, mean, sd = tried_one_by_one(mask, side, grid)
        assert table["count"][k] == fewest, side
        if spread:
            assert table["mean"][k] == pytest.approx(mean, rel=1e-12), side
            assert table["sd"][k] == pytest.approx(sd, rel=1e-9, abs=1e-9), side


def test_corner_powers_of_two_are_the_levels():
    for shape in [(37, 23), (9, 13, 21)]:
        mask = random_mask(shape, 0.1, seed=3)
        table = gridmere.grid_counts(mask, grid="corner")
        levels = gridmere.counts(mask)
        assert table["side"].tolist() == [2**n for n in range(len(levels))]
        assert table["count"].tolist() == levels.tolist()


# A picture is a volume of depth 1: its squares are the slices of cubes.
@pytest.mark.parametrize("grid", ["corner", "shape", "all", "lattice:4"])
def test_a_picture_counts_as_a_volume_of_depth_one(grid):
    mask = random_mask((45, 61), 0.05, seed=8)
    sides = [1, 2, 3, 5, 8, 13, 21, 34, 55, 64, 89]
    flat = gridmere.grid_counts(mask, sides, grid)
    deep = gridmere.grid_counts(mask[np.newaxis], sides, grid)
    assert flat["count"].tolist() == deep["count"].tolist()
    for name in set(flat) - {"side", "count"}:
        assert flat[name] == pytest.approx(deep[name], rel=1e-12)


def test_menger_sponge_of_side_81():
    sponge = menger_sponge(4)
    table = gridmere.grid_counts(sponge, sides=[1, 3, 9, 27, 81], grid="corner")
    assert table["count"].tolist() == [20**4, 20**3, 20**2, 20, 1]
    result = gridmere.fit(table, auto=False, min_side=1, max_side=81)
    assert result.dimension == pytest.approx(math.log(20) / math.log(3), rel=1e-15)
    assert printed(result.dimension) == "2.72683"


def test_lacunarity_by_hand():
    full = np.ones((6, 6, 6), bool)
    assert gridmere.grid_counts(full, [1, 2, 6], lacunarity=True)[
        "lacunarity"].tolist() == [1, 1, 1]
    point = np.zeros((4, 4, 4), bool)
    point[1, 2, 3] = True
    table = gridmere.grid_counts(point, [1, 4, 5], lacunarity=True)
    assert table["lacunarity"][:2].tolist() == [64, 1]
    assert math.isnan(table["lacunarity"][2])
    checker = np.indices((6, 6)).sum(axis=0) % 2 == 1
    assert gridmere.grid_counts(checker, [1, 2], grid="corner", lacunarity=True)[
        "lacunarity"].tolist() == [2, 1]


def test_empty_masks_count_nothing():
    for shape in [(10, 10), (5, 6, 7)]:
        table = gridmere.grid_counts(np.zeros(shape, bool), [1, 2, 3], lacunarity=True)
        assert table["count"].tolist() == [0, 0, 0]
        assert table["mean"].tolist() == [0, 0, 0]
        assert table["sd"].tolist() == [0, 0, 0]
        assert np.isnan(table["lacunarity"]).all()


def test_threads_do_not_change_the_table():
    mask = random_mask((300, 257), 0.05, seed=4)
    one = gridmere.grid_counts(mask, "geometric:1.3", "all", True, threads=1)
    many = gridmere.grid_counts(mask, "geometric:1.3", "all", True, threads=4)
    for name in one:
        assert np.array_equal(one[name], many[name], equal_nan=True), name


@pytest.mark.parametrize("grid", ["corner", "shape", "all", "lattice:3"])
def test_threads_do_not_change_a_volume_table(grid):
    volume = random_mask((70, 90, 130), 0.01, seed=6)
    one = gridmere.grid_counts(volume, [2, 3, 4, 8, 7, 64, 65, 200], grid,
                               threads=1)
    for threads in (3, None):
        many = gridmere.grid_counts(volume, [2, 3, 4, 8, 7, 64, 65, 200], grid,
                                    threads=threads)
        for name in one:
            assert np.array_equal(one[name], many[name]), (threads, name)


# ---- against gridmere-count


def count_table(output):
    lines = output.splitlines()
    header = lines[0].split()
    rows = [line.split() for line in lines[1:]]
    return header, rows


def option_values(words):
    """The values of the options in words that take one; flags left out."""
    flags = {"-e", "-l", "--auto"}
    words = [w for w in words if w not in flags]
    return dict(zip(words[::2], words[1::2]))


COUNT_RUNS = [
    [], ["-g", "corner"], ["-g", "shape"], ["-g", "lattice:3", "-l"],
    ["-s", "2,3,4,6,8,12,16,32,64", "-g", "shape"], ["-s", "geometric:1.7", "-l"],
    ["-e", "-s", "5,10,20,40"],
]


@pytest.mark.parametrize("words", COUNT_RUNS, ids=" ".join)
@pytest.mark.parametrize("path", EXAMPLES, ids=EXAMPLE_IDS)
def test_grid_counts_equal_gridmere_count(count_program, path, words):
    status, out, err = run(count_program, *words, "-i", path)
    assert (status, err) == (0, "")
    options = option_values(words)
    table = gridmere.grid_counts(
        gridmere.read_mask(path, edge="-e" in words),
        sides=options.get("-s"), grid=options.get("-g", "all"),
        lacunarity="-l" in words)
    header, rows = count_table(out)
    assert list(table) == header
    for k, row in enumerate(rows):
        assert str(table["side"][k]) == row[0]
        assert str(table["count"][k]) == row[1]
        for name, text in zip(header[2:], row[2:]):
            assert printed(table[name][k], digits=6) == text, name


BAD = [
    (["-s", "2,2"], {"sides": "2,2"}),
    (["-s", "0"], {"sides": [0]}),
    (["-s", "3,x"], {"sides": "3,x"}),
    (["-s", "1,"], {"sides": "1,"}),
    (["-s", "99999999999"], {"sides": [99999999999]}),
    (["-s", "99999999999999999999"], {"sides": "99999999999999999999"}),
    (["-s", "geometric:1"], {"sides": "geometric:1"}),
    (["-s", "geometric:x"], {"sides": "geometric:x"}),
    (["-s", "geometric:inf"], {"sides": "geometric:inf"}),
    # Not a number to from_chars, though a case-blind match takes the
    # dotless i for an i.
    (["-s", "geometric:\u0131nf"], {"sides": "geometric:\u0131nf"}),
    (["-j", "0"], {"threads": 0}),
    (["-j", "1025"], {"threads": 1025}),
    (["-g", "lattice:0"], {"grid": "lattice:0"}),
    (["-g", "lattice:"], {"grid": "lattice:"}),
    (["-g", "every"], {"grid": "every"}),
]


@pytest.mark.parametrize("words,arguments", BAD, ids=[" ".join(b[0]) for b in BAD])
def test_refused_as_gridmere_count_refuses(count_program, words, arguments):
    assert_refused_alike(
        count_program, [*words, "-i", EXAMPLES[0]],
        lambda: gridmere.grid_counts(np.ones((4, 4), bool), **arguments))


@pytest.mark.parametrize("sides,grid,message", [
    ("2\0", "all", "bad sides '2\0': '2\0' is not a positive integer"),
    ("geometric:1.5\0", "all",
     "bad sides 'geometric:1.5\0': the factor must be a number above 1"),
    ("\ud800,3", "all", "bad sides '\ud800,3': '\ud800' is not a positive integer"),
    ("\u0663", "all", "bad sides '\u0663': '\u0663' is not a positive integer"),
    (None, "lattice:4\0", "bad grid 'lattice:4\0': K must be a whole number from 1 up"),
    (None, "all\0", "bad grid 'all\0': all, corner, shape or lattice:K"),
    (None, "\udcff", "bad grid '\udcff': all, corner, shape or lattice:K"),
], ids=["nul_side", "nul_factor", "surrogate_side", "arabic_digit", "nul_lattice",
        "nul_grid", "surrogate_grid"])
def test_refusals_quote_the_words_as_given(sides, grid, message):
    """Words no command line can hold (a NUL, a lone surrogate) are refused
    as any other, and the message gives them back unchanged."""
    with pytest.raises(ValueError) as refused:
        gridmere.grid_counts(np.ones((4, 4), bool), sides=sides, grid=grid)
    assert str(refused.value) == message


def test_which_refusal_comes_first():
    """The arguments are checked in the order of the signature after the
    mask, as gridmere-count checks its words in the order given."""
    mask = np.ones((4, 4), bool)
    with pytest.raises(ValueError, match="bad grid"):
        gridmere.grid_counts(mask, sides="2,2", grid="every")
    with pytest.raises(ValueError, match="bad grid"):
        gridmere.grid_counts(mask, grid="every", lacunarity="yes")
    with pytest.raises(ValueError, match="bad thread count"):
        gridmere.grid_counts(mask, sides="x", threads=0)
    with pytest.raises(TypeError, match="lacunarity"):
        gridmere.grid_counts(mask, lacunarity=1, threads=0)


def test_arguments_of_other_types():
    mask = np.ones((4, 4), bool)
    with pytest.raises(TypeError, match="grid must be a str"):
        gridmere.grid_counts(mask, grid=4)
    with pytest.raises(TypeError, match="sides must be"):
        gridmere.grid_counts(mask, sides=4)
    with pytest.raises(TypeError, match="a side must be an integer"):
        gridmere.grid_counts(mask, sides=[2.0])
    with pytest.raises(TypeError, match="lacunarity must be True or False"):
        gridmere.grid_counts(mask, lacunarity="yes")
    with pytest.raises(ValueError, match="bad thread count"):
        gridmere.grid_counts(mask, threads=0)


SIDE_FITS = [[], ["--auto"], ["--min-side", 4], ["--min-side", 2, "--max-side", 64],
             ["--auto", "--max-side", 128], ["-r", 0, "-R", 5]]


@pytest.mark.parametrize("words", SIDE_FITS, ids=lambda w: " ".join(map(str, w)) or "default")
@pytest.mark.parametrize("path", EXAMPLES, ids=EXAMPLE_IDS)
def test_fit_of_sides_equals_gridmere_fit(count_program, fit_program, path, words):
    """gridmere-fit's CSV row of gridmere-count's table, and fit() of the
    same table from grid_counts."""
    status, table_text, _ = run(count_program, "-s", "geometric:1.5", "-i", path)
    assert status == 0
    status, out, err = run(fit_program, "--csv", "--no-header", *words,
                           stdin=table_text)
    assert (status, err) == (0, "")
    options = option_values(words)
    result = gridmere.fit(
        gridmere.grid_counts(gridmere.read_mask(path), "geometric:1.5"),
        start=options.get("-r"), end=options.get("-R"),
        auto="--auto" in words, min_side=options.get("--min-side"),
        max_side=options.get("--max-side"))
    fields = [str(result.min_side), str(result.max_side)] + [
        printed(v) for v in (result.dimension, result.r_squared,
                             result.standard_error, result.low, result.high)]
    # The fit's fields; the warning and error fields are gridmere-fit's.
    assert out.split(",")[:8] == ["standard input"] + fields
    assert out.endswith(",\n")


def test_fit_of_sides_refused_as_gridmere_fit_refuses(count_program, fit_program):
    status, table_text, _ = run(count_program, "-s", "3,5,7", "-i", EXAMPLES[0])
    assert status == 0
    table = {"side": np.array([3, 5, 7]), "count": np.array([90, 30, 16])}
    for words, arguments in [
            (["--min-side", 6], {"min_side": 6}),
            (["--max-side", 4], {"max_side": 4}),
            (["-r", 3, "-R", 5], {"start": 3, "end": 5}),
            (["-r", 1, "-R", 2], {"start": 1, "end": 2})]:
        assert_refused_alike(fit_program, words,
                             lambda: gridmere.fit(table, **arguments),
                             prefix="standard input: ", stdin=table_text)
    for bad, message in [
            ({"side": [2], "count": [4]}, "fewer than two sides"),
            ({"side": [2, 2], "count": [4, 1]}, "side 2 after side 2: sides must ascend"),
            ({"side": [1, 2], "count": [4, -1]}, "negative count -1 at side 2"),
            ({"side": [0, 2], "count": [4, 1]}, "side 0 is not a positive integer"),
            ({"side": [1, 2, 3], "count": [4, 1]}, "side and count differ in length"),
            ({"count": [4, 1]}, "a table of sides needs 'side' and 'count'")]:
        with pytest.raises(ValueError, match=message):
            gridmere.fit(bad, start=0, end=1)
    with pytest.raises(ValueError, match="minimum side must be less than maximum side"):
        gridmere.fit(table, min_side=5, max_side=5)
    with pytest.raises(ValueError, match="bad side '0'"):
        gridmere.fit(table, min_side=0)


# A table printed in a fresh interpreter under a limit on its address space:
# the mask's shape, density and seed, the grid and the threads are its
# arguments.
LIMITED_TABLE = """
import sys
import numpy as np
import gridmere
shape = tuple(map(int, sys.argv[1].split("x")))
mask = np.random.default_rng(int(sys.argv[3])).random(shape) < float(sys.argv[2])
table = gridmere.grid_counts(mask, grid=sys.argv[4], lacunarity=True,
                             threads=int(sys.argv[5]))
for key, column in table.items():
    print(key, column.tolist())
"""


def test_threads_asked_for_take_no_tables_of_their_own():
    # One row splits into one share at every side, so one thread counts
    # it however many are asked for, and only its tables of the row's
    # width are taken: 64 of them were 5 GB.
    gib = 1 << 30
    one = run_limited(LIMITED_TABLE, gib, "1x1000000", 0.5, 1, "all", 1)
    assert one[0] == 0, one[2]
    assert run_limited(LIMITED_TABLE, gib, "1x1000000", 0.5, 1, "all", 64) == one


# The table of a one-column mask and of the same bytes as one row, or
# "MemoryError", in a fresh interpreter.
COLUMN_TABLES = """
import sys
import numpy as np
import gridmere
rows = int(sys.argv[1])
column = np.random.default_rng(5).integers(0, 2, (rows, 1), dtype=np.uint8)
try:
    for mask in (column, column.reshape(1, rows)):
        table = gridmere.grid_counts(mask, lacunarity=True, threads=2)
        print({key: column.tolist() for key, column in table.items()})
except MemoryError:
    print("MemoryError")
"""


def test_memory_follows_the_pixels_of_a_one_column_mask():
    # A word a row for the bits and for each of two tables was 768 MiB
    # for these 32 MiB; counted turned, the column takes what the row
    # takes, and both give the same table.
    status, out, err = run_limited(COLUMN_TABLES, 640 << 20, 1 << 25)
    assert (status, err) == (0, "")
    standing, lying = out.splitlines()
    assert standing == lying


def test_a_mask_beyond_the_limits_is_a_memory_error():
    assert run_limited(COLUMN_TABLES, 160 << 20, 1 << 25) == (0, "MemoryError\n", "")


# Calls that run uncut for 20 s or more on four threads (a picture of
# 5000 x 5000 at every side, its lacunarity, a volume of 256 cubed at every
# side): Ctrl-C must end each within seconds, at the calling thread's next
# look between sides or rows.
LONG_CALLS = {
    "picture": ((5000, 5000), {"sides": list(range(1, 5001))}),
    "picture_lacunarity": ((5000, 5000), {"sides": list(range(1, 5000)),
                                          "grid": "corner", "lacunarity": True}),
    "volume": ((256, 256, 256), {"sides": list(range(2, 257))}),
}


@pytest.mark.parametrize("threads", [1, 4])
@pytest.mark.parametrize("call", list(LONG_CALLS))
def test_ctrl_c_stops_a_long_call_promptly(call, threads):
    shape, words = LONG_CALLS[call]
    mask = random_mask(shape, 0.3, seed=3)
    small = random_mask((40, 30), 0.3, seed=4)
    assert_ctrl_c_stops(
        lambda: gridmere.grid_counts(mask, threads=threads, **words),
        lambda: gridmere.grid_counts(small, threads=threads)["count"].tolist()
        == gridmere.grid_counts(small, threads=1)["count"].tolist())
