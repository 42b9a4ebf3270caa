"""What the Makefile hands on to the commands that it runs."""

import pathlib
import shlex
import shutil
import subprocess

import pytest

ROOT = pathlib.Path(__file__).resolve().parent.parent


@pytest.mark.skipif(shutil.which("make") is None, reason="needs make")
@pytest.mark.parametrize("name", ["scan.txt", "my scan.txt", "it's here.ptx", "a;b.obj"])
def test_the_demo_gets_the_scan_as_one_argument(name):
    commands = subprocess.run(["make", "--dry-run", "--no-print-directory", "demo", f"SCAN={name}"],
                              cwd=ROOT, capture_output=True, text=True, check=True).stdout
    demo = commands.replace("\\\n", " ").rstrip().rsplit("\n", 1)[-1]
    assert shlex.split(demo)[-2:] == ["examples/scan_to_surface.py", name]
