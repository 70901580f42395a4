"""Box-counting (fractal) dimension of numpy arrays, in 2-D and 3-D.

gridmere for Python runs the C++ core of the gridmere programs on numpy
arrays, so that a notebook and the command line agree to the last digit:

- ``read_mask(path)``: the foreground of a PNG exactly as ``gridmere`` sees
  it, as a boolean array.
- ``counts(mask)``: the box counts of every level, as ``gridmere -v``
  prints them; the mask may be a picture (2-D) or a volume (3-D).
- ``dimension(mask)``: the dimension as ``gridmere`` prints it.
- ``grid_counts(mask)``: the table ``gridmere-count`` prints, at any box
  side and for every position of the grid, in 2-D and 3-D.
- ``fit(counts)``: the statistics of the fit, as ``gridmere-fit`` prints
  them, of the counts of levels or of a table of sides.

A mask is any 2-D array (height, width) or 3-D array (depth, height,
width) of booleans or integers; every nonzero element is foreground. It is
padded, as gridmere pads a picture, with background to a square or cube
whose side is a power of two, at its origin corner (index 0, 0 or 0, 0, 0).
Level n counts the boxes of side 2**n that hold foreground.

C-contiguous arrays of bool, uint8 or int8 are read where they lie, never
copied; other layouts and integer types are converted once. The C++ work
runs without the GIL, so a thread pool over many pictures runs in
parallel.
"""

from __future__ import annotations

import dataclasses
import errno
import operator
import os
import stat
from typing import Dict, Mapping, Optional, Sequence, Union

import numpy as np

from . import _gridmere

__version__ = "0.2"

__all__ = [
    "FitResult",
    "counts",
    "dimension",
    "fit",
    "grid_counts",
    "read_mask",
]

# gridmere's range of levels, gridmere-fit's defaults for a table of
# levels.
_DEFAULT_START = _gridmere.default_start_radius
_DEFAULT_END = _gridmere.default_end_radius

# The rules of the programs' words, and their messages, are the C++ core's
# own (bound in _gridmere): this layer converts types and documents.


def _mask_bytes(mask: object) -> np.ndarray:
    """The mask as the core reads it: C-contiguous, one byte an element.

    A C-contiguous bool, uint8 or int8 array is returned as it is; any
    other array of booleans or integers is converted once, to a new bool
    array that is True where it is nonzero.
    """
    array = np.asarray(mask)
    kind = array.dtype.kind
    if kind not in "biu":
        raise TypeError(
            f"mask must be an array of booleans or integers, not {array.dtype}")
    if array.ndim not in (2, 3):
        raise ValueError(
            f"mask must be 2-D (height, width) or 3-D (depth, height, width), "
            f"not {array.ndim}-D")
    if array.size == 0:
        raise ValueError(f"mask is empty: shape {array.shape}")
    if array.dtype.itemsize == 1:
        return np.ascontiguousarray(array)
    return np.not_equal(array, 0, order="C")


def _what(mask: np.ndarray) -> str:
    return "picture" if mask.ndim == 2 else "volume"


def _integer(value: object, name: str) -> int:
    if isinstance(value, (bool, np.bool_)):
        raise TypeError(f"{name} must be an integer, not a bool")
    try:
        return operator.index(value)  # type: ignore[arg-type]
    except TypeError:
        raise TypeError(
            f"{name} must be an integer, not {type(value).__name__}") from None


def _flag(value: object, name: str) -> bool:
    if not isinstance(value, (bool, np.bool_)):
        raise TypeError(f"{name} must be True or False, not {value!r}")
    return bool(value)


