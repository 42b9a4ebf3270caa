"""What the build says, and what the Makefile hands on to the commands that it runs."""

import os
import pathlib
import shlex
import shutil
import subprocess
import sys
import tomllib

import pytest

ROOT = pathlib.Path(__file__).resolve().parent.parent


@pytest.mark.skipif(shutil.which("make") is None, reason="needs make")
@pytest.mark.parametrize("name", ["scan.txt", "my scan.txt", "it's here.ptx", "a;b.obj"])
def test_the_demo_gets_the_scan_as_one_argument(name):
    commands = subprocess.run(["make", "--dry-run", "--no-print-directory", "demo", f"SCAN={name}"],
                              cwd=ROOT, capture_output=True, text=True, check=True).stdout
    demo = commands.replace("\\\n", " ").rstrip().rsplit("\n", 1)[-1]
    assert shlex.split(demo)[-3:] == ["examples/scan_to_surface.py", "--", name]


@pytest.mark.skipif(os.uname().machine != "x86_64", reason="the clones are x86-64")
@pytest.mark.parametrize("compiler, warns", [("clang++", True), ("g++", False)])
def test_configuring_says_when_the_hot_loops_run_plain_code(compiler, warns, tmp_path):
    if shutil.which(compiler) is None or shutil.which("meson") is None:
        pytest.skip(f"needs {compiler} and meson")
    result = subprocess.run(["meson", "setup", tmp_path / "build", "-Dviewer=disabled",
                             f"-Dpython={sys.executable}"], cwd=ROOT, capture_output=True,
                            text=True, env={**os.environ, "CXX": compiler})
    assert result.returncode == 0, result.stdout + result.stderr
    assert ("WARNING: clang makes no clones of the hot loops, so they run plain x86-64 code on "
            "every processor" in result.stdout) == warns


@pytest.mark.parametrize("through_a_link", [False, True])
def test_an_interpreter_without_the_builds_numpy_is_told_which_one_the_build_is_for(
        through_a_link, tmp_path):
    import Korvane
    import numpy

    interpreter = pathlib.Path(sys.executable)
    if through_a_link:  # another interpreter, as far as the message can tell
        (tmp_path / "python3").symlink_to(interpreter)
        interpreter = tmp_path / "python3"
    # Without its site folders, the interpreter has no NumPy.
    modules = {**os.environ, "PYTHONPATH": str(pathlib.Path(Korvane.__file__).parents[1])}
    result = subprocess.run([interpreter, "-S", "-c", "import Korvane"], env=modules,
                            capture_output=True, text=True)
    expected = (f"ImportError: numpy.core.multiarray failed to import (No module named 'numpy'): "
                f"this build is for {sys.executable} with NumPy {numpy.__version__}")
    if through_a_link:
        expected += f", not {interpreter}"
    assert result.stderr.splitlines()[-1] == expected


def test_pip_gets_the_build_backend_or_one_line_that_says_how_to_get_it():
    scripts = {**os.environ, "PYTHONPATH": str(ROOT / "scripts")}
    hooks = "import build_backend; print(callable(build_backend.build_wheel))"
    found = subprocess.run([sys.executable, "-c", hooks], env=scripts, capture_output=True,
                           text=True)
    assert found.stdout == "True\n", found.stderr
    # Without its site folders, the interpreter has no meson-python.
    missing = subprocess.run([sys.executable, "-S", "-c", hooks], env=scripts,
                             capture_output=True, text=True)
    assert missing.returncode == 1 and missing.stdout == ""
    assert missing.stderr.startswith("error: the build backend meson-python is missing")
    assert "scripts/install-packages build viewer wheel" in missing.stderr
    assert missing.stderr.count("\n") == 1


def test_the_version_is_the_project_s_without_padding():
    import Korvane

    with open(ROOT / "pyproject.toml", "rb") as file:
        assert Korvane.__version__ == tomllib.load(file)["project"]["version"] == "1.4.1"
