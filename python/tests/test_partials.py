"""Partial counts of tiles, merged, and run on dask: the same table as
grid_counts of the whole picture, to the last bit."""

import numpy as np
import pytest

import gridmere
from conftest import _program, run


def _random_mask(rows, columns, density, seed):
    return np.random.default_rng(seed).random((rows, columns)) < density


def _tiles(mask, row_cuts, column_cuts, halo, **options):
    rows, columns = mask.shape
    parts = []
    for y0, y1 in zip(row_cuts, row_cuts[1:]):
        for x0, x1 in zip(column_cuts, column_cuts[1:]):
            region = mask[y0:min(y1 + halo, rows), x0:min(x1 + halo, columns)]
            parts.append(gridmere.partial_counts(
                region, (y0, x0), mask.shape, size=(y1 - y0, x1 - x0),
                **options))
    return parts


def _same_table(got, want):
    assert set(got) - {"bounded"} == set(want) - {"bounded"}
    for key in want:
        np.testing.assert_array_equal(got[key], want[key])


@pytest.mark.parametrize("grid", ["all", "corner", "lattice:3"])
@pytest.mark.parametrize("seed", [1, 2, 3])
def test_random_tilings_merge_into_the_whole_table(grid, seed):
    rng = np.random.default_rng(seed)
    rows, columns = int(rng.integers(1, 90)), int(rng.integers(1, 90))
    mask = _random_mask(rows, columns, 0.1, seed)
    row_cuts = sorted({0, rows, *rng.integers(0, rows, 2).tolist()})
    column_cuts = sorted({0, columns, *rng.integers(0, columns, 3).tolist()})
    sides = [1, 2, 3, 5, 16, 40]
    parts = _tiles(mask, row_cuts, column_cuts, 39, sides=sides, grid=grid,
                   lacunarity=True)
    merged = gridmere.merge(parts)
    _same_table(merged, gridmere.grid_counts(mask, sides=sides, grid=grid,
                                             lacunarity=True))
    assert len(merged["bounded"]) == 0


def test_a_row_of_tiles_combined_merges_as_its_tiles_do():
    mask = _random_mask(40, 50, 0.1, 8)
    parts = _tiles(mask, [0, 15, 40], [0, 20, 50], 7, sides=[1, 2, 8],
                   lacunarity=True)
    top = gridmere.merge(parts[:2], partial=True)
    assert isinstance(top, bytes)
    _same_table(gridmere.merge([top] + parts[2:]), gridmere.merge(parts))
    with pytest.raises(ValueError, match="do not make a rectangle"):
        gridmere.merge([parts[0], parts[3]], partial=True)


def test_tiles_without_their_halo_are_refused():
    mask = _random_mask(20, 20, 0.2, 4)
    with pytest.raises(ValueError, match="halo of 7 pixels"):
        gridmere.partial_counts(mask[:10, :10], (0, 0), (20, 20),
                                sides=[1, 8])


def test_overlapping_and_missing_tiles_are_refused():
    mask = _random_mask(16, 16, 0.2, 5)
    parts = _tiles(mask, [0, 8, 16], [0, 16], 3, sides=[2, 4])
    with pytest.raises(ValueError, match="partial 1: its tile 16x8 at 0,0 "
                                         "overlaps partial 0's"):
        gridmere.merge([parts[0], parts[0]])
    with pytest.raises(ValueError, match="tiles missing: 128 pixels"):
        gridmere.merge(parts[:1])
    with pytest.raises(ValueError, match="not a partial count"):
        gridmere.merge([b"side count\n"])


def test_bounded_sides_are_named():
    mask = _random_mask(30, 30, 0.2, 6)
    merged = gridmere.merge(_tiles(mask, [0, 30], [0, 30], 15, sides=[2, 16],
                                   positions=4))
    np.testing.assert_array_equal(merged["bounded"], [16])
    want = gridmere.grid_counts(mask, sides=[16], grid="lattice:4")
    assert merged["count"][1] == want["count"][0]
    assert merged["mean"][1] == want["mean"][0]


