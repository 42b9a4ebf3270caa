"""The demo on scans that trip up its measures: registered twice over themselves, flat, of objects
far apart, or asking for a mesh larger than the machine holds; and Ctrl-C while it runs. Judged by
the made shapes' closed forms."""

import os
import pty
import re
import select
import signal
import subprocess
import sys
import threading
import time
import types

import Korvane as K
import numpy as np
import pytest
from scipy.spatial import cKDTree

from examples.test_scan_to_surface import SCRIPT, mean_spacing, on_mesh, on_sphere, sphere_mesh
from examples.test_scan_limits import one_line_error, run
import scan_to_surface as demo  # noqa: E402 (the examples' folder is on the path now)
from scan_steps import checking, cleaning, fitting, measuring, meshing, orienting  # noqa: E402


def parts(result):
    found = K.check_mesh(result.vertices, result.triangles, None, 1, None)
    return found["numparts"], bool(found["properties"] & K.MESH_CLOSED)


def largest_share(result):
    """The share of the mesh's area in its largest part."""
    areas = [K.mesh_area_and_volume(part[0], part[2], None)[0] for part in K.extract_mesh_parts(
        result.vertices, None, result.triangles, None, K.NON_MANIFOLD_JOIN, None, None, None)]
    return max(areas) / sum(areas)


@pytest.mark.parametrize("name, copy", [
    ("moved 1/32 of the spacing", lambda points, spacing: points + [spacing / 32, 0, 0]),
    ("moved 3/32 of the spacing", lambda points, spacing: points + [3 * spacing / 32, 0, 0]),
    ("at radius 1.002", lambda points, spacing: 1.002 * points),
    ("at radius 1.0005", lambda points, spacing: 1.0005 * points),
])
def test_a_scan_registered_twice_is_meshed_as_once(name, copy):
    # The nearest neighbour of each point is its twin: a spacing taken from it gave edges a
    # thirtieth as long, islands round the points, and minutes of meshing.
    points = on_sphere(1500, np.random.default_rng(1))[0]
    alone = demo.reconstruct(demo.Scan(points))
    result = demo.reconstruct(demo.Scan(np.vstack([points, copy(points, mean_spacing(points))])))
    assert any("past its twins" in line for line in result.reasons)
    assert result.report["ok"] and parts(result) == (1, True)
    assert len(result.fine[1]) < 2 * len(alone.fine[1])  # edges of about the spacing alone
    surface = on_mesh(result.vertices, result.triangles, 50_000, np.random.default_rng(2))
    assert np.abs(np.linalg.norm(surface, axis=1) - 1).mean() < 0.002
    area, _ = K.mesh_area_and_volume(result.vertices, result.triangles, None)
    assert area == pytest.approx(4 * np.pi, rel=0.02)


def test_the_check_tells_a_mesh_that_covers_a_fraction_of_the_points_surface():
    # Islands round the points, each holding its point closely and within reach of its
    # neighbours, cover a tenth of the sphere.
    points = on_sphere(3000, np.random.default_rng(4))[0]
    spacing = mean_spacing(points)
    choices = measuring.measure(demo.Scan(points), spacing)
    vertices, tris = sphere_mesh(0.02)
    assert checking.check(vertices, tris, points, choices)["ok"]
    near = cKDTree(points).query(vertices[tris].mean(axis=1))[0] < spacing / 3
    islands = meshing.without(vertices, tris, ~near)
    report = checking.check(*islands, points, choices)
    assert report["far_points"] == 0 and report["mean"] < report["expected"]
    assert not report["ok"] and "covers" in report["why"]


def test_a_mesh_too_large_for_the_machine_is_refused_before_the_work(tmp_path):
    np.savetxt(tmp_path / "scan.txt", on_sphere(2000, np.random.default_rng(5))[0])
    result = run(tmp_path / "scan.txt", "--output", tmp_path, "--resolution", "1e-5")
    line = one_line_error(result)
    assert "fitting" not in result.stdout  # refused before the fit
    # The mesher makes sqrt(3) triangles per edge squared of the unit sphere's area.
    triangles = float(re.search(r"about ([0-9.e+]+) triangles", line)[1])
    assert triangles == pytest.approx(np.sqrt(3) * 4 * np.pi / 1e-10, rel=0.1)
    assert "GB of memory, more than this machine's" in line


