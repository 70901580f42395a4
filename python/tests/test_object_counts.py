"""object_counts: every object's counts against the array holding it
alone, the components against scikit-image's, and the rows of
gridmere-count --objects --long for the same picture."""

import numpy as np
import pytest

import gridmere
from conftest import EXAMPLES, assert_ctrl_c_stops, printed, random_mask, run

GRIDS = ["all", "corner", "shape", "lattice:3"]


def patches(shape, count, seed):
    """Patches of random labels that touch and overlap."""
    rng = np.random.default_rng(seed)
    labels = np.zeros(shape, np.int32)
    for _ in range(count):
        start = [rng.integers(0, n) for n in shape]
        size = [rng.integers(1, 12) for _ in shape]
        where = tuple(slice(a, a + b) for a, b in zip(start, size))
        block = labels[where]
        block[rng.random(block.shape) < 0.7] = rng.integers(1, 70000)
    return labels


def assert_alone(result, objects, sides, grid):
    """Each object's row against grid_counts of the array of it alone."""
    assert result["side"].tolist() == list(sides)
    for i, alone in enumerate(objects):
        table = gridmere.grid_counts(alone, sides=sides, grid=grid)
        assert result["count"][i].tolist() == table["count"].tolist()
        if "mean" in table:
            assert result["mean"][i].tolist() == table["mean"].tolist()
            assert result["sd"][i].tolist() == table["sd"].tolist()
        else:
            assert "mean" not in result


@pytest.mark.parametrize("grid", GRIDS)
@pytest.mark.parametrize("shape", [(37, 53), (9, 17, 13)], ids=["2d", "3d"])
def test_each_label_as_the_array_of_it_alone(shape, grid):
    labels = patches(shape, 25, sum(shape))
    sides = [1, 2, 3, 4, 7, 16, 64]
    result = gridmere.object_counts(labels, sides=sides, grid=grid)
    values = np.unique(labels[labels > 0])
    assert result["label"].tolist() == values.tolist()
    assert_alone(result, [labels == v for v in values], sides, grid)
    for i, v in enumerate(values):
        where = np.argwhere(labels == v)
        assert result["pixels"][i] == len(where)
        assert result["first"][i].tolist() == where.min(axis=0).tolist()
        assert result["last"][i].tolist() == where.max(axis=0).tolist()
        assert np.allclose(result["centroid"][i], where.mean(axis=0))


@pytest.mark.parametrize("shape,connectivity",
                         [((40, 31), 4), ((40, 31), 8), ((40, 31), None),
                          ((8, 11, 9), 6), ((8, 11, 9), 18), ((8, 11, 9), 26),
                          ((8, 11, 9), None)])
def test_components_are_scikit_images(shape, connectivity):
    measure = pytest.importorskip("skimage.measure")
    mask = random_mask(shape, 0.45, 7)
    hops = {None: None, 4: 1, 8: 2, 6: 1, 18: 2, 26: 3}[connectivity]
    want = measure.label(mask, connectivity=hops)
    result = gridmere.object_counts(mask, connectivity=connectivity,
                                    sides=[1, 2, 5], threads=2)
    assert result["label"].tolist() == list(range(1, want.max() + 1))
    assert_alone(result, [want == k for k in range(1, want.max() + 1)],
                 [1, 2, 5], "all")


