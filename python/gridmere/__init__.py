"""Box-counting (fractal) dimension of numpy arrays, in 2-D and 3-D.

gridmere for Python runs the C++ core of the gridmere programs on numpy
arrays, so that a notebook and the command line agree to the last digit:

- ``read_mask(path)``: the foreground of a PNG exactly as ``gridmere`` sees
  it, as a boolean array, or of any picture by a threshold rule.
- ``read_image(path)``: the samples of a PNG, TIFF, JPEG or PNM picture as
  stored (16-bit, float, stacks), and ``threshold(image)`` the mask a rule
  makes of them, as ``gridmere-count -t`` does.
- ``counts(mask)``: the box counts of every level, as ``gridmere -v``
  prints them; the mask may be a picture (2-D) or a volume (3-D).
- ``dimension(mask)``: the dimension as ``gridmere`` prints it.
- ``grid_counts(mask)``: the table ``gridmere-count`` prints, at any box
  side and for every position of the grid, in 2-D and 3-D.
- ``partial_counts(tile, origin, shape)``, ``merge(partials)``: the counts
  of a picture too large for one machine, tile by tile, merged exactly into
  ``grid_counts``' table (with ``masses=True`` and ``spectrum=True``, the
  box-mass histograms merged into ``spectrum``'s dict);
  ``dask_counts(array)`` runs them over the chunks of a dask array, on a
  dask.distributed cluster when one is in use.
- ``fit(counts)``: the statistics of the fit, as ``gridmere-fit`` prints
  them, of the counts of levels or of a table of sides.
- ``surface_counts(array)``: a grey picture as a surface, by differential
  box counting, as ``gridmere-count --surface`` counts it.
- ``variogram(array)``: the variogram (or madogram) of a grey picture at
  lags 1, 2, 4, ...
- ``object_counts(labels_or_mask)``: the counts of every object of a label
  array or of every connected component of a mask, each as if it were
  alone, as ``gridmere-count --objects --long`` prints them.
- ``measure(items)``: a batch of pictures (paths or arrays), one row each
  with the fields of ``gridmere-count --csv``, on threads; ``csv_text``
  gives back the CSV itself.

A mask is any 2-D array (height, width) or 3-D array (depth, height,
width) of booleans, or of integers 0 and 1; every nonzero element is
foreground. An integer array holding other values (a picture's samples, a
label image) is refused: threshold it, or pass ``labels != 0``. It is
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
import math
import operator
import os
import stat
import warnings
from typing import Dict, Mapping, Optional, Sequence, Union

import numpy as np

from . import _gridmere

__version__ = "0.2"

__all__ = [
    "CSV_FIELDS",
    "FitResult",
    "GridmereWarning",
    "counts",
    "csv_text",
    "dask_counts",
    "dimension",
    "fit",
    "grid_counts",
    "measure",
    "merge",
    "object_counts",
    "partial_counts",
    "read_image",
    "read_mask",
    "surface_counts",
    "threshold",
    "variogram",
]


class GridmereWarning(UserWarning):
    """The foreground measured is likely not the one meant: nearly the whole
    picture, none of it, transparent pixels counted, the exact-colour rule
    on a picture of many colours, or one page of several."""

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
        out = np.ascontiguousarray(array)
    else:
        out = np.not_equal(array, 0, order="C")
    # An array past what the machine could ever hold is left for the core
    # to refuse as a MemoryError, unread.
    if kind in "iu" and array.nbytes <= _gridmere.memory_ceiling():
        low, high = array.min(), array.max()
        if low < 0 or high > 1:
            worst = high if high > 1 else low
            raise ValueError(
                f"mask holds values other than 0 and 1 (the "
                f"{'largest' if high > 1 else 'smallest'} is {worst}): "
                f"threshold a picture first (gridmere.threshold), or pass "
                f"labels != 0")
    return out


def _outline(mask: np.ndarray) -> np.ndarray:
    """The outline of a mask (bool, C-contiguous): in 2-D gridmere's, the
    foreground pixels with a background side neighbour inside the picture;
    in 3-D the same one dimension up, the foreground cells with a
    background neighbour among the 6 that share a face, inside the volume."""
    fg = np.not_equal(mask, 0)
    if fg.ndim == 2:
        return _gridmere.outline(np.ascontiguousarray(fg))
    touches = np.zeros(fg.shape, dtype=bool)
    for axis in range(3):
        before = [slice(None)] * 3
        after = [slice(None)] * 3
        before[axis] = slice(1, None)
        after[axis] = slice(None, -1)
        # A cell whose neighbour along the axis is background.
        touches[tuple(before)] |= ~fg[tuple(after)]
        touches[tuple(after)] |= ~fg[tuple(before)]
    return fg & touches


def _edged(mask: object, edge: object) -> np.ndarray:
    array = _mask_bytes(mask)
    return _outline(array) if _flag(edge, "edge") else array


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


_PNG_SIGNATURE = b"\x89PNG\r\n\x1a\n"


def _open_check(name: bytes) -> bytes:
    """Raises OSError as opening the file does, and IsADirectoryError for
    a folder; returns the file's first 8 bytes."""
    fd = os.open(name, os.O_RDONLY | os.O_NONBLOCK)
    try:
        if stat.S_ISDIR(os.fstat(fd).st_mode):
            raise IsADirectoryError(errno.EISDIR, os.strerror(errno.EISDIR),
                                    os.fsdecode(name))
        return os.read(fd, 8)
    finally:
        os.close(fd)


def _warn(text: str) -> None:
    warnings.warn(text, GridmereWarning, stacklevel=4)


def _pages_warning(name: bytes, pages: int) -> None:
    if pages > 1:
        _warn(f"{os.fsdecode(name)} has {pages} pages: the first is read "
              f"(stack=True reads them as one volume)")


