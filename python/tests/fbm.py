"""Fractional Brownian surfaces with the exact covariance, for the tests
and benchmarks of the surface measures.

Stein's method (M. L. Stein, "Fast and exact simulation of fractional
Brownian surfaces", J. Comput. Graph. Statist. 11, 2002): a stationary
field X on [0, 1]^2 with the covariance rho(r) = c0 - r^a + c2 r^2 for
r <= 1 (a = 2H), continued by beta (R - r)^3 / r up to R, is drawn exactly
by circulant embedding over [0, R]^2 (its embedding's eigenvalues are all >= 0, which
the generator checks); then B(t) = X(t) - X(0) + sqrt(2 c2) (t . Z), Z two
independent normals, has E (B(t) - B(s))^2 = 2 |t - s|^a on the grid, the
increments of fractional Brownian motion of Hurst index H, whose surface
has dimension 3 - H.
"""

import numpy as np


def _constants(alpha):
    if alpha <= 1.5:
        return 1.0, 0.0, alpha / 2, 1 - alpha / 2
    r = 2.0
    beta = alpha * (2 - alpha) / (3 * r * (r * r - 1))
    c2 = (alpha - beta * (r - 1) ** 2 * (r + 2)) / 2
    c0 = beta * (r - 1) ** 3 + 1 - c2
    return r, beta, c2, c0


def fbm_surface(n, hurst, seed):
    """An n x n float64 array: fractional Brownian motion of index hurst
    (0 < hurst < 1) at the points (i/n, j/n), i, j = 1 .. n, the same for
    a seed."""
    alpha = 2 * hurst
    big_r, beta, c2, c0 = _constants(alpha)
    # The embedding spans [0, R]^2, where rho reaches 0; the surface is its
    # first n x n points.
    m = int(big_r) * n
    t = np.arange(1, m + 1) / n
    dx, dy = np.meshgrid(t - t[0], t - t[0])
    r = np.hypot(dx, dy)
    with np.errstate(divide="ignore", invalid="ignore"):
        rho = np.where(r <= 1, c0 - r**alpha + c2 * r * r,
                       np.where(r <= big_r, beta * (big_r - r) ** 3 / r, 0.0))
    # The block circulant of the first rows, 2(n - 1) on a side.
    top = np.hstack([rho, rho[:, -2:0:-1]])
    circulant = np.vstack([top, top[-2:0:-1, :]])
    size = circulant.size
    eigen = np.real(np.fft.fft2(circulant)) / size
    if eigen.min() < -1e-10 * eigen.max():
        raise ValueError("the embedding is not positive definite")
    lam = np.sqrt(np.clip(eigen, 0, None))
    rng = np.random.default_rng(seed)
    noise = rng.standard_normal(circulant.shape) + 1j * rng.standard_normal(
        circulant.shape)
    field = np.real(np.fft.fft2(lam * noise))[:n, :n]
    field -= field[0, 0]
    zx, zy = rng.standard_normal(2)
    tx, ty = np.meshgrid(t[:n], t[:n])
    return field + np.sqrt(2 * c2) * (tx * zx + ty * zy)


def quantized(surface, bits):
    """surface scaled onto 0 .. 2**bits - 1 and rounded, as uint8 or
    uint16."""
    top = 2**bits - 1
    low, high = surface.min(), surface.max()
    scaled = np.rint((surface - low) / (high - low) * top)
    return scaled.astype(np.uint8 if bits == 8 else np.uint16)