def test_copies_count_alike_wherever_they_lie():
    # Eight Sierpinski triangles of side 32 at odd offsets: every position
    # gives each 3**(5 - k) boxes of side 2**k, the corner grid does not.
    y, x = np.indices((32, 32))
    triangle = (x <= y) & ((x & y) == x)
    labels = np.zeros((256, 256), np.uint16)
    rng = np.random.default_rng(3)
    for k in range(8):
        oy, ox = 64 * (k // 4) + rng.integers(0, 30), 64 * (k % 4) + rng.integers(0, 30)
        labels[oy:oy + 32, ox:ox + 32][triangle] = k + 1
    sides = [1, 2, 4, 8, 16, 32]
    every = gridmere.object_counts(labels, sides=sides)
    assert (every["count"] == [3 ** (5 - k) for k in range(6)]).all()
    corner = gridmere.object_counts(labels, sides=sides, grid="corner")
    assert len({tuple(row) for row in corner["count"].tolist()}) > 1
    for i in range(8):
        fit = gridmere.fit({"side": every["side"], "count": every["count"][i]},
                           min_side=1, max_side=32)
        assert fit.dimension == pytest.approx(np.log2(3), abs=1e-12)


@pytest.mark.parametrize("grid", ["all", "corner"])
def test_rows_equal_gridmere_counts(count_program, grid):
    path = next(p for p in EXAMPLES if p.stem == "cantor-dust")
    status, out, err = run(count_program, "-O", "--long", "-g", grid, "-s",
                           "1,2,3,4,8", "-i", path)
    assert (status, err) == (0, "")
    result = gridmere.object_counts(gridmere.read_mask(path),
                                    sides=[1, 2, 3, 4, 8], grid=grid)
    rows = []
    for i, label in enumerate(result["label"]):
        for j, side in enumerate(result["side"]):
            row = [str(path), str(label), str(side), str(result["count"][i, j])]
            if "mean" in result:
                row += [printed(result["mean"][i, j]),
                        printed(result["sd"][i, j])]
            rows.append(",".join(row))
    assert out.splitlines()[1:] == rows


def test_refusals():
    mask = np.ones((3, 3), bool)
    with pytest.raises(ValueError, match="4 or 8 for a picture"):
        gridmere.object_counts(mask, connectivity=6)
    with pytest.raises(ValueError, match="6, 18 or 26 for a volume"):
        gridmere.object_counts(mask[None], connectivity=0)
    with pytest.raises(ValueError, match="does not apply to labels"):
        gridmere.object_counts(mask.astype(np.uint8), connectivity=4)
    with pytest.raises(ValueError, match="negative"):
        gridmere.object_counts(-mask.astype(np.int16))
    with pytest.raises(ValueError, match="below 2"):
        gridmere.object_counts(np.full((2, 2), 2**32, np.int64))
    with pytest.raises(TypeError):
        gridmere.object_counts(mask.astype(float))
    with pytest.raises(ValueError, match="bad grid"):
        gridmere.object_counts(mask, grid="nowhere")
    empty = gridmere.object_counts(np.zeros((4, 4), bool))
    assert empty["label"].shape == (0,) and empty["count"].shape == (0, 3)


def tiles(side, per_row, seed):
    """Labels of per_row x per_row squares of side each, each half of its
    elements, seeded."""
    rng = np.random.default_rng(seed)
    labels = np.zeros((side * per_row,) * 2, np.uint16)
    for i in range(per_row):
        for j in range(per_row):
            tile = labels[i * side:(i + 1) * side, j * side:(j + 1) * side]
            tile[rng.random(tile.shape) < 0.5] = i * per_row + j + 1
    return labels


def split_squares(side, per_row):
    """A mask of per_row x per_row components, squares apart by a line."""
    mask = np.ones((side * per_row,) * 2, bool)
    mask[side - 1::side, :] = False
    mask[:, side - 1::side] = False
    return mask


# Calls that run for many seconds: one object as large as the array at
# every side, sixteen components and sixteen labels of a quarter of the
# array across at every side, a volume's one object: Ctrl-C must end each
# within seconds, at the calling thread's next look between rows, sides
# or objects.
LONG_OBJECT_CALLS = {
    "one_object": lambda: (np.ones((4000, 4000), bool),
                           {"sides": list(range(1, 4001))}),
    "components": lambda: (split_squares(2000, 4),
                           {"sides": list(range(1, 2001))}),
    "labels": lambda: (tiles(2000, 4, seed=6),
                       {"sides": list(range(1, 2001))}),
    "volume": lambda: (np.ones((200, 200, 200), bool),
                       {"sides": list(range(2, 201))}),
}


@pytest.mark.parametrize("threads", [1, 4])
@pytest.mark.parametrize("call", list(LONG_OBJECT_CALLS))
def test_ctrl_c_stops_a_long_call_promptly(call, threads):
    array, words = LONG_OBJECT_CALLS[call]()
    small = patches((40, 30), 12, seed=7)
    assert_ctrl_c_stops(
        lambda: gridmere.object_counts(array, threads=threads, **words),
        lambda: gridmere.object_counts(small, threads=threads)["count"]
        .tolist() == gridmere.object_counts(small, threads=1)["count"]
        .tolist())
