#!/usr/bin/python3
"""gridmere.counts against a plain numpy implementation of the same counts.

Times, as medians over rounds run side by side (the order swapped every
round), the module's counts and the numpy way (pad to the power-of-two
square or cube, then per level reshape and any) of a 4096 x 4096 bool
picture and a 512^3 bool volume, checks that both give the same counts and
prints the ratio; then counts over a batch of pictures in a thread pool
against one after another; then grid_counts(v, grid="corner") against
counts(v) on the volume (the same numbers), and grid_counts on every grid
position of a smaller volume on one thread against all of them. Run by hand, on a quiet machine:

    PYTHONPATH=build/python bench/python_counts.py [--rounds N] [--small]

(or with the module installed by pip, without PYTHONPATH). --small runs
tiny arrays once: a smoke test whose figures mean nothing.
"""

import argparse
import concurrent.futures
import statistics
import time

import numpy as np

import gridmere


def numpy_counts(mask):
    """The counts of every level the plain numpy way."""
    m = np.asarray(mask).astype(bool, copy=False)
    side = 1 << max(int(e - 1).bit_length() for e in m.shape)
    if m.shape != (side,) * m.ndim:
        padded = np.zeros((side,) * m.ndim, bool)
        padded[tuple(slice(0, e) for e in m.shape)] = m
        m = padded
    counts = [int(np.count_nonzero(m))]
    while m.shape[0] > 1:
        half = m.shape[0] // 2
        m = m.reshape((half, 2) * m.ndim).any(axis=tuple(range(1, 2 * m.ndim, 2)))
        counts.append(int(np.count_nonzero(m)))
    return counts


def seconds(function, argument):
    start = time.perf_counter()
    result = function(argument)
    return time.perf_counter() - start, result


def compare(name, mask, rounds):
    """Median times of both ways, taken round by round, and their ratio."""
    module_times, numpy_times, ratios = [], [], []
    for k in range(rounds):
        pair = [(gridmere.counts, module_times), (numpy_counts, numpy_times)]
        if k % 2:
            pair.reverse()
        results = []
        for function, times in pair:
            t, result = seconds(function, mask)
            times.append(t)
            results.append([int(c) for c in result])
        assert results[0] == results[1], f"{name}: the counts differ"
        ratios.append(numpy_times[-1] / module_times[-1])
    print(f"{name:28} gridmere.counts {statistics.median(module_times) * 1e3:9.2f} ms"
          f"   numpy {statistics.median(numpy_times) * 1e3:9.2f} ms"
          f"   numpy / module {statistics.median(ratios):7.1f}")


def threads(pictures, workers, rounds):
    """A batch counted one after another, then by a pool of workers."""
    alone, pooled = [], []
    with concurrent.futures.ThreadPoolExecutor(workers) as pool:
        for _ in range(rounds):
            t0 = time.perf_counter()
            for p in pictures:
                gridmere.counts(p)
            t1 = time.perf_counter()
            list(pool.map(gridmere.counts, pictures))
            t2 = time.perf_counter()
            alone.append(t1 - t0)
            pooled.append(t2 - t1)
    print(f"{len(pictures)} pictures {pictures[0].shape[0]}^2: one after another "
          f"{statistics.median(alone) * 1e3:.1f} ms, {workers} threads "
          f"{statistics.median(pooled) * 1e3:.1f} ms, speed-up "
          f"{statistics.median(alone) / statistics.median(pooled):.2f}")


def ratio_of(name, first, second, rounds):
    """Median times of two calls made round by round, and of their ratios."""
    times = ([], [])
    ratios = []
    for k in range(rounds):
        order = [0, 1] if k % 2 == 0 else [1, 0]
        taken = [0.0, 0.0]
        for which in order:
            taken[which] = seconds((first, second)[which], None)[0]
            times[which].append(taken[which])
        ratios.append(taken[0] / taken[1])
    print(f"{name:44} {statistics.median(times[0]) * 1e3:9.2f} ms"
          f" / {statistics.median(times[1]) * 1e3:9.2f} ms"
          f" = {statistics.median(ratios):6.2f}")


def grids(volume, small, rounds):
    """grid_counts on one grid and on every grid position."""
    levels = [int(c) for c in gridmere.counts(volume)]
    corner = gridmere.grid_counts(volume, grid="corner")
    assert [int(c) for c in corner["count"]] == levels, "corner differs"
    ratio_of(f"grid_counts corner / counts, {volume.shape[0]}^3",
             lambda _: gridmere.grid_counts(volume, grid="corner"),
             lambda _: gridmere.counts(volume), rounds)
    one = gridmere.grid_counts(small, threads=1)
    every = gridmere.grid_counts(small)
    for key in one:
        assert np.array_equal(one[key], every[key]), f"all: {key} differs"
    ratio_of(f"grid_counts all, 1 thread / every one, {small.shape[0]}^3",
             lambda _: gridmere.grid_counts(small, threads=1),
             lambda _: gridmere.grid_counts(small), rounds)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--rounds", type=int, default=9)
    parser.add_argument("--threads", type=int, default=2)
    parser.add_argument("--small", action="store_true")
    args = parser.parse_args()
    side2, side3, rounds = (4096, 512, args.rounds)
    if args.small:
        side2, side3, rounds = 64, 16, 1
    random = np.random.default_rng(1)
    picture = random.random((side2, side2)) < 0.05
    volume = random.random((side3, side3, side3)) < 0.05
    compare(f"picture {side2} x {side2}", picture, rounds)
    compare(f"volume {side3}^3", volume, rounds)
    # Not a power of two: both ways pad.
    compare(f"picture {side2 - 1} x {side2 - 1}", picture[1:, 1:], rounds)
    batch = [random.random((side2, side2)) < 0.05 for _ in range(16)]
    threads(batch, args.threads, rounds)
    side_all = 8 if args.small else 128
    grids(volume, random.random((side_all,) * 3) < 0.05, rounds)


if __name__ == "__main__":
    main()
