"""Runs the Python blocks of the README and of each guide, in order, as one script."""

import pathlib
import re
import subprocess
import sys

import pytest

ROOT = pathlib.Path(__file__).resolve().parent.parent
PAGES = [ROOT / "README.md", *sorted(ROOT.glob("docs/*.md"))]


@pytest.mark.parametrize("page", PAGES, ids=lambda page: page.name)
def test_the_examples_run_and_the_links_lead_somewhere(page, tmp_path):
    text = page.read_text()
    for target in re.findall(r"\]\(([\w./-]+)(?:#[\w-]*)?\)", text):
        assert (page.parent / target).exists()

    script = "\n".join(re.findall(r"^```python\n(.*?)^```", text, re.M | re.S))
    if "tovel2" in script:
        pytest.importorskip("tovel2")
    subprocess.run([sys.executable, "-c", script], cwd=tmp_path, check=True)