def read_image(path: Union[str, bytes, os.PathLike],
               stack: bool = False) -> np.ndarray:
    """The samples of the picture at ``path`` as the file stores them.

    The reader is chosen by the file's first bytes, never its name: PNG
    (16-bit samples kept; a palette as its colours, tRNS as alpha), TIFF
    (BigTIFF; bilevel, grey, RGB, palette, extra samples; 1 to 32-bit
    integers and 16/32/64-bit floats; every compression libtiff decodes; a
    MinIsWhite picture inverted, as a viewer shows it), JPEG (grey and
    colour) and PNM. These are the readers of ``gridmere-count``.

    Returns a new array of shape (height, width) for one channel, (height,
    width, channels) for more, with ``stack=True`` every page of a TIFF as
    (pages, height, width[, channels]); its dtype is the stored kind (bool
    for bilevel pictures, uint8 to uint32, int8 to int32, float32 or
    float64). Without ``stack``, a file of several pages gives its first
    with a ``GridmereWarning``.

    Raises ``OSError`` when the file cannot be opened, ``ValueError`` with
    the reader's one line (naming the file and the reason: not a picture
    of a kind it reads, broken, too large to hold, a stack of unlike pages
    or an ImageJ hyperstack) otherwise.
    """
    name = os.fsencode(path)
    stack = _flag(stack, "stack")
    _open_check(name)
    array, facts = _gridmere.read_samples(name, stack)
    if not stack:
        _pages_warning(name, facts["pages"])
    return array


def _picture(image: object):
    """The image as the rules take it: the C-contiguous samples and their
    facts (pixels a page, pages, channels, colours, alpha, bits), and the
    mask's shape."""
    array = np.asarray(image)
    if array.dtype == np.bool_:
        array = array.view(np.uint8)
        bits = 1
    else:
        bits = array.dtype.itemsize * 8
    if array.dtype.kind not in "uif" or (array.dtype.kind == "f" and
                                          array.dtype.itemsize not in (4, 8)):
        raise TypeError(f"image must hold integers or floats, not {array.dtype}")
    if array.size == 0:
        raise ValueError(f"image is empty: shape {array.shape}")
    if array.ndim == 2:
        channels, pages = 1, 1
    elif array.ndim == 3 and array.shape[-1] <= 4:
        channels, pages = array.shape[-1], 1
    elif array.ndim == 3:
        channels, pages = 1, array.shape[0]
    elif array.ndim == 4 and array.shape[-1] <= 4:
        channels, pages = array.shape[-1], array.shape[0]
    else:
        raise ValueError(
            f"image must be (height, width), (height, width, channels), "
            f"(pages, height, width) or (pages, height, width, channels) "
            f"with 1 to 4 channels, not of shape {array.shape}")
    shape = array.shape[:-1] if channels > 1 or (
        array.ndim == 3 and pages == 1) or array.ndim == 4 else array.shape
    colours = 3 if channels >= 3 else 1
    alpha = channels in (2, 4)
    per_page = int(np.prod(shape)) // pages
    return (np.ascontiguousarray(array), per_page, pages, channels, colours,
            alpha, bits, list(shape))


def _rule_text(rule: object) -> str:
    if isinstance(rule, str):
        return rule
    if isinstance(rule, (bool, np.bool_)) or not isinstance(
            rule, (int, float, np.integer, np.floating)):
        raise TypeError(f"rule must be a number or a str such as 'otsu', "
                        f"not {type(rule).__name__}")
    return repr(float(rule)) if isinstance(rule, (float, np.floating)) \
        else str(int(rule))


def _side(foreground: object) -> bool:
    if not isinstance(foreground, str):
        raise TypeError(f"foreground must be 'dark' or 'light', not "
                        f"{type(foreground).__name__}")
    return _gridmere.light_side(foreground)


def _warnings(report: dict, exact_colour: bool, hint: str) -> None:
    if report["foreground"] == 0:
        _warn("there is no foreground")
    elif report["nearly_all"]:
        share = math.floor(1000 * report["foreground"] / report["pixels"]) / 10
        _warn(f"the foreground covers {share:.1f} % of the picture: {hint}")
    if report["transparent_foreground"]:
        _warn(f"{report['transparent_foreground']} fully transparent pixels "
              f"were counted as foreground (alpha=True makes them background)")
    if exact_colour and report["many_colours"]:
        _warn("the picture has many colours, and every pixel not exactly the "
              "background colour is foreground: for a photo or a micrograph, "
              "threshold='otsu' thresholds its grey")


def threshold(image: object, rule: object = "otsu", foreground: str = "dark",
              alpha: bool = False):
    """The foreground of a picture's samples by a threshold on their grey,
    as ``gridmere-count -t RULE --foreground SIDE`` decides it.

    ``image`` is (height, width), (height, width, C) with C = 1 to 4
    channels (grey, grey and alpha, RGB, RGBA), or a stack (pages, height,
    width[, C]); what ``read_image`` returns. The grey of a colour pixel is
    (19595 R + 38470 G + 7471 B + 32768) >> 16 for integers and 0.299 R +
    0.587 G + 0.114 B for floats (in the samples' float kind). ``rule`` is
    a number in the samples' units, ``"otsu"`` (equal to scikit-image's
    ``threshold_otsu`` of the greys) or ``"percentile:P"`` (the smallest
    grey with at least P % of the greys at or below it). ``foreground`` is
    ``"dark"`` (grey <= T) or ``"light"`` (grey > T). With ``alpha=True``
    fully transparent pixels are background.

    Returns ``(mask, value)``: a new bool array of the pixels' shape, True
    for foreground, and T (an int for integer samples, a float for floats).
    Warns with ``GridmereWarning`` as gridmere-count does: the foreground
    covers 99 % or more, there is none, or transparent pixels were counted.

    Raises ``ValueError`` for a bad rule or side or shape, ``TypeError``
    for samples of another kind.
    """
    light = _side(foreground)
    transparent = _flag(alpha, "alpha")
    text = _rule_text(rule)
    array, per_page, pages, channels, colours, has_alpha, bits, shape = \
        _picture(image)
    mask, value, report = _gridmere.decide(
        array, per_page, pages, channels, colours, has_alpha, bits, text,
        light, transparent, [255, 255, 255], shape)
    _warnings(report, False, "is the threshold or the foreground side right?")
    return mask, value


def _colour_bytes(background: str):
    _gridmere.check_colour(background)
    digits = background[1:]
    if len(digits) == 3:
        digits = "".join(c * 2 for c in digits)
    return [int(digits[k:k + 2], 16) for k in (0, 2, 4)]


