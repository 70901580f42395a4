"""The README's worked example prints what the README shows."""

import contextlib
import io
import os
import re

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
