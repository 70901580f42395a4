"""Every input the module refuses, and how: a TypeError or ValueError (or
an OSError for a file, a MemoryError for what the machine cannot hold)
with a message that says what was wrong; never a crash."""

import math
import os

import numpy as np
import pytest

import gridmere
from gridmere import _gridmere
from conftest import EXAMPLES

PICTURE = np.ones((4, 4), bool)  # levels 0 to 2
VOLUME = np.ones((4, 4, 4), bool)


@pytest.mark.parametrize("mask,what", [
    (np.ones((4, 4)), "float64"),
    (np.ones((4, 4), np.complex64), "complex64"),
    (np.array([[None, 1]]), "object"),
    (np.array([["a", "b"]]), "<U1"),
    (np.ones((2, 2), "datetime64[s]"), "datetime64"),
    ("picture.png", "<U11"),
    (None, "object"),
], ids=["float", "complex", "object", "str_array", "datetime", "str", "none"])
def test_masks_of_other_types_are_type_errors(mask, what):
    for call in (gridmere.counts, gridmere.dimension):
        with pytest.raises(TypeError, match="booleans or integers, not " + what):
            call(mask)


@pytest.mark.parametrize("mask,ndim", [
    (np.bool_(True), 0), (np.ones(5, bool), 1), (np.ones((2, 2, 2, 2), bool), 4),
    ([1, 0, 1], 1),
], ids=["0d", "1d", "4d", "list"])
def test_masks_of_other_dimensions_are_value_errors(mask, ndim):
    for call in (gridmere.counts, gridmere.dimension):
        with pytest.raises(ValueError, match=f"2-D .* or 3-D .*, not {ndim}-D"):
            call(mask)


@pytest.mark.parametrize("shape", [(0, 5), (5, 0), (0, 0), (3, 0, 2)])
def test_empty_masks_are_value_errors(shape):
    with pytest.raises(ValueError, match=r"mask is empty: shape \("):
        gridmere.counts(np.zeros(shape, bool))


def test_ragged_lists_are_value_errors():
    with pytest.raises(ValueError):
        gridmere.counts([[1, 0], [1]])


def test_extension_checks_what_reaches_it():
    with pytest.raises(TypeError, match="one byte per element"):
        _gridmere.counts(np.zeros((2, 2), np.int16))
    with pytest.raises(TypeError, match="C-contiguous"):
        _gridmere.counts(np.zeros((4, 4), bool)[:, ::2])
    with pytest.raises(ValueError, match="not 1-D"):
        _gridmere.counts(np.zeros(4, bool))
    with pytest.raises(ValueError, match="empty"):
        _gridmere.counts(np.zeros((0, 4), bool))
    with pytest.raises(ValueError, match="start radius"):
        _gridmere.dimension([4, 2, 1], 2, 1, "picture")
    with pytest.raises(ValueError, match="1 to 64 levels"):
        _gridmere.dimension([], 0, 1, "picture")


RADII = [
    (3, 3, "start radius must be less than end radius"),
    (3, 1, "start radius must be less than end radius"),
    (1, 3, "radii 1 to 3 do not fit levels 0 to 2 of this {}"),
    (-1, 2, "radii -1 to 2 do not fit levels 0 to 2 of this {}"),
    (0, 2**31, "radii 0 to 2147483648 do not fit levels 0 to 2 of this {}"),
    (-10**30, 10**30, "radii -{0} to {0} do not fit levels 0 to 2 of this "
     .format(10**30) + "{}"),
]


@pytest.mark.parametrize("start,end,message", RADII)
def test_radii_outside_the_levels_are_refused_as_gridmere_refuses(start, end, message):
    for mask, what in ((PICTURE, "picture"), (VOLUME, "volume")):
        with pytest.raises(ValueError) as refused:
            gridmere.dimension(mask, start, end)
        assert str(refused.value) == message.format(what)