def read_mask(path: Union[str, bytes, os.PathLike],
              background: str = "#ffffff",
              edge: bool = False,
              threshold: object = None,
              foreground: str = "dark",
              alpha: bool = False,
              stack: bool = False) -> np.ndarray:
    """The foreground of the picture at ``path``: of a PNG exactly as
    gridmere sees it, or of any picture by gridmere-count's rules.

    Every pixel whose colour is not exactly ``background`` (``#rgb`` or
    ``#rrggbb``, as gridmere's ``--mask-colour``; white by default) is
    foreground; with ``edge=True`` the foreground is cut down to its
    outline, as ``gridmere --edge`` does. For a PNG without the options
    below, transparency and gamma are ignored and 16-bit samples keep their
    high byte, as in gridmere.

    ``threshold`` (a number, ``"otsu"`` or ``"percentile:P"``),
    ``foreground`` (``"dark"`` or ``"light"``), ``alpha`` and ``stack`` are
    gridmere-count's ``-t``, ``--foreground``, ``-a`` and ``--stack``: the
    picture is read by ``read_image`` and its mask made as ``threshold``
    makes it (or by the exact colour when ``threshold`` is None). TIFF,
    JPEG and PNM files are always read that way. The warnings of
    gridmere-count come as ``GridmereWarning``.

    Returns a new bool array of shape (height, width), or (pages, height,
    width) with ``stack=True``, True for foreground.

    Raises ``ValueError`` for a bad colour, rule or side, or a file that
    cannot be read as a picture (a PNG read as gridmere reads it has
    libpng print its reason on standard error, as it does for gridmere),
    ``OSError`` (``FileNotFoundError``, ``PermissionError``,
    ``IsADirectoryError``) when the file cannot be opened, and
    ``MemoryError`` when the picture's memory cannot be had.
    """
    name = os.fsencode(path)
    if not isinstance(background, str):
        raise TypeError(
            f"background must be a str such as '#ffffff', not "
            f"{type(background).__name__}")
    edge = _flag(edge, "edge")
    light = _side(foreground)
    transparent = _flag(alpha, "alpha")
    stack = _flag(stack, "stack")
    _gridmere.check_colour(background)
    start = _open_check(name)
    samples_rule = threshold is not None or light or transparent or stack
    if samples_rule or not (start.startswith(_PNG_SIGNATURE) or
                            _not_a_picture(start)):
        text = "" if threshold is None else _rule_text(threshold)
        samples, facts = _gridmere.read_samples(name, stack)
        if not stack:
            _pages_warning(name, facts["pages"])
        array, per_page, pages, channels, _, _, _, shape = _picture(samples)
        mask, _, report = _gridmere.decide(
            array, per_page, pages, channels, facts["colours"],
            facts["alpha"], facts["bits"], text, light, transparent,
            _colour_bytes(background), shape)
        _warnings(report, threshold is None,
                  "is the background colour, the threshold or the "
                  "foreground side right?")
        return _outline(mask) if edge else mask
    mask = _gridmere.read_mask(name, background, edge)
    if mask is None:
        raise ValueError(f"couldn't read {os.fsdecode(name)!r} as a PNG")
    return mask


def _not_a_picture(start: bytes) -> bool:
    """Whether a file beginning so is of no kind read_image reads (TIFF,
    JPEG, PNM): such a file is left to gridmere's PNG reader, which
    refuses it as it always has."""
    return not (start[:4] in (b"II*\x00", b"MM\x00*", b"II+\x00", b"MM\x00+")
                or start[:3] == b"\xff\xd8\xff"
                or (len(start) >= 3 and start[:1] == b"P" and
                    start[1:2] in b"123456" and start[1:2] != b"" and
                    start[2:3] in b" \t\n\r#"))


def counts(mask: object, edge: bool = False) -> np.ndarray:
    """The number of occupied boxes of every level, level 0 first.

    ``mask`` is a 2-D (height, width) or 3-D (depth, height, width) array
    of booleans or integers, nonzero for foreground. It is padded with
    background to a square or cube of side 2**k, the smallest power of two
    not below its largest extent, at its origin corner; level n counts the
    boxes of side 2**n that hold foreground, n = 0 .. k. For a 2-D mask
    from ``read_mask`` these are exactly the counts ``gridmere -v`` prints.
    With ``edge=True`` the foreground is first cut down to its outline: in
    2-D as ``gridmere --edge`` does (the foreground pixels with a
    background side neighbour inside the picture), in 3-D the foreground
    cells with a background neighbour among the 6 sharing a face.

    Returns a new 1-D int64 array of k + 1 counts.

    Raises ``TypeError`` for a mask that is not of booleans or integers,
    ``ValueError`` for one that is not 2-D or 3-D or is empty, and
    ``MemoryError`` when the working block (an eighth of the mask's
    elements, a quarter for a picture) cannot be had.
    """
    return _gridmere.counts(_edged(mask, edge))


