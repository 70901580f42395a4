"""read_image, threshold and read_mask's rules, against tifffile, PIL and
scikit-image on pictures made here: every sample kind and layout read
equal to tifffile's or PIL's array, otsu equal to threshold_otsu, a stack
equal to the volume of its pages, gridmere-count's --stack equal to
grid_counts of that volume, and each refusal and warning."""

import dataclasses

import numpy as np
import pytest

import gridmere

from conftest import boxes_one_by_one, random_mask, run

tifffile = pytest.importorskip("tifffile")
Image = pytest.importorskip("PIL.Image")
filters = pytest.importorskip("skimage.filters")


def _samples(dtype, shape, seed=1):
    rng = np.random.default_rng(seed)
    dtype = np.dtype(dtype)
    if dtype == np.bool_:
        return rng.random(shape) < 0.5
    if dtype.kind == "f":
        return (rng.random(shape) * 6 - 3).astype(dtype)
    info = np.iinfo(dtype)
    return rng.integers(info.min, info.max, shape, dtype=dtype.newbyteorder("="),
                        endpoint=True).astype(dtype)


# (name, dtype, shape, tifffile's keywords)
TIFFS = [
    ("bilevel", "bool", (9, 13), {}),
    ("uint8", "uint8", (9, 13), {}),
    ("uint16", "uint16", (9, 13), {}),
    ("uint16_zlib_predictor", "uint16", (31, 40), {"compression": "zlib",
                                                    "predictor": True}),
    ("uint16_big_endian", ">u2", (9, 13), {}),
    ("uint32", "uint32", (9, 13), {}),
    ("int8", "int8", (9, 13), {}),
    ("int16", "int16", (9, 13), {}),
    ("int32_lzma", "int32", (9, 13), {"compression": "lzma"}),
    ("float32", "float32", (9, 13), {}),
    ("float32_tiled", "float32", (40, 37), {"tile": (16, 16)}),
    ("float64_big_endian", ">f8", (9, 13), {}),
    ("float16", "float16", (9, 13), {}),
    ("rgb8", "uint8", (9, 13, 3), {"photometric": "rgb"}),
    ("rgb8_planar", "uint8", (3, 9, 13), {"photometric": "rgb",
                                         "planarconfig": "separate"}),
    ("rgb16_tiled_zlib", "uint16", (33, 34, 3), {"photometric": "rgb",
                                                "tile": (16, 16),
                                                "compression": "zlib"}),
    ("rgba8", "uint8", (9, 13, 4), {"photometric": "rgb",
                                    "extrasamples": ["unassalpha"]}),
    ("grey_extra", "uint16", (9, 13, 2), {"photometric": "minisblack",
                                         "planarconfig": "contig",
                                         "extrasamples": ["unspecified"]}),
    ("bigtiff", "uint16", (9, 13), {"bigtiff": True}),
    ("min_is_white", "uint8", (9, 13), {"photometric": "miniswhite"}),
    ("min_is_white_16", "uint16", (9, 13), {"photometric": "miniswhite"}),
]


@pytest.mark.parametrize("name, dtype, shape, keywords", TIFFS,
                         ids=[t[0] for t in TIFFS])
def test_tiff_reads_as_tifffile_reads_it(tmp_path, name, dtype, shape, keywords):
    path = tmp_path / f"{name}.tif"
    tifffile.imwrite(path, _samples(dtype, shape), **keywords)
    want = tifffile.imread(path)
    if keywords.get("planarconfig") == "separate":
        want = np.moveaxis(want, 0, -1)
    # A picture whose 0 is white comes as a viewer shows it (tifffile
    # stores bilevel pictures so).
    if tifffile.TiffFile(path).pages[0].photometric == 0:
        want = ~want if want.dtype == np.bool_ else np.iinfo(want.dtype).max - want
    if want.dtype == np.float16:
        want = want.astype(np.float32)
    got = gridmere.read_image(path)
    assert got.dtype == want.dtype.newbyteorder("=")
    assert got.shape == want.shape
    assert np.array_equal(got, want)


