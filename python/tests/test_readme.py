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
