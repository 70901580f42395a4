"""measure: a batch of pictures, one row each, the same as gridmere-count
--csv byte for byte; arrays beside paths; errors in their rows; threads;
and the same batch mapped over a dask.distributed cluster."""

import os
import shutil
import threading

import numpy as np
import pytest

import gridmere
from conftest import EXAMPLES, random_mask, run

# Names a batch of real files has: blanks, commas, quotes, UTF-8.
NAMES = ["a b.png", "c,d.png", 'say "hi".png', "é ü 日本.png"]


@pytest.fixture()
def batch(tmp_path):
    """The examples under awkward names, and a file that is no picture;
    the list of their paths, the broken one among them."""
    paths = []
    for name, example in zip(NAMES, EXAMPLES):
        shutil.copy(example, tmp_path / name)
        paths.append(str(tmp_path / name))
    broken = tmp_path / "broken 'x'.png"
    broken.write_bytes(b"not a picture")
    paths.insert(2, str(broken))
    return paths


def test_rows_are_gridmere_counts_csv(count_program, batch):
    status, out, err = run(count_program, "--csv", *batch)
    assert status == 1
    assert err == f"{count_program}: error: couldn't read {batch[2]}\n"
    for threads in (1, 3):
        rows = gridmere.measure(batch, threads=threads)
        assert gridmere.csv_text(rows) == out
    assert [row["file"] for row in rows] == batch
    assert rows[2]["error"] == f"couldn't read {batch[2]}"
    assert all(rows[2][f] is None for f in gridmere.CSV_FIELDS
               if f not in ("file", "error"))
    assert tuple(rows[0]) == gridmere.CSV_FIELDS
    assert rows[0]["width"] == 1024 and rows[0]["error"] == ""


def test_fit_options_are_gridmere_counts(count_program, batch):
    for words, options in [(["-r", 0, "-R", 4], dict(start=0, end=4)),
                           (["--auto"], dict(auto=True)),
                           (["--min-side", 2, "--max-side", 64],
                            dict(min_side=2, max_side=64)),
                           (["-s", "geometric:1.5", "-g", "corner"],
                            dict(sides="geometric:1.5", grid="corner"))]:
        _, out, _ = run(count_program, "--csv", *words, *batch)
        assert gridmere.csv_text(gridmere.measure(batch, **options)) == out


def test_an_array_measures_as_its_picture(tmp_path):
    Image = pytest.importorskip("PIL.Image")
    mask = random_mask((61, 90), 0.3, 5)
    Image.fromarray(np.where(mask, 0, 255).astype(np.uint8)).convert(
        "RGB").save(tmp_path / "m.png")
    for edge in (False, True):
        from_array, from_file = gridmere.measure(
            [mask.astype(np.int32), tmp_path / "m.png"], edge=edge)
        assert from_array["file"] == "<array 0>"
        assert {**from_array, "file": ""} == {**from_file, "file": ""}