@pytest.fixture
def free(monkeypatch):
    """Sets the memory that the process can still take, in megabytes."""
    return lambda megabytes: monkeypatch.setattr(measuring, "free_memory",
                                                 lambda: megabytes << 20)


def test_a_fit_too_large_for_the_machine_is_refused_before_the_work(free):
    points = on_sphere(20_000, np.random.default_rng(5))[0]
    choices = measuring.measure(demo.Scan(points), mean_spacing(points))
    mesh = measuring.TRIANGLES_PER_AREA * choices.spanned / choices.resolution**2 * \
        measuring.MESH_BYTES
    needed = 20_000 * measuring.WITH_OFFSETS * measuring.FIT_BYTES
    assert mesh < 0.75 * needed  # so that only the fit is too large
    free(megabytes := int(0.85 * needed) >> 20)
    with pytest.raises(demo.ScanError) as refused:
        measuring.measure(demo.Scan(points), mean_spacing(points))
    figures = [float(figure) for figure in re.findall(r"([0-9.]+) MB", str(refused.value))]
    assert figures == pytest.approx([needed / 2**20, megabytes], abs=1)
    assert str(refused.value).startswith("the fit of 20,000 points") and "thinned" in str(
        refused.value)


@pytest.mark.parametrize("free_mb, points, limit_mb, share", [
    (100_000, 60_000, 60_000 * fitting.FAST_BYTES / 2**20, fitting.REDUCED_SHARE),
    (400, 60_000, 300, fitting.USUAL_SHARE),  # too little for a fit of all to store its factors
    (100_000, 20_000, 20_000 * fitting.FAST_BYTES / 2**20, fitting.USUAL_SHARE),
    (100_000, 300_000, 300_000 * fitting.FAST_BYTES / 2**20, fitting.USUAL_SHARE),  # too many
    (0, 60_000, 0, fitting.USUAL_SHARE),
])
def test_the_fit_is_given_what_the_machine_has_free(free, monkeypatch, free_mb, points, limit_mb,
                                                    share):
    free(free_mb)
    given = {}

    def fit3(*arguments):
        given["megabytes"], given["attributes"] = arguments[5], arguments[7]
        return {}

    monkeypatch.setattr(fitting.K, "fit3", fit3)
    choices = types.SimpleNamespace(smoothing=0.0, accuracy=1e-3, reasons=[], noisy=False,
                                    accuracy_chosen=True, growth=1.0)
    fitting.fit_once(np.zeros((points, 3)), np.zeros(points), choices)
    assert given["megabytes"] == pytest.approx(limit_mb, abs=1)
    assert given["attributes"]["reductionthresh"] == share


def test_the_free_memory_is_held_to_ulimit():
    if "asan" in os.environ.get("LD_PRELOAD", ""):
        pytest.skip("the address sanitizer reserves more address space than the limit leaves")
    code = ("import resource; resource.setrlimit(resource.RLIMIT_AS, (3 << 30, 3 << 30)); "
            "import numpy; from scan_steps import measuring; print(measuring.free_memory())")
    result = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True,
                            cwd=demo.__file__.rsplit("/", 1)[0], check=True)
    free = int(result.stdout)
    assert 0 < free < 3 << 30 and free <= measuring.free_memory()


def relief(points, height):
    return height * np.sin(2 * np.pi * points[:, 0]) * np.cos(2 * np.pi * points[:, 1])


def grid(count):
    return np.stack(np.meshgrid(*[np.linspace(0, 1, count)] * 2), -1).reshape(-1, 2)