def test_dask_on_a_local_cluster_gives_the_whole_table():
    da = pytest.importorskip("dask.array")
    distributed = pytest.importorskip("distributed")
    mask = _random_mask(300, 250, 0.05, 7)
    sides = [1, 2, 4, 8, 32, 64]
    with distributed.LocalCluster(n_workers=2, threads_per_worker=1,
                                  processes=False, dashboard_address=None) \
            as cluster, distributed.Client(cluster):
        got = gridmere.dask_counts(da.from_array(mask, chunks=(70, 90)),
                                   sides=sides, lacunarity=True)
    _same_table(got, gridmere.grid_counts(mask, sides=sides, lacunarity=True))


def _mass_tiles(masses, row_cuts, column_cuts, halo, **options):
    rows, columns = masses.shape
    parts = []
    for y0, y1 in zip(row_cuts, row_cuts[1:]):
        for x0, x1 in zip(column_cuts, column_cuts[1:]):
            region = masses[y0:min(y1 + halo, rows),
                            x0:min(x1 + halo, columns)]
            parts.append(gridmere.partial_counts(
                region, (y0, x0), masses.shape, size=(y1 - y0, x1 - x0),
                masses=True, **options))
    return parts


@pytest.mark.parametrize("weights,kind", [(None, np.bool_), ("grey", np.uint8),
                                          ("grey", np.uint16),
                                          ("grey", np.uint32)])
@pytest.mark.parametrize("seed", [1, 2])
def test_tiles_with_masses_merge_into_the_whole_spectrum(weights, kind, seed):
    rng = np.random.default_rng(seed)
    rows, columns = int(rng.integers(2, 80)), int(rng.integers(2, 80))
    top = 1 if kind is np.bool_ else min(np.iinfo(kind).max, 2**32 - 1)
    masses = (rng.integers(0, top, (rows, columns), endpoint=True) *
              (rng.random((rows, columns)) < 0.3)).astype(kind)
    masses[0, 0] = 1  # the spectrum wants a mass
    row_cuts = sorted({0, rows, *rng.integers(0, rows, 2).tolist()})
    column_cuts = sorted({0, columns, *rng.integers(0, columns, 2).tolist()})
    sides = [1, 2, 3, 7, 16]
    qs = [-3, -0.5, 0, 1, 2.5]
    parts = _mass_tiles(masses, row_cuts, column_cuts, 15, sides=sides,
                        grid="corner", weights=weights)
    got = gridmere.merge(parts, spectrum=True, q=qs)
    want = gridmere.spectrum(masses, q=qs, sides=sides, weights=weights)
    assert list(got) == list(want)
    for key in want:
        np.testing.assert_array_equal(got[key], want[key])
    # The counts ride along, and a row's partials combine.
    np.testing.assert_array_equal(
        gridmere.merge(parts)["count"],
        gridmere.grid_counts(masses != 0, sides=sides, grid="corner")["count"])
    first_row = len(column_cuts) - 1
    top_row = gridmere.merge(parts[:first_row], partial=True)
    again = gridmere.merge([top_row] + parts[first_row:], spectrum=True, q=qs)
    for key in want:
        np.testing.assert_array_equal(again[key], want[key])


def test_partials_of_masses_are_gridmere_mass_s(tmp_path):
    image = pytest.importorskip("PIL.Image")
    mass_program = _program("GRIDMERE_MASS_PROGRAM", "gridmere-mass")
    masses = np.zeros((12, 10), dtype=np.uint8)
    masses[2:9, 3:8] = np.arange(35).reshape(7, 5) + 1
    parts = _mass_tiles(masses, [0, 12], [0, 4, 10], 3, sides=[1, 2, 4],
                        grid="corner", weights="grey")
    picture = tmp_path / "in.png"
    # White is the background: the masses' zeros.
    image.fromarray(np.where(masses == 0, 255, masses).astype(np.uint8)) \
        .convert("RGB").save(picture)
    for k, tile in enumerate(["0,0,4,12", "4,0,6,12"]):
        part = tmp_path / f"part.{k}"
        assert run(mass_program, "-w", "grey", "-s", "1,2,4", "-i", picture,
                   "-p", part, "--tile", tile) == (0, "", "")
        assert part.read_bytes() == parts[k]