@pytest.fixture()
def greys(tmp_path):
    """Grey pictures of a dark disk on a noisy ground: a 16-bit TIFF, an
    8-bit PNG with alpha, and a TIFF stack of three pages."""
    tifffile = pytest.importorskip("tifffile")
    Image = pytest.importorskip("PIL.Image")
    rng = np.random.default_rng(3)
    y, x = np.indices((45, 52))
    disk = (x - 20) ** 2 + (y - 17) ** 2 < 150
    ground = rng.integers(0, 4000, disk.shape)
    tifffile.imwrite(tmp_path / "m.tif",
                     np.where(disk, 1000, 50000 - ground).astype(np.uint16))
    rgba = np.zeros(disk.shape + (4,), np.uint8)
    rgba[..., :3] = np.where(disk, 40, 200 - ground // 40)[..., None]
    rgba[..., 3] = np.where(x < 5, 0, 255)
    Image.fromarray(rgba, "RGBA").save(tmp_path / "a b.png")
    pages = np.stack([np.roll(np.where(disk, 10, 240), k, axis=1)
                      for k in range(3)]).astype(np.uint8)
    tifffile.imwrite(tmp_path / "s.tif", pages, photometric="minisblack")
    return [str(tmp_path / n) for n in ("m.tif", "a b.png", "s.tif")]


def test_the_rules_on_the_samples_are_gridmere_counts(count_program, greys):
    for words, options in [(["-t", "otsu"], dict(threshold="otsu")),
                           (["-t", "30000", "--foreground", "light"],
                            dict(threshold=30000, foreground="light")),
                           (["-t", "percentile:12.5", "-a", "-e"],
                            dict(threshold="percentile:12.5", alpha=True,
                                 edge=True)),
                           (["--stack", "-t", "otsu", "-g", "corner"],
                            dict(stack=True, threshold="otsu",
                                 grid="corner")),
                           (["-a", "-m", "#282828"],
                            dict(alpha=True, background="#282828"))]:
        status, out, err = run(count_program, "--csv", *words, *greys)
        rows = gridmere.measure(greys, **options)
        assert gridmere.csv_text(rows) == out, words
        assert status == (1 if any(r["error"] for r in rows) else 0)
    row = gridmere.measure(greys[:1], threshold="otsu")[0]
    assert row["rule"] == "otsu" and 1000 <= int(row["threshold"]) < 46000


def test_surfaces_are_gridmere_counts(count_program, greys):
    for words, options in [(["-z", "dbc"], dict(surface="dbc")),
                           (["-z", "sdbc", "-G", "auto", "-g", "corner"],
                            dict(surface="sdbc", levels="auto",
                                 grid="corner")),
                           (["-z", "dbc", "-G", "3000", "-s", "2,3,5,8"],
                            dict(surface="dbc", levels=3000,
                                 sides=[2, 3, 5, 8]))]:
        status, out, _ = run(count_program, "--csv", *words, *greys)
        rows = gridmere.measure(greys, **options)
        assert gridmere.csv_text(rows) == out, words
        assert status == 0
    assert rows[0]["foreground_pixels"] is None and rows[0]["rule"] == "dbc"
    assert rows[0]["threshold"] == "3000" and 2 < rows[0]["dimension"] < 3
    with pytest.raises(ValueError, match="surface takes no threshold"):
        gridmere.measure(greys, surface="dbc", threshold="otsu")
    with pytest.raises(ValueError, match="levels needs surface"):
        gridmere.measure(greys, levels=8)
    with pytest.raises(ValueError, match="bad surface 'prism'"):
        gridmere.measure(greys, surface="prism")
    with pytest.raises(ValueError, match="item 0 is a mask"):
        gridmere.measure([np.ones((4, 4), bool)], surface="dbc")


def test_a_rule_on_the_samples_takes_no_array(greys):
    with pytest.raises(ValueError, match="item 1 is a mask"):
        gridmere.measure([greys[0], np.ones((8, 8), bool)], threshold="otsu")
    with pytest.raises(ValueError, match="bad threshold 'x'"):
        gridmere.measure(greys, threshold="x")
    with pytest.raises(ValueError, match="bad foreground 'grey'"):
        gridmere.measure(greys, foreground="grey")
    with pytest.raises(ValueError, match="-e does not take a stack"):
        gridmere.measure(greys, stack=True, edge=True)


def test_objects_are_gridmere_counts(count_program, batch, greys):
    for words, options in [([], {}),
                           (["-r", 0, "-R", 4, "--connectivity", 4],
                            dict(start=0, end=4, connectivity=4)),
                           (["-g", "corner", "--min-side", 2],
                            dict(grid="corner", min_side=2)),
                           (["--stack", "-t", "otsu"],
                            dict(stack=True, threshold="otsu"))]:
        items = greys if "--stack" in words else batch
        status, out, err = run(count_program, "-O", "--csv", *words, *items)
        for threads in (1, 3):
            rows = gridmere.measure(items, objects=True, threads=threads,
                                    **options)
            assert gridmere.csv_text(rows) == out, words
        assert status == (1 if any(r["error"] for r in rows) else 0)
    rows = gridmere.measure(batch, objects=True)
    failed = [r for r in rows if r["picture"] == batch[2]]
    assert failed == [{**{k: None for k in rows[0]}, "picture": batch[2],
                       "error": f"couldn't read {batch[2]}"}]
    assert all(type(r["label"]) is int and type(r["centroid_x"]) is float
               for r in rows if r is not failed[0])
    frame = gridmere.measure(batch[:2], objects=True, as_frame=True)
    assert list(frame.columns) == list(rows[0])


def test_labels_are_gridmere_counts(count_program, tmp_path, greys):
    Image = pytest.importorskip("PIL.Image")
    labels = (np.arange(30 * 41).reshape(30, 41) // 97 % 5).astype(np.uint8)
    Image.fromarray(labels).save(tmp_path / "labels.png")
    items = [str(tmp_path / "labels.png"), greys[1]]
    status, out, _ = run(count_program, "--labels", "--csv", "-r", 0, *items)
    assert status == 1 and "labels must be one channel" in out
    rows = gridmere.measure(items, labels=True, start=0)
    assert gridmere.csv_text(rows) == out
    assert [r["label"] for r in rows] == [1, 2, 3, 4, None]


def test_the_objects_of_an_array_are_those_of_its_picture(tmp_path):
    Image = pytest.importorskip("PIL.Image")
    mask = random_mask((40, 57), 0.2, 8)
    Image.fromarray(np.where(mask, 0, 255).astype(np.uint8)).save(
        tmp_path / "m.png")
    for edge in (False, True):
        from_array = gridmere.measure([mask], objects=True, edge=edge)
        from_file = gridmere.measure([tmp_path / "m.png"], objects=True,
                                     edge=edge)
        assert [{**r, "picture": ""} for r in from_array] == \
            [{**r, "picture": ""} for r in from_file]
    with pytest.raises(ValueError, match="item 0 is a mask"):
        gridmere.measure([mask], labels=True)
    with pytest.raises(ValueError, match="connectivity needs objects"):
        gridmere.measure([mask], connectivity=4)
    with pytest.raises(ValueError, match="connectivity must be 4 or 8"):
        gridmere.measure([mask], objects=True, connectivity=6)


def test_errors_raise_or_stay_in_their_rows(batch):
    with pytest.raises(ValueError, match="couldn't read .*broken"):
        gridmere.measure(batch, errors="raise")
    with pytest.raises(ValueError):
        gridmere.measure(batch, errors="ignore")
    with pytest.raises(ValueError, match="minimum side must be less"):
        gridmere.measure(batch, min_side=8, max_side=8)
    with pytest.raises(TypeError, match="not one path"):
        gridmere.measure(batch[0])
    rows = gridmere.measure(["tiny\0.png", np.ones((3, 3), bool)])
    assert rows[0]["error"] == "tiny\0.png: a NUL byte in the name"
    assert rows[1]["error"] == ("<array 1>: fewer than two rows of this table"
                                " have sides of at least 4")


def test_a_name_that_is_not_utf8_comes_back_as_given(tmp_path, batch):
    name = os.fsdecode(os.fsencode(str(tmp_path)) + b"/bad \xff.png")
    shutil.copy(batch[0], name)
    row, = gridmere.measure([name])
    assert row["file"] == name and row["error"] == ""
    assert gridmere.csv_text([row], header=False).startswith(name + ",")


def test_a_data_frame_of_the_rows(batch):
    pandas = pytest.importorskip("pandas")
    frame = gridmere.measure(batch, as_frame=True)
    assert isinstance(frame, pandas.DataFrame)
    assert list(frame.columns) == list(gridmere.CSV_FIELDS)
    assert list(frame["file"]) == batch


def test_a_thread_pool_of_batches_gives_the_same_rows(batch):
    alone = gridmere.measure(batch)
    rows = [None] * 4

    def one(k):
        rows[k] = gridmere.measure(batch, threads=1)

    pool = [threading.Thread(target=one, args=(k,)) for k in range(4)]
    for t in pool:
        t.start()
    for t in pool:
        t.join()
    assert rows == [alone] * 4


def measure_partition(paths):
    """The recipe's task: a partition of paths measured in one call."""
    return gridmere.measure(list(paths), threads=1)


def test_the_dask_recipe_gives_the_csv(count_program, batch):
    bag = pytest.importorskip("dask.bag")
    distributed = pytest.importorskip("distributed")
    _, out, _ = run(count_program, "--csv", *batch)
    with distributed.LocalCluster(n_workers=2, threads_per_worker=1,
                                  processes=True, dashboard_address=None) as cluster, \
            distributed.Client(cluster) as client:
        paths = bag.from_sequence(batch, npartitions=2)
        rows = paths.map_partitions(measure_partition).compute(scheduler=client.get)
    assert gridmere.csv_text(rows) == out