def dimension(mask: object, start: int = _DEFAULT_START,
              end: int = _DEFAULT_END, edge: bool = False) -> float:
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
    ``edge`` is as for ``counts``.
    """
    start = _integer(start, "start")
    end = _integer(end, "end")
    array = _edged(mask, edge)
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
                threads: Optional[int] = None,
                edge: bool = False) -> Dict[str, np.ndarray]:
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
    threads the counts take (by default one per processor, as
    gridmere-count; pass 1 inside a pool of threads); a volume's
    lacunarity is computed on one. The results never depend on it.
    ``edge`` is as for ``counts``.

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
    array = _edged(mask, edge)
    layout = _grid_layout(grid)
    with_lacunarity = _flag(lacunarity, "lacunarity")
    workers = 0 if threads is None else _gridmere.thread_count(
        _integer(threads, "threads"))
    side_list = _sides_of(sides, max(array.shape))
    return _gridmere.grid_counts(array, side_list, layout, with_lacunarity,
                                 workers)


def _pair(value: object, name: str) -> tuple:
    """value as (rows, columns), two integers."""
    if isinstance(value, (str, bytes)) or not isinstance(
            value, (Sequence, np.ndarray)) or len(value) != 2:
        raise TypeError(f"{name} must be (rows, columns)")
    return tuple(_integer(v, name) for v in value)


def partial_counts(tile: object,
                   origin: Sequence[int],
                   shape: Sequence[int],
                   sides: Union[None, str, Sequence[int]] = None,
                   grid: str = "all",
                   lacunarity: bool = False,
                   size: Optional[Sequence[int]] = None,
                   positions: int = 1024,
                   threads: Optional[int] = None,
                   masses: bool = False,
                   weights: Optional[str] = None) -> bytes:
    """The partial counts of one tile of a 2-D picture, as bytes that
    ``merge`` adds up with the other tiles' into the picture's table.

    ``origin`` is the tile's first (row, column) in the whole picture and
    ``shape`` the whole picture's (rows, columns). The tile owns the boxes
    whose top-left corner, cut to the picture, it holds; a box reaches up
    to ``max(sides) - 1`` pixels past it, so ``tile`` holds the tile's own
    ``size`` (rows, columns) and that halo of pixels below and right of
    it, cut to the picture. ``size`` defaults to ``tile.shape``: a tile
    without halo, which only a tile at the picture's right and bottom edge
    (or sides of 1) can be. ``sides`` default to the powers of two up to
    the picture's padded side, as ``grid_counts`` of the whole picture;
    ``grid`` is ``"all"``, ``"corner"`` or ``"lattice:K"``. A side keeps at
    most ``positions`` grid positions along each axis (``positions**2``
    counts): one that would take more takes ``lattice:positions``, and
    ``merge`` names it in ``"bounded"``. The bytes are the file form that
    ``gridmere-count --partial`` writes.

    With ``masses=True`` the partial also holds the box-mass histograms of
    the corner grid's boxes the tile owns, every nonzero element weighing
    1, or with ``weights="grey"`` its own value, as ``spectrum`` weighs
    them: ``merge(parts, spectrum=True)`` gives the whole picture's
    spectrum from them. With ``grid="corner"`` they are the partials
    ``gridmere-mass --partial`` writes.

    Raises ``ValueError`` when the tile lies outside the picture, when
    ``tile`` is not the tile with its halo, and for the refusals of
    ``grid_counts`` (and of ``spectrum`` for the masses).
    """
    weighed = _masses(tile, weights) if _flag(masses, "masses") else None
    # Masses of any value: the foreground counted is where they are nonzero.
    array = _mask_bytes(tile if weighed is None else weighed != 0)
    rows, columns = _pair(shape, "shape")
    y, x = _pair(origin, "origin")
    own = array.shape if size is None else _pair(size, "size")
    layout = _grid_layout(grid)
    workers = 0 if threads is None else _gridmere.thread_count(
        _integer(threads, "threads"))
    side_list = _sides_of(sides, max(rows, columns))
    return _gridmere.partial_counts(
        array, [rows, columns, y, x, own[0], own[1]], side_list, layout,
        _flag(lacunarity, "lacunarity"), _integer(positions, "positions"),
        workers, weighed, weights or "binary")


def merge(partials: Sequence[bytes],
          partial: bool = False,
          spectrum: bool = False,
          q: object = None) -> Union[Dict[str, np.ndarray], bytes]:
    """The table of the whole picture from the partial counts of its tiles
    (``partial_counts``, or files of ``gridmere-count --partial``): the same
    dict, to the last bit, as ``grid_counts`` of the whole picture, and
    ``"bounded"``, the sides that took ``lattice:positions`` (empty when
    none did). With ``partial=True``, the partial of the tiles' union as
    one tile instead (``gridmere-count --merge -p``), for tiles that make a
    rectangle, such as a row of them: partials merged a few at a time.
    Raises ``ValueError`` naming the partial (by its place in the list) for
    partials of another picture, other sides or grid, overlapping tiles,
    and for tiles missing (or, with ``partial``, not a rectangle).

    With ``spectrum=True``, of partials with histograms
    (``partial_counts(..., masses=True)``, or files of ``gridmere-mass
    --partial``), the whole picture's spectrum at ``q`` instead: the dict
    ``spectrum`` gives of the whole picture, to the last bit. Partials
    with histograms of other weights, or none, are refused.
    """
    parts = [bytes(p) for p in partials]
    as_partial = _flag(partial, "partial")
    if _flag(spectrum, "spectrum"):
        if as_partial:
            raise ValueError("choose partial or spectrum, not both")
        return _gridmere.merge_spectrum(parts, _qs(q))
    if as_partial:
        return _gridmere.combine_partials(parts)
    return _gridmere.merge_partials(parts)


def _summable(partial):
    """A tile's partial (the bytes of partial_counts, without histograms)
    as the sums between workers carry it: its header lines, and for each
    side its line, its counts in the narrowest unsigned type that holds
    them, their largest possible value and its gliding sums. A tile's
    counts are small numbers: at the largest sides, a byte each instead
    of eight, so that a partial of 11 MB travels as one of 1.5 MB."""
    view = memoryview(partial)
    at = 0

    def line():
        nonlocal at
        end = partial.index(b"\n", at)
        text = partial[at:end]
        at = end + 1
        return text

    head = [line() for _ in range(7)]
    lacunarity = head[5] == b"lacunarity yes"
    sides = []
    for _ in range(int(head[6].split()[1])):
        text = line()
        fields = text.split()
        n = int(fields[5]) * int(fields[7])
        counts = np.frombuffer(partial, dtype="<i8", count=n, offset=at)
        at += 8 * n
        bound = int(counts.max())
        sums = (0, 0)
        if lacunarity:
            sums = (int.from_bytes(view[at:at + 16], "little"),
                    int.from_bytes(view[at + 16:at + 32], "little"))
            at += 32
        at += 1
        sides.append((text, counts.astype(np.min_scalar_type(bound)), bound,
                      *sums))
    return head, sides


def _summed(parts, keep_pages):
    """The sum of summable partials of tiles that do not overlap."""
    if keep_pages:
        _gridmere.keep_freed_pages()
    head, sides = parts[0]
    for _, more in parts[1:]:
        added = []
        for (text, counts, bound, m, m2), (_, other, most, n, n2) in zip(
                sides, more):
            added.append((text, np.add(counts, other,
                                       dtype=np.min_scalar_type(bound + most)),
                          bound + most, m + n, m2 + n2))
        sides = added
    return head, sides


def _whole_table(summed, rows, columns, keep_pages):
    """merge's dict of the sum of every tile's partial: written as the
    partial of the whole picture as one tile, which merges into the same
    table as the tiles' partials do."""
    if keep_pages:
        _gridmere.keep_freed_pages()
    head, sides = summed
    lacunarity = head[5] == b"lacunarity yes"
    tile = b"tile 0 0 %d %d" % (columns, rows)
    pieces = [b"\n".join([*head[:2], tile, *head[3:]]), b"\n"]
    for text, counts, _, m, m2 in sides:
        pieces += [text, b"\n", counts.astype("<i8")]
        if lacunarity:
            pieces += [m.to_bytes(16, "little"), m2.to_bytes(16, "little")]
        pieces.append(b"\n")
    pieces.append(b"end\n")
    return merge([b"".join(pieces)])


