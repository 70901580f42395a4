"""The README's worked example prints what the README shows."""

import contextlib
import io
import os
import re
import subprocess

from conftest import SOURCE_DIR


def test_worked_example_prints_what_the_readme_shows():
    readme = (SOURCE_DIR / "README.md").read_text(encoding="utf-8")
    section = readme.split("## The Python module", 1)[1]
    code, shown = re.search(r"```python\n(.*?)```\n\nprints\n\n```text\n(.*?)```",
                            section, re.S).groups()
    printed = io.StringIO()
    here = os.getcwd()
    os.chdir(SOURCE_DIR)
    try:
        with contextlib.redirect_stdout(printed):
            exec(compile(code, "README.md", "exec"), {})
    finally:
        os.chdir(here)
    assert printed.getvalue() == shown


def _own_pictures_section():
    readme = (SOURCE_DIR / "README.md").read_text(encoding="utf-8")
    return readme.split("## Measuring your own pictures", 1)[1].split("\n## ", 1)[0]


def test_measuring_your_own_pictures_shows_what_runs_print(tmp_path, count_program):
    section = _own_pictures_section()
    maker = re.search(r"```python\n(.*?)```", section, re.S).group(1)
    here = os.getcwd()
    os.chdir(tmp_path)
    try:
        exec(compile(maker, "README.md", "exec"), {})
        # The shell sessions: each "$ " line run by bash in the folder of
        # the pictures, with the built gridmere-count first on the PATH.
        sessions = re.findall(r"```console\n(.*?)```", section, re.S)
        assert len(sessions) == 3
        env = dict(os.environ, PATH=os.path.dirname(count_program) + ":" +
                   os.environ.get("PATH", ""))
        for session in sessions:
            for command, shown in re.findall(r"^\$ (.*)\n((?:[^$].*\n)*)",
                                             session, re.M):
                r = subprocess.run(["bash", "-c", command], env=env,
                                   capture_output=True, text=True, check=False)
                assert r.returncode == 0, command
                assert r.stdout == shown, command
        code, shown = re.search(
            r"```python\n(.*?)```\n\nprints\n\n```text\n(.*?)```",
            section.split("In Python", 1)[1], re.S).groups()
        printed = io.StringIO()
        with contextlib.redirect_stdout(printed):
            exec(compile(code, "README.md", "exec"), {})
        assert printed.getvalue() == shown
    finally:
        os.chdir(here)


def _blocks(section, language):
    return re.findall(r"```" + language + r"\n(.*?)```", section, re.S)


def _run_the_rules_recipe(folder, rules, env):
    """The recipe of the rules on the samples, on two micrographs, a stack
    and a texture: a row for each picture (and for each cell)."""
    import subprocess

    import numpy as np
    import pytest

    tifffile = pytest.importorskip("tifffile")
    Image = pytest.importorskip("PIL.Image")
    y, x = np.indices((40, 50))
    for name in ("micrographs", "stacks", "textures"):
        (folder / name).mkdir()
    for k in range(2):
        cells = ((x - 12 - k) ** 2 + (y - 10) ** 2 < 40) | \
            ((x - 35) ** 2 + (y - 28 + k) ** 2 < 60)
        tifffile.imwrite(folder / "micrographs" / f"m{k}.tif",
                         np.where(cells, 900, 40000 + 9 * x).astype(np.uint16))
    tifffile.imwrite(folder / "stacks" / "s.tif",
                     np.stack([np.where(x > 10 + 5 * k, 200, 20)
                               for k in range(3)]).astype(np.uint8),
                     photometric="minisblack")
    Image.fromarray(((x * 37 + y * y * 11) % 256).astype(np.uint8)).save(
        folder / "textures" / "t.png")
    r = subprocess.run(["sh", "-c", rules], cwd=folder, env=env,
                       capture_output=True, text=True)
    assert r.returncode == 0, r.stderr
    results = folder / "results"
    for name, rows in [("otsu.csv", 2), ("stacks.csv", 1),
                       ("surfaces.csv", 1), ("cells.csv", 4)]:
        text = (results / name).read_text(encoding="utf-8")
        assert text.count("\n") == rows + 1, name
        assert ",error\n" in text and text.endswith(",\n"), name


def test_batch_recipes_give_the_same_csv(tmp_path, count_program):
    """The recipes of the README's batch section, run as written in a
    folder of pictures with awkward names and one unreadable file: the
    command, the list, Python and dask give the same CSV."""
    import shutil
    import subprocess
    import sys

    from conftest import EXAMPLES

    readme = (SOURCE_DIR / "README.md").read_text(encoding="utf-8")
    section = readme.split("## Batches: many pictures in one run", 1)[1]
    section = section.split("\n## ", 1)[0]
    shell, rules, loop = _blocks(section, "sh")
    plain, dask = _blocks(section, "python")
    pictures = tmp_path / "pictures"
    pictures.mkdir()
    for name, example in zip(["a b.png", "c,d.png", 'say "hi".png',
                              "é ü 日本.png"], EXAMPLES):
        shutil.copy(example, pictures / name)
    (pictures / "broken 'x'.png").write_bytes(b"not a picture")
    bin_dir = tmp_path / "bin"
    bin_dir.mkdir()
    (bin_dir / "gridmere-count").symlink_to(count_program)
    # One order of names for the shell's glob, sort and Python's sorted.
    env = dict(os.environ, PATH=f"{bin_dir}:{os.environ['PATH']}", LC_ALL="C")
    r = subprocess.run(["sh", "-c", shell], cwd=tmp_path, env=env,
                       capture_output=True, text=True)
    # The unreadable picture fails its line, and the last line still runs.
    assert r.stderr.count("couldn't read pictures/broken 'x'.png") == 2
    results = tmp_path / "results"
    _run_the_rules_recipe(tmp_path, rules, env)
    bin_dir_programs = [("gridmere", "GRIDMERE_PROGRAM"),
                        ("gridmere-fit", "GRIDMERE_FIT_PROGRAM")]
    for name, variable in bin_dir_programs:
        program = os.environ.get(variable, str(SOURCE_DIR / "build" / name))
        (bin_dir / name).symlink_to(program)
    r = subprocess.run(["sh", "-c", loop], cwd=tmp_path, env=env,
                       capture_output=True, text=True)
    levels = (results / "levels.csv").read_text(encoding="utf-8")
    # The loop's header once, a row for each picture, the unreadable one's
    # an error row.
    assert levels.count("\n") == 6 and levels.startswith("table,")
    assert "broken 'x'.png,,,,,,,,,standard input:1: fewer than two levels\n" in levels
    assert "couldn't read input" in r.stderr
    csv = (results / "dimensions.csv").read_text(encoding="utf-8")
    assert csv.count("\n") == 6
    assert (results / "listed.csv").read_text(encoding="utf-8") == csv
    clean = (results / "clean.csv").read_text(encoding="utf-8")
    assert clean.count("\n") < 6 and clean.startswith("file,width,")
    for code, name in [(plain, "python.csv"), (dask, "dask.csv")]:
        script = tmp_path / "recipe.py"
        script.write_text(code, encoding="utf-8")
        r = subprocess.run([sys.executable, str(script)], cwd=tmp_path,
                           env=env, capture_output=True, text=True)
        assert r.returncode == 0, r.stderr
        assert (results / name).read_text(encoding="utf-8") == csv