def test_palette_tiff_reads_as_pil_shows_it(tmp_path):
    path = tmp_path / "palette.tif"
    indices = _samples("uint8", (9, 13)) % 16
    Image.fromarray(indices, "P").save(path)
    want = np.asarray(Image.open(path).convert("RGB"))
    assert np.array_equal(gridmere.read_image(path), want)


@pytest.mark.parametrize("mode, shape", [("L", (21, 37)), ("RGB", (21, 37, 3))])
def test_jpeg_reads_as_pil_decodes_it(tmp_path, mode, shape):
    path = tmp_path / "a.jpg"
    Image.fromarray(_samples("uint8", shape), mode).save(path, quality=85)
    want = np.asarray(Image.open(path))
    got = gridmere.read_image(path)
    assert got.dtype == np.uint8 and np.array_equal(got, want)


@pytest.mark.parametrize("name, array, mode", [
    ("grey16.png", _samples("uint16", (9, 13)), "I;16"),
    ("grey8.png", _samples("uint8", (9, 13)), "L"),
    ("rgba.png", _samples("uint8", (9, 13, 4)), "RGBA"),
    ("grey.pgm", _samples("uint8", (9, 13)), "L"),
    ("colour.ppm", _samples("uint8", (9, 13, 3)), "RGB"),
])
def test_png_and_pnm_read_as_pil_reads_them(tmp_path, name, array, mode):
    path = tmp_path / name
    Image.fromarray(array, mode).save(path)
    got = gridmere.read_image(path)
    want = np.asarray(Image.open(path))
    if mode == "I;16":  # PIL widens 16-bit samples to int32
        want = want.astype(np.uint16)
    assert got.dtype == want.dtype.newbyteorder("=")
    assert np.array_equal(got, want)


# ---- thresholds


def _luma(image):
    """The grey the rules use, computed as numpy computes it."""
    if image.dtype.kind == "f":
        return 0.299 * image[..., 0] + 0.587 * image[..., 1] + 0.114 * image[..., 2]
    r, g, b = (image[..., c].astype(np.int64) for c in range(3))
    return (19595 * r + 38470 * g + 7471 * b + 32768) >> 16