def read_mask(path: Union[str, bytes, os.PathLike],
              background: str = "#ffffff",
              edge: bool = False) -> np.ndarray:
    """The foreground of the PNG at ``path``, exactly as gridmere sees it.

    Every pixel whose colour is not exactly ``background`` (``#rgb`` or
    ``#rrggbb``, as gridmere's ``--mask-colour``; white by default) is
    foreground; with ``edge=True`` the foreground is cut down to its
    outline, as ``gridmere --edge`` does. Transparency and gamma are
    ignored and 16-bit samples keep their high byte, as in gridmere.

    Returns a new bool array of shape (height, width), True for foreground.

    Raises ``ValueError`` for a bad colour or a file that is not a PNG that
    can be decoded (libpng then prints its reason on standard error, as it
    does for gridmere), ``OSError`` (``FileNotFoundError``,
    ``PermissionError``, ``IsADirectoryError``) when the file cannot be
    opened, and ``MemoryError`` when the picture's memory cannot be had.
    """
    name = os.fsencode(path)
    if not isinstance(background, str):
        raise TypeError(
            f"background must be a str such as '#ffffff', not "
            f"{type(background).__name__}")
    edge = _flag(edge, "edge")
    _gridmere.check_colour(background)
    fd = os.open(name, os.O_RDONLY | os.O_NONBLOCK)
    try:
        if stat.S_ISDIR(os.fstat(fd).st_mode):
            raise IsADirectoryError(errno.EISDIR, os.strerror(errno.EISDIR),
                                    os.fsdecode(name))
    finally:
        os.close(fd)
    mask = _gridmere.read_mask(name, background, edge)
    if mask is None:
        raise ValueError(f"couldn't read {os.fsdecode(name)!r} as a PNG")
    return mask


def counts(mask: object) -> np.ndarray:
    """The number of occupied boxes of every level, level 0 first.

    ``mask`` is a 2-D (height, width) or 3-D (depth, height, width) array
    of booleans or integers, nonzero for foreground. It is padded with
    background to a square or cube of side 2**k, the smallest power of two
    not below its largest extent, at its origin corner; level n counts the
    boxes of side 2**n that hold foreground, n = 0 .. k. For a 2-D mask
    from ``read_mask`` these are exactly the counts ``gridmere -v`` prints.

    Returns a new 1-D int64 array of k + 1 counts.

    Raises ``TypeError`` for a mask that is not of booleans or integers,
    ``ValueError`` for one that is not 2-D or 3-D or is empty, and
    ``MemoryError`` when the working block (an eighth of the mask's
    elements, a quarter for a picture) cannot be had.
    """
    return _gridmere.counts(_mask_bytes(mask))


def dimension(mask: object, start: int = _DEFAULT_START,
              end: int = _DEFAULT_END) -> float:
    """The box-counting dimension of ``mask``, as gridmere prints it.

    The absolute slope of the least-squares line through (level, log2
    count) over levels ``start`` to ``end`` (boxes of 2**start to 2**end),
    computed by gridmere's own code, so that ``f"{d:g}"`` is the line
    ``gridmere -r START -R END`` prints. NaN when the mask has no
    foreground.

    Raises ``ValueError`` as gridmere refuses: "start radius must be less
    than end radius", or "radii S to E do not fit levels 0 to K of this
    picture" (of this volume, for a 3-D mask) unless 0 <= start < end <= K,
    where 2**K is the padded side; and as ``counts`` does for the mask.
    """
    start = _integer(start, "start")
    end = _integer(end, "end")
    array = _mask_bytes(mask)
    _gridmere.check_radii_order(start, end)
    level_counts = _gridmere.counts(array)
    return _gridmere.dimension(level_counts, start, end, _what(array))


def _grid_layout(grid: object):
    """The layout of gridmere-count's --grid."""
    if not isinstance(grid, str):
        raise TypeError(
            f"grid must be a str such as 'all' or 'lattice:4', not "
            f"{type(grid).__name__}")
    return _gridmere.read_grid(grid)


def _sides_text(sides: object) -> str:
    """sides as the text of gridmere-count's --sides."""
    if isinstance(sides, str):
        return sides
    if isinstance(sides, (bytes, bytearray)) or not isinstance(
            sides, (Sequence, np.ndarray)):
        raise TypeError(
            f"sides must be a sequence of integers or a str such as "
            f"'geometric:1.5', not {type(sides).__name__}")
    return ",".join(str(_integer(side, "a side")) for side in sides)


def _sides_of(sides: object, extent: int):
    """The sides to count at, ascending, as gridmere-count reads --sides,
    for a mask whose largest extent is extent."""
    text = None if sides is None else _sides_text(sides)
    return _gridmere.sides(text, extent)


