"""Partial counts of tiles, merged, and run on dask: the same table as
grid_counts of the whole picture, to the last bit."""

import numpy as np
import pytest

import gridmere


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
