"""gridmere.dask_counts on a distributed.LocalCluster of 4 worker processes
of one thread each, over 2 x 2, 4 x 4 and 8 x 8 chunks, beside grid_counts
of the whole mask in one process on one thread, in the same rounds; checks
that the tables agree. For each number of tiles it prints the medians, the
median of the paired ratios (dask / one thread), and the bytes the workers
sent each other in a run (their data, before the wire's compression), with
the workers keeping their freed pages and, with --both, without.

    PYTHONPATH=build/python python3 bench/dask_counts.py [--side N]
        [--picture PNG] [--rounds R] [--tiles 4,16,64] [--both]

--picture counts the foreground of a PNG (read_mask) in place of the
drawing made here, such as bench/run.sh's 30000 x 30000 drawing.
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


def sent(client):
    """The bytes every worker has sent the others so far."""
    return sum(client.run(
        lambda dask_worker: dask_worker.transfer_outgoing_bytes_total)
        .values())


def measure(client, mask, sides, tiles, rounds, keep_pages):
    per_axis = int(round(tiles ** 0.5))
    chunks = tuple(-(-n // per_axis) for n in mask.shape)
    array = client.persist(da.from_array(mask, chunks=chunks))
    distributed.wait(array)  # the chunks on the workers, as data would be
    one, many, sends = [], [], []
    for _ in range(rounds):
        t = time.perf_counter()
        want = gridmere.grid_counts(mask, sides=sides, lacunarity=True,
                                    threads=1)
        one.append(time.perf_counter() - t)
        before = sent(client)
        t = time.perf_counter()
        got = gridmere.dask_counts(array, sides=sides, lacunarity=True,
                                   keep_pages=keep_pages)
        many.append(time.perf_counter() - t)
        sends.append(sent(client) - before)
        for key in want:
            assert np.array_equal(got[key], want[key]), key
    del array
    ratio = np.median(np.array(many) / np.array(one))
    print(f"{tiles:3d} tiles of {chunks[1]}x{chunks[0]}, pages {'kept' if keep_pages else 'freed'}:"
          f" one thread {np.median(one):.3f} s  dask {np.median(many):.3f} s"
          f"  ratio {ratio:.3f}  sent {np.median(sends) / 1e6:.1f} MB")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--side", type=int, default=8192)
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--tiles", default="4,16,64")
    parser.add_argument("--picture")
    parser.add_argument("--both", action="store_true")
    args = parser.parse_args()
    mask = (gridmere.read_mask(args.picture) if args.picture
            else drawing(args.side))
    sides = [1 << k for k in range(11) if (1 << k) <= min(mask.shape)]
    print(f"dask {args.picture or 'drawing'} {mask.shape[1]}x{mask.shape[0]},"
          f" sides 1 to {sides[-1]}, every position, lacunarity, 4 workers"
          f" of 1 thread")
    # A cluster each way: workers that kept their pages keep them.
    for keep in (False, True) if args.both else (True,):
        with distributed.LocalCluster(n_workers=4, threads_per_worker=1,
                                      processes=True,
                                      dashboard_address=None) as cluster, \
                distributed.Client(cluster) as client:
            for tiles in (int(t) for t in args.tiles.split(",")):
                measure(client, mask, sides, tiles, args.rounds, keep)


if __name__ == "__main__":
    main()