@pytest.mark.parametrize("name, flat, height", [
    ("a 20 x 20 grid", grid(20), 0.0),
    ("a 30 x 30 grid", grid(30), 0.0),
    ("a 39 x 39 grid", grid(39), 0.0),
    ("a 30 x 30 grid, 1% relief", grid(30), 0.01),
    ("100 random points", np.random.default_rng(6).random((100, 2)), 0.0),
    ("300 random points", np.random.default_rng(6).random((300, 2)), 0.0),
])
def test_a_flat_scan_is_meshed_open(name, flat, height):
    # Its box was too thin for the mesher to take any seed, and a sparse one's reach cut it into
    # islands.
    points = np.column_stack([flat, np.zeros(len(flat))])
    points[:, 2] = relief(points, height)
    result = demo.reconstruct(demo.Scan(points))
    assert result.report["ok"] and not result.closed
    assert largest_share(result) > 0.98  # one sheet (a sparse one's rim may hold a loose face)
    surface = on_mesh(result.vertices, result.triangles, 50_000, np.random.default_rng(7))
    spacing = mean_spacing(points)
    off = np.abs(surface[:, 2] - relief(surface, height))
    assert off.mean() < max(height / 20, 1e-9) and off.max() < max(height / 4, 1e-9)
    assert cKDTree(surface).query(points)[0].max() < 2.5 * spacing  # covering the points
    assert cKDTree(points).query(surface)[0].max() < 3 * spacing  # and nowhere far from them


@pytest.mark.parametrize("apart, noise", [(500, 0.0), (1000, 0.0), (1000, 0.01)])
def test_objects_far_apart_are_meshed_as_closely_as_each_alone(apart, noise):
    # The size of the scan's box gave a clean fit's accuracy and edges, and made noise seem too
    # slight to smooth.
    rng = np.random.default_rng(8)
    first, second = (points * (1 + noise * rng.normal(size=(1000, 1)))
                     for points in (on_sphere(1000, rng)[0], on_sphere(1000, rng)[0]))
    off = lambda vertices: np.abs(np.linalg.norm(vertices - np.where(
        vertices[:, :1] > apart / 2, [apart, 0, 0], 0), axis=1) - 1)
    alone = off(demo.reconstruct(demo.Scan(first)).vertices).mean()
    result = demo.reconstruct(demo.Scan(np.vstack([first, second + [apart, 0, 0]])))
    assert result.report["ok"] and parts(result) == (2, True)
    assert off(result.vertices).mean() < 1.5 * alone


def until_shown(terminal, process, words, shown=""):
    """What the demo has shown on its terminal up to `words` (and a little more), and all of it."""
    while not re.search(words, shown):
        ready = select.select([terminal], [], [], 30)[0]
        assert ready and process.poll() is None, shown
        shown += os.read(terminal, 4096).decode()
    return shown


@pytest.mark.parametrize("step, during", [
    ("fitting", r"fitting +[1-9]\d?%"),  # the fit's own progress, past 0%
    ("meshing", r"fitting +\d+\.\d\d s"),
])
def test_ctrl_c_stops_the_run_within_a_second(step, during, tmp_path):
    # A sphere of 30,000 points, whose fit takes a few seconds, and its mesh a second or two.
    np.savetxt(tmp_path / "scan.txt", on_sphere(30_000, np.random.default_rng(9))[0], fmt="%.7f")
    terminal, screen = pty.openpty()  # a terminal, for the progress
    # Ctrl-C as at a terminal, even where the tests run in the background, which ignores it.
    process = subprocess.Popen([sys.executable, SCRIPT, tmp_path / "scan.txt", "--output",
                                tmp_path], stdout=screen, stderr=subprocess.PIPE, text=True,
                               preexec_fn=lambda: signal.signal(signal.SIGINT, signal.SIG_DFL))
    os.close(screen)
    try:
        until_shown(terminal, process, during)
        time.sleep(0.2)  # well inside the step
        start = time.perf_counter()
        process.send_signal(signal.SIGINT)
        _, error = process.communicate(timeout=30)
        latency = time.perf_counter() - start
    finally:
        process.kill()
        os.close(terminal)
    assert process.returncode == 128 + signal.SIGINT
    assert error.splitlines() == [f"error: interrupted (Ctrl-C) while {step}: nothing more was "
                                  "done"]
    assert latency < 3