def test_radii_reaching_the_coarsest_level_fit():
    assert gridmere.dimension(PICTURE, 0, 2) == 2
    assert gridmere.dimension(VOLUME, 1, 2) == 3


@pytest.mark.parametrize("value,kind", [
    (1.0, "float"), ("1", "str"), (True, "a bool"), (np.float64(1), "float64")])
def test_radii_must_be_integers(value, kind):
    with pytest.raises(TypeError, match=kind):
        gridmere.dimension(PICTURE, start=value)
    with pytest.raises(TypeError, match=kind):
        gridmere.fit([16, 4, 1], end=value)
    with pytest.raises(TypeError, match="NoneType"):
        gridmere.dimension(PICTURE, end=None)


def test_numpy_integers_are_radii():
    assert gridmere.dimension(PICTURE, np.int64(0), np.uint8(2)) == 2


def test_a_block_the_machine_cannot_hold_is_a_memory_error(tmp_path):
    # A sparse file of 2**40 bytes, mapped: its level-1 block alone would be
    # 256 GiB, refused before anything is allocated.
    path = tmp_path / "huge"
    with open(path, "wb") as f:
        f.truncate(2**40)
    try:
        try:
            huge = np.memmap(path, dtype=np.uint8, mode="r",
                             shape=(2**20, 2**20))
        except (OSError, ValueError) as e:
            pytest.skip(f"cannot map a sparse file of 1 TiB here: {e}")
        with pytest.raises(MemoryError):
            gridmere.counts(huge)
        del huge
    finally:
        path.unlink()


def test_a_conversion_the_machine_cannot_hold_is_a_memory_error():
    huge = np.broadcast_to(np.ones(1, np.int16), (2**20, 2**20))
    with pytest.raises(MemoryError):
        gridmere.counts(huge)


# ---- read_mask


@pytest.mark.parametrize("colour", [
    "#12", "white", "#ffff", "#fffffff", "ffffff", "#ggg", "#fff ", "", "#fff\0"])
def test_bad_background_colours_are_refused_as_gridmere_refuses(colour):
    with pytest.raises(ValueError) as refused:
        gridmere.read_mask(EXAMPLES[0], background=colour)
    assert str(refused.value) == f"bad colour: '{colour}'"


def test_background_colours_gridmere_takes():
    path = [p for p in EXAMPLES if p.stem == "sierpinski-triangle"][0]
    mask = gridmere.read_mask(path)
    assert np.array_equal(gridmere.read_mask(path, "#FFF"), mask)
    assert np.array_equal(gridmere.read_mask(path, "#000000"), ~mask)


def test_bad_colour_is_refused_before_the_file_is_looked_at():
    with pytest.raises(ValueError, match="bad colour"):
        gridmere.read_mask("/nonexistent.png", background="#1")


@pytest.mark.parametrize("background,edge,kind", [
    (0xffffff, False, TypeError), (None, False, TypeError),
    ("#fff", 1, TypeError), ("#fff", "yes", TypeError),
])
def test_background_and_edge_of_other_types(background, edge, kind):
    with pytest.raises(kind):
        gridmere.read_mask(EXAMPLES[0], background=background, edge=edge)


def test_files_that_cannot_be_opened_are_os_errors(tmp_path):
    with pytest.raises(FileNotFoundError):
        gridmere.read_mask(tmp_path / "missing.png")
    with pytest.raises(IsADirectoryError):
        gridmere.read_mask(tmp_path)
    with pytest.raises(TypeError):
        gridmere.read_mask(None)
    with pytest.raises(ValueError, match="null"):
        gridmere.read_mask("a\0b.png")