def _packed_part(chunk, rows, columns):
    """The part of a chunk another chunk's tile reads as its halo, checked
    as ``partial_counts`` checks a tile and its bits packed eight a byte:
    computed where the chunk lies, so that only the packed bits travel."""
    part = _mask_bytes(chunk[rows[0]:rows[1], columns[0]:columns[1]])
    return part.shape[1], np.packbits(part, axis=1)


def _dask_partial(own, parts, origin, shape, region_shape, sides, grid,
                  lacunarity, positions, keep_pages):
    """The partial of the tile that is chunk own, its region made of own and
    the packed parts of its neighbours, each at its (row, column) in it."""
    if keep_pages:
        _gridmere.keep_freed_pages()
    region = np.empty(region_shape, dtype=np.bool_)
    rows, columns = np.shape(own)
    region[:rows, :columns] = _mask_bytes(own)
    for (y, x), (width, packed) in parts:
        region[y:y + packed.shape[0], x:x + width] = np.unpackbits(
            packed, axis=1, count=width)
    return _summable(partial_counts(
        region, origin, shape, sides=sides, grid=grid, lacunarity=lacunarity,
        size=(rows, columns), positions=positions, threads=1))


def _starts(sizes):
    """The first index of each chunk along an axis, and the axis' end."""
    return [0, *np.cumsum(sizes).tolist()]


def dask_counts(array: object,
                sides: Union[None, str, Sequence[int]] = None,
                grid: str = "all",
                lacunarity: bool = False,
                positions: int = 1024,
                keep_pages: bool = True) -> Dict[str, np.ndarray]:
    """``grid_counts`` of a 2-D ``dask.array`` too large for one machine,
    chunk by chunk: every chunk is a tile, read with its halo of
    ``max(sides) - 1`` pixels from the chunks below and right of it, its
    partial counted where the chunk lies (a task of each chunk, on the
    workers of the dask.distributed client in use, else on dask's default
    scheduler), and the partials summed in pairs on the workers. Returns
    ``merge``'s dict: the table of the whole array, exactly. Only the
    partials (``positions`` squared counts a side at most, each in the
    narrowest integers that hold it) and the halos, cut where their chunks
    lie and sent as packed bits, travel between workers.

    With ``keep_pages`` (the default) the worker processes keep the pages
    of the blocks they free for the next ones, as gridmere's programs do,
    from the first task on: workers faulting in fresh pages for every
    partial, side by side, wait on each other in the kernel, and took three
    times as long. A worker then holds on to its largest use of memory;
    ``keep_pages=False`` leaves the workers' heaps as they were.
    """
    import dask
    import dask.array as da

    if not isinstance(array, da.Array):
        raise TypeError(
            f"array must be a dask.array.Array, not {type(array).__name__}")
    if array.ndim != 2:
        raise ValueError(f"array must be 2-D, not {array.ndim}-D")
    rows, columns = (int(n) for n in array.shape)
    side_list = _sides_of(sides, max(rows, columns))
    halo = int(side_list[-1]) - 1 if len(side_list) else 0
    keep = _flag(keep_pages, "keep_pages")
    ys, xs = _starts(array.chunks[0]), _starts(array.chunks[1])
    chunks = array.to_delayed()
    packed = dask.delayed(_packed_part, pure=True)
    tiles = []
    for i in range(len(ys) - 1):
        for j in range(len(xs) - 1):
            y_end = min(ys[i + 1] + halo, rows)
            x_end = min(xs[j + 1] + halo, columns)
            parts = []
            # The chunks the halo reaches: right, below and beyond.
            for k in range(i, len(ys) - 1):
                if ys[k] >= y_end:
                    break
                for m in range(j, len(xs) - 1):
                    if xs[m] >= x_end:
                        break
                    if (k, m) == (i, j):
                        continue
                    cut_rows = (0, min(ys[k + 1], y_end) - ys[k])
                    cut_columns = (0, min(xs[m + 1], x_end) - xs[m])
                    # Cut before any tile is counted, so that no worker
                    # waits for a halo behind its neighbour's tiles.
                    with dask.annotate(priority=1):
                        cut = packed(chunks[k, m], cut_rows, cut_columns)
                    parts.append(((ys[k] - ys[i], xs[m] - xs[j]), cut))
            tiles.append(dask.delayed(_dask_partial)(
                chunks[i, j], parts, (ys[i], xs[j]), (rows, columns),
                (y_end - ys[i], x_end - xs[j]), side_list, grid, lacunarity,
                positions, keep))
    # Summed in pairs where they lie, so that the sums run side by side
    # and one sum reaches the last step.
    while len(tiles) > 1:
        tiles = [dask.delayed(_summed)(tiles[k:k + 2], keep)
                 if k + 1 < len(tiles) else tiles[k]
                 for k in range(0, len(tiles), 2)]
    return dask.delayed(_whole_table)(tiles[0], rows, columns, keep).compute()