@pytest.mark.parametrize("seconds, running, said", [
    (1.3, "Complete", r"slow step +\.\.\. after \d s"),  # NumPy's work: how long it has run
    (1.3, "Fitting RBF", r"slow step +40% after \d s"),  # the toolkit's: how far it is too
    (0.2, "Fitting RBF", None),  # a short step says nothing more
])
def test_off_a_terminal_a_long_step_says_how_far_it_is(monkeypatch, capsys, seconds, running,
                                                       said):
    # The short step is far shorter than SAID_EVERY, and the long one's lines are bounded by the
    # time that it took, so that a busy machine's slower sleeps cannot change what is said.
    every = 0.3 if said else 30
    monkeypatch.setattr(demo, "SAID_EVERY", every)
    monkeypatch.setattr(demo, "feedback", types.SimpleNamespace(runningfunc=running, progress=0.4,
                                                                abort=False))
    assert demo.stage("slow step", lambda: time.sleep(seconds) or "done") == "done"
    *progress, last = capsys.readouterr().out.split("\n")[:-1]
    took = float(re.fullmatch(r"slow step +(\d+\.\d\d) s", last)[1])
    if said is None:
        assert progress == []
    else:
        assert 2 <= len(progress) <= took / every
        assert all(re.fullmatch(said, line) for line in progress)


def test_the_fit_stops_at_the_steps_abort():
    # The fit's feedback is the one that Ctrl-C aborts, and whose progress is shown.
    points, normals = on_sphere(20_000, np.random.default_rng(10))
    choices = measuring.measure(demo.Scan(points), mean_spacing(points))
    data, values, _ = fitting.add_density(points, normals, choices)
    outcome = []
    worker = threading.Thread(target=lambda: outcome.append(pytest.raises(
        K.Abort, fitting.fit_once, data, values, choices)))
    worker.start()
    try:
        while demo.feedback.fitprogress is None:
            assert worker.is_alive()
            time.sleep(0.01)
        start = time.perf_counter()
        demo.feedback.abort = True
        worker.join(10)
        latency = time.perf_counter() - start
    finally:
        worker.join()
        demo.feedback.abort = False
    assert outcome and latency < 1


@pytest.mark.parametrize("lift", [0.02, 0.1])
def test_a_stray_just_over_the_top_turns_no_side(lift):
    """The point farthest towards the viewing side roots the sides: one a few spacings over the
    top of a solid, which the cleaning keeps, turned all its normals inwards."""
    rng = np.random.default_rng(3)
    radii = np.array([1.0, 0.8, 0.5])
    for _ in range(4):  # the draws of the earlier rows, on which it was seen
        directions = rng.normal(size=(4000, 3))
    directions /= np.linalg.norm(directions, axis=1)[:, None]
    points = np.vstack([directions * radii, [[0, 0, radii[2] + lift]]])
    scan = demo.Scan(points, None, None)
    cleaned, spacing = cleaning.clean(scan)
    normals = orienting.orient(cleaned, measuring.measure(cleaned, spacing))
    outward = np.einsum("ij,ij->i", cleaned.points / radii**2, normals) > 0
    assert outward.mean() > 0.99


@pytest.mark.parametrize("points, normals, words", [
    (np.zeros((0, 3)), None, "holds 0 points, too few"),  # an IndexError deep in the frame before
    (np.zeros((5, 3)), None, "holds 5 points, too few"),
    (np.ones((40, 2)), None, r"not rows of three coordinates \(their shape is \(40, 2\)\)"),
    ([["a", "b", "c"]] * 40, None, "points are not numbers"),
    (on_sphere(40, np.random.default_rng(6))[0], np.ones((39, 3)), "39 normals for its 40 points"),
])
def test_a_scan_that_is_not_points_is_refused_in_one_sentence(points, normals, words):
    with pytest.raises(demo.ScanError, match=words):
        demo.reconstruct(demo.Scan(points, None, normals))


def test_a_fit_given_less_memory_than_its_best_speed_asks_says_so_as_a_reason(monkeypatch,
                                                                              capsys):
    # The demo gives a smoothed fit less on purpose: the fitter's warning, which the user can do
    # nothing about, becomes one of the reasons.
    points, normals = on_sphere(3000, np.random.default_rng(11))
    points = points + np.random.default_rng(12).normal(0, 0.01, points.shape)
    choices = measuring.measure(demo.Scan(points), mean_spacing(points))
    assert choices.smoothing > 0
    monkeypatch.setattr(fitting, "SMOOTHED_BYTES", 1)
    monkeypatch.setattr(fitting, "LEAST_MEMORY", 1 << 20)
    fitting.fit_once(*fitting.add_density(points, normals, choices)[:2], choices)
    assert "Memory limit" not in capsys.readouterr().out
    memory, = (line for line in choices.reasons if line.startswith("memory"))
    assert "1 MB for the fit, less than its best speed asks" in memory
