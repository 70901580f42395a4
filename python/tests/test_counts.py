"""counts and dimension on arrays made here: the fast path against boxes
tried one by one, in 2-D and 3-D, for every dtype and layout the module
takes; the arrays read where they lie; threads."""

import concurrent.futures
import math
import os
import subprocess
import sys

import numpy as np
import pytest

import gridmere
from conftest import boxes_one_by_one, menger_sponge, random_mask

SHAPES = [
    (1, 1), (1, 9), (7, 1), (2, 2), (37, 23), (5, 100), (64, 64), (33, 17),
    (300, 3),
    (1, 1, 1), (2, 1, 1), (1, 1, 6), (9, 6, 2), (13, 13, 13), (40, 3, 4),
    (3, 31, 29), (8, 8, 8), (17, 16, 15),
]


@pytest.mark.parametrize("density", [0.0, 0.02, 0.3, 1.0])
@pytest.mark.parametrize("shape", SHAPES, ids=lambda s: "x".join(map(str, s)))
def test_counts_equal_boxes_tried_one_by_one(shape, density):
    mask = random_mask(shape, density, seed=len(shape) * 1000 + sum(shape))
    counts = gridmere.counts(mask)
    assert counts.dtype == np.int64 and counts.ndim == 1
    assert counts.tolist() == boxes_one_by_one(mask)


def test_full_square_and_cube_quarter_and_eighth_every_level():
    assert gridmere.counts(np.ones((16, 16), bool)).tolist() == [256, 64, 16, 4, 1]
    assert gridmere.counts(np.ones((16, 16, 16), bool)).tolist() == [
        4096, 512, 64, 8, 1]


def test_padding_at_the_origin_corner_adds_no_boxes():
    # 3 wide, 5 high: padded to 8 x 8 at index (0, 0), as gridmere pads.
    assert gridmere.counts(np.ones((5, 3), bool)).tolist() == [15, 6, 2, 1]
    one = np.zeros((5, 3), bool)
    one[4, 2] = True
    assert gridmere.counts(one).tolist() == [1, 1, 1, 1]


# Every dtype of booleans or integers: 1 is foreground in any byte order
# (a big-endian 1 has its first bytes zero).
DTYPES = ["bool", "uint8", "int8", "int16", "uint16", "int32", "uint32",
          "int64", "uint64", ">i4", "<u2", ">u8"]


@pytest.mark.parametrize("dtype", DTYPES)
def test_every_one_is_foreground(dtype):
    mask = random_mask((19, 21), 0.3, seed=5)
    values = np.where(mask, 1, 0).astype(dtype)
    assert gridmere.counts(values).tolist() == boxes_one_by_one(mask)


# Other values are a picture's samples or labels, not a mask: refused with
# the value, and taken as before once made a mask (256 in a 16-bit element
# has a zero low byte, -1 no zero bit).
@pytest.mark.parametrize("dtype", [d for d in DTYPES if d != "bool"])
def test_integers_other_than_0_and_1_are_refused(dtype):
    mask = random_mask((19, 21), 0.3, seed=5)
    values = np.where(mask, 1, 0).astype(dtype)
    if np.dtype(dtype).itemsize > 1:
        values[mask] = 256
        largest = 256
    else:
        values[mask] = 7
        largest = 7
    with pytest.raises(ValueError, match=rf"\(the largest is {largest}\): "
                       r"threshold a picture first \(gridmere.threshold\), "
                       r"or pass labels != 0"):
        gridmere.counts(values)
    if np.dtype(dtype).kind == "i":
        values[::3][mask[::3]] = -1
    assert gridmere.counts(values != 0).tolist() == boxes_one_by_one(mask)
    if np.dtype(dtype).kind == "i":
        values[values > 0] = 1
        with pytest.raises(ValueError, match=r"\(the smallest is -1\)"):
            gridmere.grid_counts(values)


def layouts(volume):
    """The same mask in other layouts and one that is not contiguous."""
    yield "fortran", np.asfortranarray(volume)
    yield "reversed", volume[::-1, ::-1][::-1, ::-1]
    yield "strided", np.repeat(volume, 2, axis=-1)[..., ::2]
    yield "transposed_back", np.ascontiguousarray(volume.T).T
    readonly = volume.copy()
    readonly.flags.writeable = False
    yield "read_only", readonly