def grid_counts(mask: object,
                sides: Union[None, str, Sequence[int]] = None,
                grid: str = "all",
                lacunarity: bool = False,
                threads: Optional[int] = None) -> Dict[str, np.ndarray]:
    """The table ``gridmere-count`` prints: counts at any box side, for one
    grid or for every position of the grid.

    ``mask`` is a 2-D or 3-D array as for ``counts``; in 3-D the boxes are
    cubes. ``sides`` are box sides in pixels: a sequence of distinct
    positive integers, or a str as gridmere-count's ``--sides`` takes
    (``"2,3,4,6"`` or ``"geometric:1.5"``); by default the powers of two up
    to the padded side, gridmere's levels. ``grid`` is gridmere-count's
    ``--grid``: ``"corner"`` (the grid from index 0: at side 2**n the count
    of level n), ``"shape"`` (from the first row, column and plane holding
    foreground), ``"all"`` (the fewest boxes over every position of the
    grid, with the mean and the population standard deviation over them)
    or ``"lattice:K"`` (the positions floor(a*s/K) along each axis, a = 0
    .. K-1). ``lacunarity=True`` adds the gliding-box lacunarity, mean(M^2)
    / mean(M)^2 over every box wholly inside the mask (NaN when a side
    exceeds an extent or no box holds foreground). ``threads`` bounds the
    threads a picture is counted on (by default one per processor, as
    gridmere-count; pass 1 inside a pool of threads); a volume is counted
    on one. The results never depend on it.

    Returns a dict of 1-D arrays keyed by the names of gridmere-count's
    header: ``side`` and ``count`` (int64), then ``mean`` and ``sd`` for
    ``all`` and ``lattice:K``, and ``lacunarity`` when asked (float64), one
    element per side, ascending. An empty mask has count 0, mean 0 and sd 0
    at every side.

    Raises ``ValueError`` with gridmere-count's messages for bad sides or a
    bad grid (``"bad sides '2,2': 2 is given twice"``), and as ``counts``
    does for the mask. A long call looks for signals between sides and
    between rows, so Ctrl-C ends it within moments with
    ``KeyboardInterrupt`` (or whatever a signal's handler raises).
    """
    array = _mask_bytes(mask)
    layout = _grid_layout(grid)
    with_lacunarity = _flag(lacunarity, "lacunarity")
    workers = 0 if threads is None else _gridmere.thread_count(
        _integer(threads, "threads"))
    side_list = _sides_of(sides, max(array.shape))
    return _gridmere.grid_counts(array, side_list, layout, with_lacunarity,
                                 workers)


@dataclasses.dataclass(frozen=True, eq=False)
class FitResult:
    """gridmere-fit's statistics of one fit.

    ``dimension`` is the absolute slope of log2 count against log2 box
    side (against the level on a table of levels, as gridmere computes
    it), ``intercept`` the line's log2 count at side 1 (level 0),
    ``r_squared`` 1 - SSres/SStot (1 when SStot is 0). ``standard_error``
    is that of the slope, and ``low``, ``high`` the 95% interval
    dimension -/+ ``t`` * standard error; all three and ``t`` are NaN for a
    fit of two points. Every statistic is NaN when a count in the range is
    0. ``local_slopes`` are the slopes of log2 count against log2 side
    from each row of the table to the next, as gridmere-fit's "local
    slope" column prints them (negative where counts fall). ``start`` and
    ``end`` are the first and last row fitted (the levels, on a table of
    levels), ``points`` their number, ``min_side`` and ``max_side`` the box
    sides of those two rows.
    """

    dimension: float
    intercept: float
    r_squared: float
    standard_error: float
    low: float
    high: float
    t: float
    points: int
    start: int
    end: int
    min_side: int
    max_side: int
    local_slopes: np.ndarray


def _integers(values: object, name: str) -> np.ndarray:
    """values as a 1-D int64 array, refused unless they are integers."""
    array = np.asarray(values)
    if array.dtype.kind not in "iu" and array.size > 0:
        raise TypeError(f"{name} must be integers, not {array.dtype}")
    if array.ndim != 1:
        raise ValueError(f"{name} must be 1-D, not {array.ndim}-D")
    if array.dtype.kind == "u" and array.size and array.max() > 2**63 - 1:
        raise ValueError(f"{name[:-1]} out of range")
    return array.astype(np.int64, copy=False)


def _side_limit(value: object, name: str) -> int:
    """--min-side or --max-side: a positive integer, 0 when not given."""
    if value is None:
        return 0
    return _gridmere.side_limit(_integer(value, name))


