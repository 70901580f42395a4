"""The module against the programs: the same pictures give the same numbers
as gridmere and gridmere-fit print, to the last digit."""

import numpy as np
import pytest

import gridmere
from conftest import (EXAMPLE_IDS, EXAMPLES, PNG_SUITE, assert_refused_alike,
                      level_table, printed, run)


def table_of(output):
    """The counts of a gridmere -v table."""
    rows = [line.split() for line in output.splitlines()]
    assert [int(r[0]) for r in rows] == list(range(len(rows)))
    return [int(r[1]) for r in rows]


@pytest.mark.parametrize("edge", [False, True], ids=["mask", "edge"])
@pytest.mark.parametrize("path", EXAMPLES, ids=EXAMPLE_IDS)
def test_counts_equal_gridmere_verbose(gridmere_program, path, edge):
    words = ["-e"] if edge else []
    status, out, err = run(gridmere_program, *words, "-v", "-i", path)
    assert (status, err) == (0, "")
    counts = gridmere.counts(gridmere.read_mask(path, edge=edge))
    assert counts.dtype == np.int64
    assert counts.tolist() == table_of(out)


# Every file of the PNG suite: every colour type, bit depth, interlacing
# and transparency gridmere reads, and the damaged files it refuses.
@pytest.mark.parametrize("path", PNG_SUITE, ids=[p.stem for p in PNG_SUITE])
def test_png_suite_reads_as_gridmere_reads(gridmere_program, path):
    status, out, _ = run(gridmere_program, "-v", "-m", "#808080", "-i", path)
    if status != 0:
        with pytest.raises(ValueError, match="as a PNG"):
            gridmere.read_mask(path, background="#808080")
        return
    mask = gridmere.read_mask(path, background="#808080")
    assert gridmere.counts(mask).tolist() == table_of(out)
    # The array holds the decoder's own bytes: a plain bool array the
    # caller may write, which keeps them alive on its own.
    assert mask.dtype == np.bool_ and mask.ndim == 2
    assert mask.flags.c_contiguous and mask.flags.writeable
    copy = mask.copy()
    view = mask[:, ::-1]
    del mask
    assert np.array_equal(view[:, ::-1], copy)


RADII = [(1, 3), (0, 6), (2, 5), (0, 1), (3, 9)]


@pytest.mark.parametrize("start,end", RADII, ids=[f"r{s}-R{e}" for s, e in RADII])
@pytest.mark.parametrize("path", EXAMPLES, ids=EXAMPLE_IDS)
def test_dimension_prints_as_gridmere(gridmere_program, path, start, end):
    status, out, err = run(gridmere_program, "-r", start, "-R", end, "-i", path)
    assert (status, err) == (0, "")
    d = gridmere.dimension(gridmere.read_mask(path), start, end)
    assert printed(d) + "\n" == out


def test_dimension_refuses_radii_with_gridmeres_message(gridmere_program):
    path = EXAMPLES[0]
    assert_refused_alike(gridmere_program, ["-r", 4, "-R", 40, "-i", path],
                         lambda: gridmere.dimension(gridmere.read_mask(path), 4, 40))


# The filled square has no background, so its outline is empty.
def test_empty_outline_is_nan_as_gridmere_prints(gridmere_program):
    path = [p for p in EXAMPLES if p.stem == "filled-square"][0]
    status, out, _ = run(gridmere_program, "-e", "-i", path)
    assert (status, out) == (0, "nan\n")
    mask = gridmere.read_mask(path, edge=True)
    assert not mask.any()
    assert printed(gridmere.dimension(mask)) == "nan"


def report_fields(report):
    """The statistics of a gridmere-fit report, as printed, and its column
    of local slopes."""
    lines = report.splitlines()
    stats = {}
    slopes = []
    for line in lines:
        words = line.split()
        if line.startswith("fit over levels"):
            stats["start"], stats["end"] = int(words[3]), int(words[5])
        elif line.startswith("  ") and words[0] in ("dimension", "intercept"):
            stats[words[0]] = words[1]
        elif line.startswith("  r^2"):
            stats["r_squared"] = words[1]
        elif line.startswith("  standard error"):
            stats["standard_error"] = words[2]
        elif line.startswith("  95% interval"):
            stats["low"] = words[2]
            stats["high"] = words[4] if words[2] != "none:" else "none:"
            if words[2] != "none:":
                stats["t"] = words[6].rstrip(",")
        elif words and words[0].isdigit() and len(words) >= 5:
            slopes.append(words[4])
    return stats, slopes


FITS = [["-r", 1, "-R", 3], ["-r", 0, "-R", 6], ["-r", 2, "-R", 3], ["--auto"]]


@pytest.mark.parametrize("words", FITS, ids=["default", "r0-R6", "two-points", "auto"])
@pytest.mark.parametrize("path", EXAMPLES, ids=EXAMPLE_IDS)
def test_fit_equals_gridmere_fit(fit_program, path, words):
    counts = gridmere.counts(gridmere.read_mask(path))
    status, out, err = run(fit_program, *words, stdin=level_table(counts))
    assert status == 0
    # What the report's fit rests on is said on standard error, if at all.
    for line in err.splitlines():
        assert line.startswith(fit_program + ": warning: standard input: "), line
    expected, slopes = report_fields(out)
    if words == ["--auto"]:
        result = gridmere.fit(counts, auto=True)
    else:
        result = gridmere.fit(counts, start=words[1], end=words[3])
    assert (result.start, result.end) == (expected["start"], expected["end"])
    assert result.points == result.end - result.start + 1
    for name in ("dimension", "intercept", "r_squared"):
        assert printed(getattr(result, name)) == expected[name], name
    if expected["standard_error"] == "none:":
        assert np.isnan([result.standard_error, result.low, result.high,
                         result.t]).all()
    else:
        for name in ("standard_error", "low", "high", "t"):
            assert printed(getattr(result, name)) == expected[name], name
    assert [printed(s) for s in result.local_slopes] == slopes[:-1]
    assert slopes[-1] == "-"


def test_fit_csv_row_equals_gridmere_fit(fit_program):
    for path in EXAMPLES:
        counts = gridmere.counts(gridmere.read_mask(path))
        status, out, _ = run(fit_program, "--csv", "--no-header", "-r", 0,
                             "-R", 5, stdin=level_table(counts))
        assert status == 0
        r = gridmere.fit(counts, start=0, end=5)
        fields = [printed(v) for v in
                  (r.dimension, r.r_squared, r.standard_error, r.low, r.high)]
        # The fit's fields; the warning and error fields are gridmere-fit's.
        assert out.split(",")[:8] == ["standard input", "0", "5"] + fields
        assert out.endswith(",\n")


def test_fit_refuses_radii_with_gridmere_fits_message(fit_program):
    assert_refused_alike(fit_program, ["-r", 2, "-R", 5],
                         lambda: gridmere.fit([4, 2, 1], start=2, end=5),
                         prefix="standard input: ", stdin=level_table([4, 2, 1]))