@pytest.mark.parametrize("dtype", ["uint8", "uint16", "int16", "float32", "float64"])
@pytest.mark.parametrize("colour", [False, True])
@pytest.mark.parametrize("seed", [1, 2, 3])
def test_otsu_equals_scikit_image(dtype, colour, seed):
    rng = np.random.default_rng(seed)
    shape = (40, 50, 3) if colour else (40, 50)
    image = _samples(dtype, shape, seed)
    # Two populations, so that the split is well defined.
    if np.dtype(dtype).kind != "f":
        image = (image // 4).astype(dtype)
        image[rng.random(shape[:2]) < 0.3] //= 3
    else:
        image[rng.random(shape[:2]) < 0.3] -= 2
    grey = _luma(image) if colour else image
    mask, value = gridmere.threshold(image, "otsu")
    want = filters.threshold_otsu(grey)
    assert value == want
    assert np.array_equal(mask, grey <= want)
    light, same = gridmere.threshold(image, "otsu", foreground="light")
    assert same == value and np.array_equal(light, grey > want)


@pytest.mark.filterwarnings("ignore::gridmere.GridmereWarning")
@pytest.mark.parametrize("percent", [0, 5, 50, 99.5, 100])
def test_percentile_is_the_smallest_value_with_enough_below(percent):
    image = _samples("uint16", (30, 30), 4)
    _, value = gridmere.threshold(image, f"percentile:{percent}")
    flat = np.sort(image, axis=None)
    need = max(1, int(np.ceil(percent / 100 * flat.size)))
    assert value == flat[need - 1]


def test_threshold_equals_gridmere_count(tmp_path, count_program):
    image = _samples("uint16", (37, 41), 6) // 2
    image[10:20, 5:30] += 30000
    path = tmp_path / "m.tif"
    tifffile.imwrite(path, image)
    mask, value = gridmere.threshold(gridmere.read_image(path), "otsu",
                                     foreground="light")
    status, out, err = run(count_program, "-i", path, "-t", "otsu",
                           "--foreground", "light", "-g", "corner")
    assert status == 0
    assert err == (f"{count_program}: threshold {value} (otsu): the foreground "
                   f"is grey > {value}\n")
    table = gridmere.grid_counts(mask, grid="corner")
    lines = out.splitlines()[1:]
    assert [int(line.split()[1]) for line in lines] == table["count"].tolist()


def test_alpha_makes_transparent_pixels_background():
    image = np.zeros((4, 5, 4), np.uint8)
    image[1:3, 1:4] = (0, 128, 0, 255)
    with pytest.warns(gridmere.GridmereWarning,
                      match="14 fully transparent pixels were counted"):
        everything, _ = gridmere.threshold(image, 200)
    assert everything.all()
    shape, _ = gridmere.threshold(image, 200, alpha=True)
    assert shape.sum() == 6 and shape[1:3, 1:4].all()


@pytest.mark.parametrize("rule, message", [
    (255, "the foreground covers 100.0 % of the picture"),
    (-1, "there is no foreground"),
])
def test_warnings_are_gridmere_warnings(rule, message):
    with pytest.warns(gridmere.GridmereWarning, match=message):
        gridmere.threshold(np.arange(20, dtype=np.uint8).reshape(4, 5), rule)


@pytest.mark.parametrize("rule, error", [
    ("Otsu", ValueError), ("percentile:101", ValueError), ([1], TypeError),
])
def test_bad_rules_are_refused(rule, error):
    with pytest.raises(error):
        gridmere.threshold(np.zeros((3, 3), np.uint8), rule)
    with pytest.raises(ValueError, match="bad foreground 'grey': dark or light"):
        gridmere.threshold(np.zeros((3, 3), np.uint8), foreground="grey")


# ---- stacks


def test_a_stack_is_the_volume_of_its_pages(tmp_path, count_program):
    pages = (_samples("uint8", (6, 20, 17), 9) > 200).astype(np.uint8) * 255
    path = tmp_path / "stack.tif"
    tifffile.imwrite(path, pages, imagej=True, metadata={"axes": "ZYX"})
    volume = gridmere.read_mask(path, threshold=0, foreground="light",
                                stack=True)
    assert np.array_equal(volume, pages > 0)
    assert gridmere.counts(volume).tolist() == boxes_one_by_one(pages > 0)
    table = gridmere.grid_counts(volume, sides=[1, 2, 3, 5], lacunarity=True)
    status, out, err = run(count_program, "-i", path, "--stack", "-t", "0",
                           "--foreground", "light", "-s", "1,2,3,5", "-l")
    assert status == 0
    rows = [line.split() for line in out.splitlines()[1:]]
    assert [int(r[1]) for r in rows] == table["count"].tolist()
    assert [float(r[2]) for r in rows] == pytest.approx(table["mean"].tolist(), rel=1e-5)
    with pytest.warns(gridmere.GridmereWarning, match="has 6 pages"):
        first = gridmere.read_image(path)
    assert np.array_equal(first, pages[0])


def test_a_hyperstack_is_refused(tmp_path):
    path = tmp_path / "hyper.tif"
    tifffile.imwrite(path, np.zeros((4, 8, 8), np.uint8), imagej=True)
    with pytest.raises(ValueError, match="is an ImageJ hyperstack of 4 "
                       "channels and 1 time point"):
        gridmere.read_image(path, stack=True)


# ---- read_mask, edges, refusals, fit


def test_read_mask_of_a_tiff_is_gridmeres_rule(tmp_path):
    picture = np.full((7, 9), 255, np.uint8)
    picture[2:5, 3:6] = 0
    tifffile.imwrite(tmp_path / "a.tif", picture)
    assert np.array_equal(gridmere.read_mask(tmp_path / "a.tif"), picture == 0)


# A PNG is read straight from its rows' bits into numpy's bools: wide,
# square and tall, with and without the outline, pixel by pixel the
# foreground of PIL's pixels and the outline made from it here (a
# foreground pixel with a side neighbour in the picture that is not).
@pytest.mark.parametrize("shape", [(3, 500), (37, 41), (4001, 47), (5000, 130)],
                         ids=lambda s: f"{s[0]}x{s[1]}")
@pytest.mark.parametrize("edge", [False, True], ids=["mask", "edge"])
def test_read_mask_of_a_png_is_gridmeres_rule(tmp_path, shape, edge):
    rng = np.random.default_rng(shape[0])
    picture = np.where(rng.random(shape + (1,)) < 0.5, 255,
                       rng.integers(0, 256, shape + (3,))).astype(np.uint8)
    Image.fromarray(picture).save(tmp_path / "a.png")
    expected = (picture != 255).any(axis=2)
    if edge:
        inside = np.pad(expected, 1, constant_values=True)
        expected = expected & ~(inside[:-2, 1:-1] & inside[2:, 1:-1] &
                                inside[1:-1, :-2] & inside[1:-1, 2:])
    mask = gridmere.read_mask(tmp_path / "a.png", edge=edge)
    assert mask.dtype == np.bool_ and mask.shape == shape
    assert np.array_equal(mask, expected)


def test_refusals_name_the_file(tmp_path):
    (tmp_path / "notes.txt").write_text("hello\n")
    with pytest.raises(ValueError, match=r"notes.txt is not a PNG, TIFF, JPEG "
                                         r"or PNM file"):
        gridmere.read_image(tmp_path / "notes.txt")
    with pytest.raises(FileNotFoundError):
        gridmere.read_image(tmp_path / "missing.tif")
    tifffile.imwrite(tmp_path / "cut.tif", _samples("uint16", (64, 64)),
                     compression="zlib")
    data = (tmp_path / "cut.tif").read_bytes()
    (tmp_path / "cut.tif").write_bytes(data[: len(data) // 2])
    with pytest.raises(ValueError, match="cut.tif: "):
        gridmere.read_image(tmp_path / "cut.tif")


def test_edges_of_arrays():
    mask = random_mask((23, 19), 0.6, seed=3)
    import gridmere as g
    outline = g._outline(mask)
    # 2-D: gridmere's rule, a side neighbour of background inside the picture.
    padded = np.pad(mask, 1, constant_values=True)
    touches = (~padded[:-2, 1:-1]) | (~padded[2:, 1:-1]) | \
        (~padded[1:-1, :-2]) | (~padded[1:-1, 2:])
    assert np.array_equal(outline, mask & touches)
    assert gridmere.counts(mask, edge=True).tolist() == boxes_one_by_one(outline)
    cube = random_mask((9, 10, 11), 0.7, seed=4)
    padded = np.pad(cube, 1, constant_values=True)
    touches = np.zeros(cube.shape, bool)
    for axis in range(3):
        for step in (-1, 1):
            touches |= ~np.roll(padded, step, axis)[1:-1, 1:-1, 1:-1]
    assert np.array_equal(g._outline(cube), cube & touches)
    assert gridmere.grid_counts(cube, edge=True, grid="corner")["count"].tolist() \
        == gridmere.grid_counts(cube & touches, grid="corner")["count"].tolist()


def test_fit_takes_a_data_frame():
    pandas = pytest.importorskip("pandas")
    table = gridmere.grid_counts(random_mask((64, 64), 0.3, seed=8))
    frame = pandas.DataFrame(table)
    got, want = gridmere.fit(frame), gridmere.fit(table)
    for field in dataclasses.fields(want):
        assert np.array_equal(getattr(got, field.name),
                              getattr(want, field.name)), field.name