def fit(table_or_counts: object,
        start: Optional[int] = None,
        end: Optional[int] = None,
        auto: bool = False,
        min_side: Optional[int] = None,
        max_side: Optional[int] = None) -> FitResult:
    """The fit of a table of counts, as ``gridmere-fit`` reports it.

    ``table_or_counts`` is either a sequence of counts of levels 0, 1, ...
    (what ``counts`` returns; at least two, at most 64, none negative, as
    gridmere-fit reads a ``gridmere -v`` table) or a table of sides, a
    mapping with ``side`` and ``count`` (what ``grid_counts`` returns;
    sides ascending, at least two). The fit runs over levels ``start`` to
    ``end`` (gridmere-fit's defaults 1 and 3; on a table of sides the rows
    of sides 2**start to 2**end), or with ``auto=True`` over the range
    ``gridmere-fit --auto`` chooses, which then takes no ``start`` or
    ``end``. ``min_side`` and ``max_side`` (box sides in pixels, as
    gridmere-fit's ``--min-side`` and ``--max-side``) fit the rows whose
    sides lie within them instead, or limit the rows ``auto`` chooses from.

    Raises ``ValueError`` as gridmere-fit refuses a table or a range:
    "start radius must be less than end radius", "radii S to E do not fit
    levels 0 to K of this table", "fewer than two levels", "negative count
    C at level L", "fewer than two rows of this table have sides of at
    least 16"; ``TypeError`` for counts or sides that are not integers.
    """
    automatic = _flag(auto, "auto")
    if automatic and (start is not None or end is not None):
        raise ValueError("auto=True chooses the levels: give no start or end")
    start = _DEFAULT_START if start is None else _integer(start, "start")
    end = _DEFAULT_END if end is None else _integer(end, "end")
    low = _side_limit(min_side, "min_side")
    high = _side_limit(max_side, "max_side")
    if isinstance(table_or_counts, Mapping):
        if "side" not in table_or_counts or "count" not in table_or_counts:
            raise ValueError("a table of sides needs 'side' and 'count'")
        table = _integers(table_or_counts["count"], "counts")
        sides = _integers(table_or_counts["side"], "sides")
    else:
        table = _integers(table_or_counts, "counts")
        sides = None
    return FitResult(
        **_gridmere.fit(table, sides, start, end, automatic, low, high))


# ---------------------------------------------------------------------------
# gridmere-mass's measures: the spectrum, the sandbox and mass-radius.

__all__ += ["mass_radius", "sandbox", "spectrum"]

# gridmere-mass's q unless told otherwise: -5 to 5 in steps of 0.5.
_DEFAULT_QS = [k * 0.5 for k in range(-10, 11)]


def _masses(array: object, weights: Optional[str]) -> np.ndarray:
    """The masses of array as the core sums them: C-contiguous unsigned
    integers of 8, 16 or 32 bits. Without weights a nonzero element weighs
    1; with weights="grey" it weighs its own value, which must be a whole
    number from 0 to 2**32 - 1."""
    values = np.asarray(array)
    if values.dtype.kind not in "biu":
        raise TypeError(
            f"array must hold booleans or integers, not {values.dtype}")
    if values.ndim not in (2, 3):
        raise ValueError(
            f"array must be 2-D (height, width) or 3-D (depth, height, "
            f"width), not {values.ndim}-D")
    if values.size == 0:
        raise ValueError(f"array is empty: shape {values.shape}")
    if weights is None:
        return np.not_equal(values, 0).astype(np.uint8, order="C")
    if weights != "grey":
        raise ValueError(f"bad weights '{weights}': None or 'grey'")
    if values.dtype.kind == "b":
        return values.astype(np.uint8, order="C")
    if values.dtype.kind == "i" and values.min() < 0:
        raise ValueError("masses must not be negative")
    if values.dtype.kind == "u" and values.dtype.itemsize <= 4:
        return np.ascontiguousarray(values)
    if values.max() > 2**32 - 1:
        raise ValueError("masses must be below 2**32")
    for kind in (np.uint8, np.uint16, np.uint32):
        if values.max() <= np.iinfo(kind).max:
            return values.astype(kind, order="C")
    raise AssertionError("unreachable")


