"""The benchmarks' runner: which figures give the README's rows, and how a miss ends the run."""

import pathlib
import re
import sys

import pytest

BENCH = pathlib.Path(__file__).resolve().parents[2] / "bench"
sys.path.insert(0, str(BENCH))
import harness  # noqa: E402
import run  # noqa: E402

# A benchmark whose figures share the start of their names, one of them past its limit.
CHILD = f"""
import sys
sys.path.insert(0, {str(BENCH)!r})
from harness import report
report("cube: 100,000 points", 3.1, "s")
report("cube: 100,000 points within 200 MB", 7.87, "s")
report("cube: 100,000 points / 10,000", 19.5, at_most=18, promise="in step")
report("cube: RBFInterpolator / fit3, 10,000 points", 80, at_least=70, promise="fit speed")
report("a limit that names no promise", 2, at_most=1)
report("  against 100,000 triangles", 12.6, at_most=12, promise="in step")
"""


@pytest.fixture
def child(tmp_path):
    script = tmp_path / "bench_child.py"
    script.write_text(CHILD)
    return script


def test_a_run_gives_each_figure_by_its_whole_name_and_each_miss_with_its_promise(child):
    # An indented figure's miss counts as any other.
    returncode, figures, misses, gaps = run.run(child)
    assert returncode == 0 and gaps == []
    assert figures == {"cube: 100,000 points": 3.1, "cube: 100,000 points within 200 MB": 7.87}
    assert misses == [
        ("cube: 100,000 points / 10,000 19.5 x at most 18", harness.PROMISES["in step"]),
        ("a limit that names no promise 2 x at most 1", "no promise named"),
        ("against 100,000 triangles 12.6 x at most 12", harness.PROMISES["in step"]),
    ]


@pytest.mark.parametrize("figures, missed", [
    ({"sphere: 100,000 points": 2.8, "cube: 100,000 points within 200 MB": 7.87}, False),
    ({"sphere: 100,000 points": 2.8, "cube: 100,000 points": 3.3}, True),
    ({"cube: 100,000 points within 200 MB": 7.87}, None),  # the row is not measured
])
def test_a_readme_row_takes_only_the_figures_named_for_it(monkeypatch, capsys, figures, missed):
    monkeypatch.setattr(run, "readme_column", lambda: "AVX2")
    monkeypatch.setattr(run, "readme_table",
                        lambda: {"Fit 100,000 points": {"AVX2": "2.6 to 3.1 s in 1.3 GB"}})
    misses = run.report_readme_rows(figures)
    printed = capsys.readouterr().out
    assert ("Fit 100,000 points" in printed) == (missed is not None)
    assert misses == ([("Fit 100,000 points",
                        "the README's speed table: Fit 100,000 points, AVX2 column")]
                      if missed else [])


def test_a_miss_or_a_failed_benchmark_fails_the_run_and_is_listed(monkeypatch, capsys, tmp_path):
    outcomes = {"quiet": (0, {}, [], []), "missing": (0, {}, [("a figure", "a promise")], []),
                "broken": (1, {}, [], [])}
    monkeypatch.setattr(run, "run",
                        lambda script, quick: outcomes[script.stem.removeprefix("bench_")])
    monkeypatch.setattr(run, "report_readme_rows", lambda figures: [])
    assert run.main(["quiet"]) == 0
    assert run.main(["quiet", "missing", "broken"]) == 1
    printed = capsys.readouterr().out
    assert "broken failed" in printed and "  a figure: a promise" in printed


def test_every_promise_that_a_benchmark_names_is_listed():
    named = {name for script in BENCH.glob("bench_*.py")
             for name in re.findall(r'promise="([^"]+)"', script.read_text())}
    assert named and named <= set(harness.PROMISES), named - set(harness.PROMISES)


# A promise of at most 10 that this build is known to meet only within 14.
GAP_CHILD = """
import sys
sys.path.insert(0, {bench!r})
from harness import report
report("the demo's steps", {value}, "s", at_most=10, promise="demo", gap=14)
"""


@pytest.mark.parametrize("value, outcome", [(9, None), (12, "gap"), (15, "miss")])
def test_a_known_gap_is_listed_apart_and_fails_only_beyond_what_the_build_meets(
        monkeypatch, capsys, tmp_path, value, outcome):
    script = tmp_path / "bench_gap.py"
    script.write_text(GAP_CHILD.format(bench=str(BENCH), value=value))
    _, _, misses, gaps = run.run(script)
    expected = [(f"the demo's steps {value} s at most 10 (this build 14)",
                 harness.PROMISES["demo"])]
    assert (misses, gaps) == {None: ([], []), "gap": ([], expected),
                              "miss": (expected, [])}[outcome]

    monkeypatch.setattr(run, "report_readme_rows", lambda figures: [])
    monkeypatch.chdir(tmp_path)
    monkeypatch.setattr(run, "__file__", str(script))
    assert run.main(["gap"]) == (1 if outcome == "miss" else 0)
    printed = capsys.readouterr().out
    assert ("1 known gaps" in printed) == (outcome == "gap")


def test_the_short_run_is_asked_of_each_benchmark(monkeypatch, tmp_path):
    script = tmp_path / "bench_child.py"
    script.write_text("import os\nprint('  quick', os.environ['BENCH_QUICK'], 's')\n")
    monkeypatch.setattr(run, "__file__", str(script))
    runs = {}
    original = run.run
    monkeypatch.setattr(run, "run", lambda path, quick=False: runs.setdefault(
        quick, original(path, quick)))
    monkeypatch.setattr(run, "report_readme_rows", lambda figures: [])
    assert run.main(["--quick", "child"]) == 0 and run.main(["child"]) == 0
    assert {quick: figures for quick, (_, figures, _, _) in runs.items()} == {
        True: {"quick": 1.0}, False: {"quick": 0.0}}
