"""gridmere.dask_counts on a distributed.LocalCluster of 4 workers over
4 x 4 chunks, beside grid_counts of the whole mask in one process on one
thread, on the same mask in the same run; checks that the tables agree.

    PYTHONPATH=build/python python3 bench/dask_counts.py [--side N] [--rounds R]
"""

import argparse
import time

import numpy as np

import dask.array as da
import distributed
import gridmere


def drawing(n):
    y, x = np.ogrid[:n, :n]
    disc = (x - n // 3) ** 2 + (y - n // 2) ** 2 < n * n // 16
    lines = ((x * 7 + y * 3) % 997 < 3) | ((x ^ y) % 1021 == 0)
    return disc != lines


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--side", type=int, default=8192)
    parser.add_argument("--rounds", type=int, default=3)
    args = parser.parse_args()
    mask = drawing(args.side)
    sides = [1 << k for k in range(11) if (1 << k) <= args.side]
    chunk = -(-args.side // 4)
    with distributed.LocalCluster(n_workers=4, threads_per_worker=1,
                                  processes=True, dashboard_address=None) \
            as cluster, distributed.Client(cluster) as client:
        array = da.from_array(mask, chunks=(chunk, chunk))
        array = client.persist(array)  # the chunks on the workers, as data would be
        distributed.wait(array)
        one, many = [], []
        for _ in range(args.rounds):
            t = time.perf_counter()
            want = gridmere.grid_counts(mask, sides=sides, lacunarity=True,
                                        threads=1)
            one.append(time.perf_counter() - t)
            t = time.perf_counter()
            got = gridmere.dask_counts(array, sides=sides, lacunarity=True)
            many.append(time.perf_counter() - t)
            for key in want:
                assert np.array_equal(got[key], want[key]), key
    print(f"dask {args.side}x{args.side}, 16 chunks, 4 workers: "
          f"one thread {np.median(one):.3f} s  dask {np.median(many):.3f} s  "
          f"ratio {np.median(np.array(many) / np.array(one)):.3f}")


if __name__ == "__main__":
    main()