def _threads(threads: Optional[int]) -> int:
    """0 for one thread a processor, or the number given, checked as
    grid_counts checks it."""
    if threads is None:
        return 0
    return _gridmere.thread_count(_integer(threads, "threads"))


def _qs(q: object) -> list:
    """The q of a spectrum, ascending, as gridmere-mass reads --spectrum."""
    if q is None:
        return list(_DEFAULT_QS)
    if isinstance(q, (int, float, np.integer, np.floating)):
        q = [q]
    values = [float(v) for v in q]
    text = ",".join(repr(v) for v in values)
    if not values or not np.isfinite(values).all():
        raise ValueError(f"bad q list '{text}': numbers parted by commas")
    if len(set(values)) != len(values):
        raise ValueError(f"bad q list '{text}': a q is given twice")
    return sorted(values)


def spectrum(array: object, q: object = None,
             sides: Union[None, str, Sequence[int]] = None,
             weights: Optional[str] = None,
             threads: Optional[int] = None) -> Dict[str, np.ndarray]:
    """The multifractal spectrum ``gridmere-mass --spectrum`` prints.

    ``array`` is 2-D (height, width) or 3-D (depth, height, width); every
    nonzero element weighs 1, or with ``weights="grey"`` its own integer
    value (up to 2**32 - 1, exactly). At each side the boxes of the corner
    grid (squares, or cubes in 3-D, from index 0, cut to the array) hold
    p = m / M; empty boxes take no part. For each q, tau, dq (D_q; D_1 from
    the information sum), alpha and f are each the slope of its own line
    against log2 side by the direct method of Chhabra and Jensen, fitted
    over every side, with its standard error and 95% interval (NaN for two
    sides). ``q`` is a number or a sequence of numbers (default -5 to 5 in
    steps of 0.5), ``sides`` as ``grid_counts`` takes them.

    Returns a dict of float64 arrays keyed by the names of gridmere-mass's
    header, one element per q, ascending: ``q``, ``tau``, ``dq``,
    ``alpha``, ``f``, then ``tau_se``, ``tau_low``, ``tau_high`` and the
    same for dq, alpha and f. The values are the program's, bit for bit.
    """
    masses = _masses(array, weights)
    qs = _qs(q)
    side_list = _sides_of(sides, max(masses.shape))
    return _gridmere.mass_spectrum(masses, qs, side_list, _threads(threads))


def sandbox(array: object, sides: Union[None, str, Sequence[int]] = None,
            weights: Optional[str] = None,
            threads: Optional[int] = None) -> Dict[str, np.ndarray]:
    """The sandbox ``gridmere-mass --sandbox`` prints: for each side s the
    mean mass of the s x s box (cube in 3-D) about every element of nonzero
    mass whose box lies wholly inside the array, the box starting
    floor((s - 1) / 2) before the element along each axis.

    Returns a dict of 1-D arrays: ``side`` (int64), ``mass`` (float64) and
    ``centres`` (int64), for the sides that have centres, ascending. The
    growth of mass with side is the mass dimension: ``fit`` does not take
    masses, ``np.polyfit(np.log2(side), np.log2(mass), 1)`` or
    ``gridmere-fit`` on the program's table does.
    """
    masses = _masses(array, weights)
    side_list = _sides_of(sides, max(masses.shape))
    return _gridmere.mass_sandbox(masses, side_list, _threads(threads))


def mass_radius(array: object,
                sides: Union[None, str, Sequence[int]] = None,
                centre: Optional[Sequence[int]] = None,
                weights: Optional[str] = None) -> Dict[str, object]:
    """The table ``gridmere-mass --mass-radius`` prints: the mass in the
    box of each side about ``centre``, laid as ``sandbox`` lays it, the
    part outside the array weighing nothing.

    ``centre`` is an index of the array, (row, column) or (plane, row,
    column); by default the centre of mass, each index rounded to the
    nearest, halves up. Returns a dict: ``side`` and ``mass`` (int64
    arrays, one element per side) and ``centre``, the index used.
    """
    masses = _masses(array, weights)
    side_list = _sides_of(sides, max(masses.shape))
    at = [] if centre is None else [_integer(v, "an index of centre")
                                    for v in centre]
    return _gridmere.mass_radius(masses, side_list, at)