def test_mismatched_partials_of_masses_are_refused():
    masses = np.arange(1, 49, dtype=np.uint8).reshape(6, 8)
    grey = _mass_tiles(masses, [0, 6], [0, 4, 8], 3, sides=[2, 4],
                       weights="grey")
    binary = _mass_tiles(masses, [0, 6], [0, 4, 8], 3, sides=[2, 4])
    plain = _tiles(masses != 0, [0, 6], [0, 4, 8], 3, sides=[2, 4])
    with pytest.raises(ValueError, match="partial 1: with the histograms of "
                                         "binary masses, partial 0 with the "
                                         "histograms of grey masses"):
        gridmere.merge([grey[0], binary[1]], spectrum=True)
    with pytest.raises(ValueError, match="partial 1: without the masses' "
                                         "histograms, partial 0 with"):
        gridmere.merge([grey[0], plain[1]])
    with pytest.raises(ValueError, match="hold no masses' histograms"):
        gridmere.merge(plain, spectrum=True)
    with pytest.raises(ValueError, match="tiles missing: 24 pixels"):
        gridmere.merge(grey[:1], spectrum=True)
    with pytest.raises(ValueError, match="partial or spectrum"):
        gridmere.merge(grey, partial=True, spectrum=True)
    with pytest.raises(ValueError, match="bad weights 'gray'"):
        gridmere.partial_counts(masses, (0, 0), masses.shape, sides=[2],
                                masses=True, weights="gray")


@pytest.mark.parametrize("keep_pages", [True, False])
def test_dask_halos_reaching_past_the_next_chunk(keep_pages):
    da = pytest.importorskip("dask.array")
    distributed = pytest.importorskip("distributed")
    mask = _random_mask(97, 83, 0.05, 9).astype(np.uint8)
    sides = [1, 3, 16, 50]  # a halo of 49: three chunks of 20 rows on
    with distributed.LocalCluster(n_workers=2, threads_per_worker=1,
                                  processes=False, dashboard_address=None) \
            as cluster, distributed.Client(cluster):
        got = gridmere.dask_counts(da.from_array(mask, chunks=(20, 30)),
                                   sides=sides, lacunarity=True,
                                   keep_pages=keep_pages)
        _same_table(got, gridmere.grid_counts(mask, sides=sides,
                                              lacunarity=True))
        # A value the module refuses in a tile is refused in a halo alike.
        bad = mask.copy()
        bad[25, 35] = 2
        with pytest.raises(ValueError, match="mask holds values other than "
                                             "0 and 1"):
            gridmere.dask_counts(da.from_array(bad, chunks=(20, 30)),
                                 sides=sides)


@pytest.mark.parametrize("grid, lacunarity, positions",
                         [("all", True, 1024), ("corner", True, 1024),
                          ("all", False, 2), ("lattice:3", False, 1024)])
def test_dask_sums_outgrow_the_integers_of_a_tiles_counts(grid, lacunarity,
                                                          positions):
    # Every tile's counts fit in a byte, the sums of 36 tiles do not: the
    # sums widen as they grow, on dask's own scheduler.
    da = pytest.importorskip("dask.array")
    mask = np.ones((90, 60), dtype=bool)
    mask[::7, ::5] = False
    sides = [1, 2, 4]
    got = gridmere.dask_counts(da.from_array(mask, chunks=(15, 10)),
                               sides=sides, grid=grid, lacunarity=lacunarity,
                               positions=positions)
    tiles = _tiles(mask, range(0, 91, 15), range(0, 61, 10), 3, sides=sides,
                   grid=grid, lacunarity=lacunarity, positions=positions)
    _same_table(got, gridmere.merge(tiles))
    np.testing.assert_array_equal(got["bounded"],
                                  gridmere.merge(tiles)["bounded"])
    assert got["count"][0] > 255