def _label_values(labels: np.ndarray) -> np.ndarray:
    """An integer label array as the core reads it: unsigned, 1, 2 or 4
    bytes an element, C-contiguous; converted once when it is not."""
    if labels.dtype.kind == "u" and labels.dtype.itemsize in (1, 2, 4):
        return np.ascontiguousarray(labels)
    low, high = (int(labels.min()), int(labels.max()))
    if low < 0:
        raise ValueError(f"labels must not be negative, not {low}")
    if high > 2**32 - 1:
        raise ValueError(f"labels must be below 2**32, not {high}")
    kind = np.uint8 if high < 2**8 else np.uint16 if high < 2**16 else np.uint32
    return np.ascontiguousarray(labels, dtype=kind)


def object_counts(labels_or_mask: object,
                  connectivity: Optional[int] = None,
                  sides: Union[None, str, Sequence[int]] = None,
                  grid: str = "all",
                  threads: Optional[int] = None) -> Dict[str, np.ndarray]:
    """The counts of every object, each exactly as the array of the same
    shape holding that object alone would give: ``gridmere-count --objects
    --long`` in 2-D, and the same in 3-D.

    A bool array is a mask whose connected components are the objects,
    joined by ``connectivity`` neighbours: 4 or 8 in 2-D, 6, 18 or 26 in
    3-D, by default the fullest (8 or 26), as scikit-image's ``label``
    joins them; components are labelled 1, 2, ... in the order of their
    first element in C order. An integer array is a label array: its
    distinct nonzero values, ascending, are the objects, whether or not
    their elements touch (0 is background; values from 0 to 2**32 - 1), and
    ``connectivity`` does not apply. ``sides``, ``grid`` and ``threads`` are
    as for ``grid_counts``; the sides default to the powers of two up to the
    array's largest extent, rounded up to one. Objects that touch are
    counted apart, and with ``"all"`` and ``"shape"`` an object's counts do
    not depend on where it lies.

    Returns a dict: ``label`` (uint64), ``pixels`` (int64), ``first`` and
    ``last`` (the bounding box, both ends included) and ``centroid`` (the
    mean index), each (objects, ndim) in the array's axis order; ``side``
    (int64, ascending), and ``count`` (int64), then ``mean`` and ``sd``
    (float64) for ``"all"`` and ``"lattice:K"``, each (objects, sides).
    ``fit({"side": r["side"], "count": r["count"][i]})`` fits object i as
    gridmere-count fits it.

    The objects' elements are read back from the array itself, over each
    object's bounding box, so beyond the array and the result a call holds
    a few words an object. A long call looks for signals between rows
    while it finds the objects and between sides and objects while it
    counts them, so Ctrl-C ends it within moments with
    ``KeyboardInterrupt`` (or whatever a signal's handler raises).

    Raises ``TypeError`` for an array of neither booleans nor integers, and
    ``ValueError`` for a bad connectivity, negative labels, or as
    ``grid_counts`` does.
    """
    array = np.asarray(labels_or_mask)
    kind = array.dtype.kind
    if kind not in "biu":
        raise TypeError(
            f"labels_or_mask must be an array of booleans or integers, not "
            f"{array.dtype}")
    if array.ndim not in (2, 3):
        raise ValueError(
            f"labels_or_mask must be 2-D or 3-D, not {array.ndim}-D")
    if array.size == 0:
        raise ValueError(f"labels_or_mask is empty: shape {array.shape}")
    layout = _grid_layout(grid)
    workers = 0 if threads is None else _gridmere.thread_count(
        _integer(threads, "threads"))
    side_list = _sides_of(sides, max(array.shape))
    if kind == "b":
        wanted = 0 if connectivity is None else _integer(
            connectivity, "connectivity")
        if connectivity is not None and wanted == 0:
            wanted = -1  # 0 is no connectivity a caller can name
        return _gridmere.object_counts(np.ascontiguousarray(array), 0, wanted,
                                       side_list, layout, workers)
    if connectivity is not None:
        raise ValueError("connectivity does not apply to labels")
    values = _label_values(array)
    return _gridmere.object_counts(values, values.dtype.itemsize, 0,
                                   side_list, layout, workers)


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
    0. ``local_slopes`` are the local dimensions from each row of the
    table to the next, minus the slope of log2 count against log2 side
    between them, as gridmere-fit's "local slope" column prints them
    (positive where counts fall, one sign with the dimension). ``start`` and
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
    mapping with ``side`` and ``count`` (what ``grid_counts`` returns, or a
    pandas DataFrame with those columns;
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
    # A mapping, or anything keyed by its columns (a pandas DataFrame).
    if isinstance(table_or_counts, Mapping) or callable(
            getattr(table_or_counts, "keys", None)):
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


# ---------------------------------------------------------------------------
# Grey pictures as surfaces: differential box counting and the variogram.

_SAMPLE_TYPES = (np.uint8, np.uint16, np.uint32, np.float32, np.float64)


def _grey(array: object) -> np.ndarray:
    """array as the 2-D C-contiguous samples the surface measures read:
    uint8, uint16, uint32, float32 or float64 as they are (copied only to
    make them contiguous); bool as uint8; other types refused."""
    a = np.asarray(array)
    if a.dtype == np.bool_:
        a = a.astype(np.uint8)
    if a.dtype.type not in _SAMPLE_TYPES:
        raise TypeError(
            f"array must hold uint8, uint16, uint32, float32 or float64 "
            f"samples, not {a.dtype}")
    if a.ndim != 2:
        raise ValueError(f"array must be 2-D, not {a.ndim}-D")
    return np.ascontiguousarray(a)


def surface_counts(array: object,
                   method: str = "dbc",
                   levels: Union[None, str, float] = None,
                   sides: Union[None, str, Sequence[int]] = None,
                   grid: str = "all",
                   threads: Optional[int] = None) -> Dict[str, np.ndarray]:
    """The table ``gridmere-count --surface`` prints: a grey picture read
    as a surface z(x, y), counted by differential box counting.

    ``array`` is 2-D (height, width) of uint8, uint16, uint32, float32 or
    float64 samples. With G grey levels and M the larger extent, a box of
    side s holding the samples min to max is cut into boxes of height
    h = s*G/M and needs n = floor(max/h) - floor(min/h) + 1 of them
    (``method="dbc"``) or n = ceil((max - min + 1)/h) (``"sdbc"``); a
    grid's count is the sum of n over its boxes, cut where the array ends.
    Integer quotients are exact (floor(z*M/(s*G)) in integers); float
    samples are divided in long double.

    ``levels`` is G: by default the range of the integer type (256, 65536,
    2**32) with the samples read from 0; ``"auto"`` for max - min + 1, the
    samples read from their least; or a number above 0 (a whole number up
    to 2**32 for integer samples). Float samples need a number. ``sides``
    and ``grid`` as for ``grid_counts``, except that the sides by default
    are 2, 4, ... up to the power of two not less than the larger extent;
    ``"shape"`` is ``"corner"``. The results never depend on ``threads``.

    Returns a dict of 1-D arrays: ``side`` and ``count`` (int64), then
    ``mean`` and ``sd`` for ``all`` and ``lattice:K``; |slope| of log count
    against log side (``fit``) is the surface's dimension.

    Raises ``ValueError`` with gridmere-count's messages for a bad method,
    levels, sides or grid, and for samples that are not finite.
    """
    a = _grey(array)
    if not isinstance(method, str):
        raise TypeError(f"method must be 'dbc' or 'sdbc', not "
                        f"{type(method).__name__}")
    if levels is not None and not isinstance(levels, str):
        if isinstance(levels, bool) or not isinstance(
                levels, (int, float, np.integer, np.floating)):
            raise TypeError(f"levels must be None, 'auto' or a number, not "
                            f"{type(levels).__name__}")
        levels = float(levels)
    layout = _grid_layout(grid)
    workers = _threads(threads)
    extent = max(a.shape)
    side_list = (_gridmere.surface_sides(extent) if sides is None else
                 _gridmere.sides(_sides_text(sides), extent))
    return _gridmere.surface_counts(a, method, levels, side_list, layout,
                                    workers)


def variogram(array: object,
              p: int = 2,
              lags: Union[None, str, Sequence[int]] = None,
              threads: Optional[int] = None) -> Dict[str, np.ndarray]:
    """The variogram (``p=2``) or madogram (``p=1``) of a grey picture: at
    each lag h, the mean of |z(x + h) - z(x)|**p over every two pixels h
    apart along a row or a column (H*(W - h) + W*(H - h) pairs).

    ``array`` as for ``surface_counts``. ``lags`` by default are 1, 2,
    4, ... while 2*h does not pass the larger extent; otherwise distinct
    positive integers, or a str as ``--sides`` takes (``"geometric:1.5"``),
    ascending in the result. Integer samples are summed exactly; the mean
    is one division. On a surface of dimension D the variation grows as
    h**(p*(3 - D)), so D = 3 - slope/p of log variation against log lag.

    Returns a dict of 1-D arrays: ``lag`` (int64) and ``variation``
    (float64, NaN at a lag with no pairs).
    """
    a = _grey(array)
    power = _integer(p, "p")
    workers = _threads(threads)
    extent = max(a.shape)
    lag_list = (_gridmere.variogram_lags(extent) if lags is None else
                _gridmere.sides(_sides_text(lags), extent))
    return _gridmere.variation(a, lag_list, power, workers)


# The columns of gridmere-count --csv, the keys of measure's rows.
CSV_FIELDS = tuple(_gridmere.row_header().rstrip("\n").split(","))


def _item(item: object, index: int):
    """An item of measure as the core takes it: (file field, path bytes) or
    (file field, mask)."""
    if isinstance(item, (str, bytes, os.PathLike)):
        return (os.fsdecode(item), os.fsencode(item))
    mask = _mask_bytes(item)
    if mask.ndim != 2:
        raise ValueError(f"item {index} must be a path or a 2-D mask, "
                         f"not {mask.ndim}-D")
    return (f"<array {index}>", mask)


def measure(items: Sequence[object],
            background: str = "#ffffff",
            edge: bool = False,
            sides: Union[None, str, Sequence[int]] = None,
            grid: str = "all",
            start: Optional[int] = None,
            end: Optional[int] = None,
            auto: Optional[bool] = None,
            min_side: Optional[int] = None,
            max_side: Optional[int] = None,
            threads: Optional[int] = None,
            errors: str = "row",
            as_frame: bool = False,
            threshold: object = None,
            foreground: str = "dark",
            alpha: bool = False,
            stack: bool = False,
            objects: bool = False,
            labels: bool = False,
            connectivity: Optional[int] = None,
            surface: Optional[str] = None,
            levels: Union[None, str, float] = None):
    """A batch measured as ``gridmere-count --csv`` measures it: one row per
    item, in order, with the fields of its CSV (``CSV_FIELDS``); with
    ``objects=True`` one row per item and object, as
    ``gridmere-count --objects --csv`` prints them.

    ``items`` are paths of PNG files (str, bytes or os.PathLike), read as
    gridmere reads them against ``background`` (and outlined with
    ``edge=True``), or 2-D masks (nonzero is foreground), whose ``file``
    field is ``"<array K>"``, K their place in ``items``. ``sides`` and
    ``grid`` are gridmere-count's ``-s`` and ``-g``; ``start``, ``end``,
    ``auto``, ``min_side`` and ``max_side`` its fit's ``-r``, ``-R``,
    ``--auto``, ``--min-side`` and ``--max-side``; with none of them, the
    fit is ``--auto --min-side 4``, as there. ``threshold`` (a number,
    ``"otsu"`` or ``"percentile:P"``), ``foreground`` (``"dark"`` or
    ``"light"``), ``alpha`` and ``stack`` are its ``-t``,
    ``--foreground``, ``-a`` and ``--stack``: every path is then read by
    its samples and each picture's foreground decided by the rule, its
    ``rule`` and ``threshold`` fields saying which and the T it found
    there; they apply to paths, and an array among the items is refused
    with them. ``surface`` (``"dbc"`` or ``"sdbc"``) and ``levels`` are
    its ``--surface`` and ``--levels``: each path's grey is counted as a
    surface (``surface_counts``), its row the fit of those counts, with
    ``rule`` the method, ``threshold`` the G used, and no foreground
    (``foreground_pixels`` and ``foreground_share`` None). ``threads`` pictures are
    measured side by side (by default one per processor), with the GIL
    released; the rows do not depend on it.

    A row is a dict keyed by ``CSV_FIELDS``: numbers as int or float,
    ``standard_error``, ``low_95`` and ``high_95`` None for a fit of two
    sides. An item that cannot be read or fitted has a row with its
    ``file`` and ``error`` (the message gridmere-count prints for it) and
    None elsewhere, unless ``errors="raise"``: then the first such error
    raises ``ValueError``. With ``as_frame=True`` the rows come as a
    pandas DataFrame (python3-pandas), one column per field.

    With ``objects=True`` (or ``labels=True``, gridmere-count's
    ``--labels``: a path's values are the objects) each item's objects are
    found (the components of the foreground under ``connectivity``, its
    ``--connectivity``, by default the fullest) and each object has a row
    keyed by the columns of ``gridmere-count --objects`` (``picture``,
    ``label``, ``pixels``, the box, the centroid, the fit, ``warning``,
    ``error``; the ``z`` columns with ``stack=True``), numbers as int or
    float, None where the CSV's field is empty; the fit without a range
    named is gridmere-fit's default, as there. An item that fails has one row, its ``picture`` and ``error``.
    """
    if isinstance(items, (str, bytes, os.PathLike)):
        raise TypeError("items must be a sequence of paths or arrays, "
                        "not one path")
    if errors not in ("row", "raise"):
        raise ValueError(f"errors must be 'row' or 'raise', not {errors!r}")
    if not isinstance(background, str):
        raise TypeError(
            f"background must be a str such as '#ffffff', not "
            f"{type(background).__name__}")
    as_frame = _flag(as_frame, "as_frame")
    named = any(v is not None for v in (start, end, auto, min_side, max_side))
    automatic = False if auto is None else _flag(auto, "auto")
    start = _DEFAULT_START if start is None else _integer(start, "start")
    end = _DEFAULT_END if end is None else _integer(end, "end")
    workers = 0 if threads is None else _gridmere.thread_count(
        _integer(threads, "threads"))
    light = _side(foreground)
    alpha = _flag(alpha, "alpha")
    stack = _flag(stack, "stack")
    rule = None if threshold is None else _rule_text(threshold)
    listed = [_item(item, k) for k, item in enumerate(items)]
    labels = _flag(labels, "labels")
    objects = _flag(objects, "objects") or labels
    if surface is not None:
        if not isinstance(surface, str):
            raise TypeError(f"surface must be 'dbc' or 'sdbc', not "
                            f"{type(surface).__name__}")
        if rule is not None or light or alpha or stack or objects:
            raise ValueError("surface takes no threshold, foreground, alpha, "
                             "stack or objects")
        if _flag(edge, "edge"):
            raise ValueError("surface takes no edge")
    if levels is not None:
        if surface is None:
            raise ValueError("levels needs surface")
        if not isinstance(levels, str):
            if isinstance(levels, bool) or not isinstance(
                    levels, (int, float, np.integer, np.floating)):
                raise TypeError(f"levels must be None, 'auto' or a number, "
                                f"not {type(levels).__name__}")
            levels = float(levels)
    if (rule is not None or light or alpha or stack or labels or
            surface is not None):
        for k, (_, item) in enumerate(listed):
            if not isinstance(item, bytes):
                raise ValueError(
                    f"item {k} is a mask: threshold, foreground, alpha, "
                    f"stack, labels and surface apply to the paths of "
                    f"pictures")
    if connectivity is not None and not objects:
        raise ValueError("connectivity needs objects=True")
    if objects:
        rows = _gridmere.measure_objects(
            listed, background,
            _flag(edge, "edge"), None if sides is None else _sides_text(sides),
            _grid_layout(grid), start, end, automatic,
            _side_limit(min_side, "min_side"),
            _side_limit(max_side, "max_side"), named, workers, rule, light,
            alpha, stack, labels,
            0 if connectivity is None else _integer(connectivity,
                                                    "connectivity"))
        columns = list(rows[0]) if rows else []
    else:
        columns = list(CSV_FIELDS)
        rows = _measure_rows(listed, background, edge, sides, grid, start,
                             end, automatic, min_side, max_side, named,
                             workers, rule, light, alpha, stack, surface,
                             levels)
    if errors == "raise":
        for row in rows:
            if row["error"]:
                raise ValueError(row["error"])
    if as_frame:
        import pandas
        return pandas.DataFrame(rows, columns=columns)
    return rows


def _measure_rows(listed, background, edge, sides, grid, start, end,
                  automatic, min_side, max_side, named, workers, rule, light,
                  alpha, stack, surface, levels):
    return _gridmere.measure(
        listed, background,
        _flag(edge, "edge"), None if sides is None else _sides_text(sides),
        _grid_layout(grid), start, end, automatic,
        _side_limit(min_side, "min_side"), _side_limit(max_side, "max_side"),
        named, workers, rule, light, alpha, stack, surface, levels)


def _field_text(value: object) -> str:
    if value is None:
        return ""
    if isinstance(value, float):
        return _gridmere.number_text(value)
    if isinstance(value, str):
        return _gridmere.csv_field(value)
    return str(value)


def csv_text(rows: Sequence[Mapping[str, object]], header: bool = True) -> str:
    """The rows of ``measure`` as ``gridmere-count --csv`` prints them,
    byte for byte: the header line (unless ``header=False``), then a line
    per row; rows of objects as ``gridmere-count --objects --csv`` prints
    them, under the columns of the first."""
    rows = list(rows)
    if rows and "label" in rows[0]:
        # Rows of objects: their own columns, in the order measure gives.
        columns = list(rows[0])
        lines = [",".join(columns) + "\n"] if _flag(header, "header") else []
        lines += [",".join(_field_text(row[c]) for c in columns) + "\n"
                  for row in rows]
        return "".join(lines)
    lines = [_gridmere.row_header()] if _flag(header, "header") else []
    lines += [_gridmere.row_line(dict(row)) for row in rows]
    return "".join(lines)