@pytest.mark.parametrize("shape", [(23, 37), (5, 9, 11)], ids=["2d", "3d"])
def test_every_layout_counts_the_same(shape):
    mask = random_mask(shape, 0.2, seed=9)
    expected = boxes_one_by_one(mask)
    for name, array in layouts(mask):
        assert gridmere.counts(array).tolist() == expected, name
        assert gridmere.counts(array.astype(np.uint8)).tolist() == expected, name
        assert gridmere.counts(array.astype(np.int32)).tolist() == expected, name


def test_broadcast_and_list_masks():
    row = np.array([True, False, True, True, False])
    broadcast = np.broadcast_to(row, (6, 5))
    assert gridmere.counts(broadcast).tolist() == boxes_one_by_one(broadcast)
    assert gridmere.counts([[1, 0], [0, 0]]).tolist() == [1, 1]
    assert gridmere.counts([[True], [True]]).tolist() == [2, 1]


def test_mask_is_left_as_it_was():
    mask = random_mask((7, 8, 9), 0.4, seed=2).astype(np.uint8)
    before = mask.copy()
    gridmere.counts(mask)
    assert np.array_equal(mask, before)


def test_menger_sponge_counts():
    sponge = menger_sponge(4)
    assert sponge.shape == (81, 81, 81)
    assert sponge.sum() == 20**4
    assert gridmere.counts(sponge).tolist() == boxes_one_by_one(sponge)


def test_dimension_of_exact_shapes():
    assert gridmere.dimension(np.ones((64, 64), bool)) == 2
    assert gridmere.dimension(np.ones((32, 32, 32), bool), 0, 5) == 3
    line = np.eye(64, dtype=bool)
    assert gridmere.dimension(line, 0, 6) == 1
    point = np.zeros((16, 16, 16), bool)
    point[3, 4, 5] = True
    assert gridmere.dimension(point) == 0
    assert math.isnan(gridmere.dimension(np.zeros((16, 16), bool)))
    assert math.isnan(gridmere.dimension(np.zeros((16, 16, 16), np.int32)))


def test_dimension_is_the_fit_of_the_counts():
    sponge = menger_sponge(3)
    counts = gridmere.counts(sponge)
    for start, end in [(0, 2), (1, 3), (0, 5), (2, 5)]:
        assert gridmere.dimension(sponge, start, end) == gridmere.fit(
            counts, start=start, end=end).dimension


def test_threads_give_the_same_counts():
    masks = [random_mask((300 + k, 257), 0.05 * (k + 1), seed=k) for k in range(8)]
    masks += [random_mask((40, 41, 42 + k), 0.01 * (k + 1), seed=k) for k in range(8)]
    expected = [gridmere.counts(m).tolist() for m in masks]
    with concurrent.futures.ThreadPoolExecutor(max_workers=4) as pool:
        got = [c.tolist() for c in pool.map(gridmere.counts, masks)]
    assert got == expected


# The peak resident memory a counts call adds, measured in a fresh
# interpreter: the array is made and every page written first.
MEMORY_PROBE = """
import resource, sys
import numpy as np
import gridmere
shape = tuple(map(int, sys.argv[2].split("x")))
mask = np.ones(shape, dtype=sys.argv[1], order=sys.argv[3])
mask[..., ::3] = 0
before = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
counts = gridmere.counts(mask)
after = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
print((after - before) * 1024)
"""


def added_peak(dtype, shape, order="C"):
    if os.environ.get("GRIDMERE_SANITIZED"):
        pytest.skip("the sanitizers' allocator holds memory of its own")
    out = subprocess.run(
        [sys.executable, "-c", MEMORY_PROBE, dtype, "x".join(map(str, shape)), order],
        capture_output=True, text=True, check=True).stdout
    return int(out)


PROBE_PICTURE = (8192, 8192)
PROBE_VOLUME = (400, 400, 400)


@pytest.mark.parametrize("dtype", ["bool", "uint8", "int8"])
@pytest.mark.parametrize("shape", [PROBE_PICTURE, PROBE_VOLUME], ids=["2d", "3d"])
def test_one_byte_c_arrays_are_read_where_they_lie(dtype, shape):
    elements = math.prod(shape)
    # The level-1 block is a quarter (2-D) or an eighth (3-D) of the
    # elements; a copy of the mask would add all of them.
    assert added_peak(dtype, shape) < elements * 0.4


def test_other_arrays_are_converted_once():
    elements = math.prod(PROBE_PICTURE)
    # One bool array of the elements, then the quarter of the level-1 block.
    added = added_peak("int16", PROBE_PICTURE)
    assert elements < added < elements * 1.4
    added = added_peak("bool", PROBE_PICTURE, "F")
    assert elements < added < elements * 1.4
