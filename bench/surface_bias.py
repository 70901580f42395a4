"""The surface estimators on fractional Brownian surfaces: what each
reads against the dimension 3 - H of the generator, so that the README's
table can be remade.

    PYTHONPATH=build/python /usr/bin/python3 bench/surface_bias.py [--small]

Surfaces of 1024 x 1024 points (256 with --small) made by Stein's exact
circulant embedding (python/tests/fbm.py), seeds 1 to 5, quantized onto 16
bits (0 .. 65535, G = 65536). DBC and SDBC: every grid position, the
fewest boxes fitted over sides 2 to 64 (gridmere.fit, max_side=64). The
variogram and madogram: lags 1 to 64, D = 3 - slope/p of the least-squares
line of log variation on log lag. Prints a Markdown table: the mean
estimate and its spread over the seeds.
"""

import pathlib
import sys

import numpy as np

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1] /
                       "python" / "tests"))

import gridmere  # noqa: E402
from fbm import fbm_surface, quantized  # noqa: E402


def variogram_dimension(z, p):
    v = gridmere.variogram(z, p=p, lags=[1, 2, 4, 8, 16, 32, 64])
    slope = np.polyfit(np.log2(v["lag"]), np.log2(v["variation"]), 1)[0]
    return 3 - slope / p


def estimates(z):
    return {
        "dbc": gridmere.fit(gridmere.surface_counts(z, "dbc"),
                            max_side=64).dimension,
        "sdbc": gridmere.fit(gridmere.surface_counts(z, "sdbc"),
                             max_side=64).dimension,
        "variogram": variogram_dimension(z, 2),
        "madogram": variogram_dimension(z, 1),
    }


def main():
    n = 256 if "--small" in sys.argv[1:] else 1024
    methods = ["dbc", "sdbc", "variogram", "madogram"]
    print("| H | 3 − H | " + " | ".join(methods) + " |")
    print("|---|---|" + "---|" * len(methods))
    for hurst in (0.2, 0.5, 0.8):
        found = {m: [] for m in methods}
        for seed in range(1, 6):
            z = quantized(fbm_surface(n, hurst, seed), 16)
            for m, d in estimates(z).items():
                found[m].append(d)
        cells = [f"{np.mean(found[m]):.3f} ± {np.std(found[m]):.3f}"
                 for m in methods]
        print(f"| {hurst} | {3 - hurst:.1f} | " + " | ".join(cells) + " |")


if __name__ == "__main__":
    main()