def test_files_that_are_not_pngs_are_value_errors(tmp_path, capfd):
    text = tmp_path / "text.png"
    text.write_text("not a picture\n")
    empty = tmp_path / "empty.png"
    empty.write_bytes(b"")
    cut = tmp_path / "cut.png"
    cut.write_bytes(EXAMPLES[0].read_bytes()[:100])
    for path in (text, empty, cut):
        with pytest.raises(ValueError, match=r"couldn't read .* as a PNG"):
            gridmere.read_mask(path)
    # libpng says why on standard error, as it does for gridmere.
    assert "libpng error" in capfd.readouterr().err


def black_png(width, height):
    """The bytes of a PNG of 8-bit grey pixels, all black."""
    import struct
    import zlib

    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data +
                struct.pack(">I", zlib.crc32(kind + data)))

    rows = (b"\0" + bytes(width)) * height
    return (b"\x89PNG\r\n\x1a\n" +
            chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 0, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(rows, 9)) + chunk(b"IEND", b""))


READ_UNDER_LIMIT = """
import sys
import gridmere
try:
    print(gridmere.read_mask(sys.argv[1]).shape)
except MemoryError:
    print("MemoryError")
"""


def test_a_picture_beyond_the_memory_is_a_memory_error(tmp_path):
    # Its mask of 64 MB, and libpng's rows of 192 MB after it, under a
    # limit of 40 MiB beyond what the interpreter takes.
    from conftest import run_limited
    path = tmp_path / "large.png"
    path.write_bytes(black_png(8000, 8000))
    assert run_limited(READ_UNDER_LIMIT, 100 << 20, path) == (0, "MemoryError\n", "")
    assert run_limited(READ_UNDER_LIMIT, 1 << 30, path) == (0, "(8000, 8000)\n", "")


def test_paths_of_every_kind(tmp_path):
    path = EXAMPLES[0]
    mask = gridmere.read_mask(path)
    assert np.array_equal(gridmere.read_mask(str(path)), mask)
    assert np.array_equal(gridmere.read_mask(os.fsencode(path)), mask)
    assert mask.dtype == np.bool_ and mask.flags.c_contiguous


# ---- fit


@pytest.mark.parametrize("table,message", [
    ([5], "fewer than two levels"),
    ([], "fewer than two levels"),
    ([4, -1, 1], "negative count -1 at level 1"),
    ([1] * 65, "more than 64 levels"),
    (np.array([2**64 - 1, 1], np.uint64), "count out of range"),
    ([[4, 2], [2, 1]], "counts must be 1-D, not 2-D"),
])
def test_tables_gridmere_fit_refuses(table, message):
    with pytest.raises(ValueError, match=message):
        gridmere.fit(table, start=0, end=1)


@pytest.mark.parametrize("table", [[4.0, 2.0, 1.0], ["4", "2"], [True, False],
                                   None])
def test_tables_that_are_not_integers(table):
    with pytest.raises(TypeError, match="counts must be integers"):
        gridmere.fit(table)


def test_fit_ranges_refused():
    with pytest.raises(ValueError, match="start radius must be less than end radius"):
        gridmere.fit([16, 4, 1], start=1, end=1)
    with pytest.raises(ValueError) as refused:
        gridmere.fit([16, 4, 1])
    assert str(refused.value) == "radii 1 to 3 do not fit levels 0 to 2 of this table"
    with pytest.raises(ValueError, match="auto=True chooses the levels"):
        gridmere.fit([16, 4, 1], start=0, auto=True)
    with pytest.raises(TypeError, match="auto must be True or False"):
        gridmere.fit([16, 4, 1], auto=1)


def test_fit_of_two_points_has_no_interval():
    r = gridmere.fit([16, 4, 1], start=0, end=1)
    assert r.dimension == 2 and r.points == 2
    assert all(math.isnan(v) for v in (r.standard_error, r.low, r.high, r.t))


def test_fit_over_an_empty_count_is_nan():
    r = gridmere.fit([0, 0, 0, 0], start=0, end=3)
    assert all(math.isnan(v) for v in
               (r.dimension, r.intercept, r.r_squared, r.standard_error))
