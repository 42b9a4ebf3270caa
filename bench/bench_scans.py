#!/usr/bin/python3
"""The demo's reconstruction beside Open3D's screened Poisson reconstruction, on made scans whose
true surface is known and on public scans, held against their own points.

The made scans come from closed forms and meshes of `known_scans`: clean, noisy, sparse, with
outliers and far strays, of uneven density, in several components, two sheets close together, and
curves that span no surface. The public ones are read from Debian's libcgal-demo and
assimp-testmodels, as the demo reads a file. Each is reconstructed by the demo's steps and by
Poisson's (depth 8, one thread), and both meshes are measured against the points on the surface
and against the truth where it is known. The goal for each scan: at least as close to the truth as
Poisson (to the points where the truth is not known), with no more surface far from the points; a
curve refused; over all scans, no more time. Each scan is held to what this build meets: a scan in
KNOWN_SHORT that misses only what is listed there is a known gap, and any other miss fails the run.

Poisson is given the scan's normals where it has them, and where it has none, the normals that
Open3D estimates and orients itself. Its mesh is trimmed as a user would: the vertices of the
lowest TRIM of its densities are dropped.

Scans are chosen by name: `bench_scans.py oni elephant` runs those whose names hold either word
(as does SCANS='oni elephant' for `BENCH=scans make bench`, where a phrase is quoted, as in
SCANS='"1 stray"'); `--list` lists the names. The short run of `make bench` runs the few of QUICK.
`--half A` or `--half B` keeps one of two halves of the listing, every other scan in its order:
rules are chosen on one half and held to the other.
"""

import os

os.environ["OMP_NUM_THREADS"] = "1"  # before Open3D starts its threads: both sides use one

import dataclasses
import pathlib
import shlex
import subprocess
import sys
import tarfile
import tempfile
import time

import numpy as np

import known_scans as known
from harness import (KNOWN_GAP, MISSED, QUICK, ROOT, by_column, demo_module, poisson, processor,
                     report, report_known_gap, runnable_clones, timed)

TRIM = 0.02  # the share of Poisson's vertices, of the lowest densities, that is dropped
DEPTH = 8
FAR_SLACK = 0.001  # of the area: two shares of far surface closer than this are the same
CACHE = ROOT / "build" / "scans"  # the public scans, taken out of their packages
# The scans on which this build is known to fall short of its goal, by the start of their names, and
# what it misses on each (docs/demo.md says why).
KNOWN_SHORT = {
    "cube, sharp edges, 10k": {"far area"},
    "cube, sharp edges, 50k": {"time"},
    "torus, sparse 1,000": {"far area"},
    "bumpy figure, fin, ": {"far area"},
    "legs and ears, 20k, 13:1": {"far area"},
    "blobby.xyz": {"points", "far area"},
    "WusonOBJ.obj": {"far area"},
    "sphere926.pwn": {"far area"},
    "fin90.xyz": {"points"},
}
# The short run's scans, by the start of their names: small ones of each kind, a known gap too.
QUICK_SCANS = ("torus, sparse 1,000", "thin plate, 8k, half flipped", "sphere, 4k, 3 strays",
               "two sheets", "circle", "kitten.xyz")
# Over all scans, ours over Poisson's time, where this build is known to take longer: with AVX2.
TIME_GAP = by_column(AVX2=1.3)


@dataclasses.dataclass
class Case:
    """A scan of the benchmark, ready for both sides."""
    scan: object  # as the demo's steps take it
    points: np.ndarray  # all of them, as Poisson is given them
    normals: np.ndarray | None  # Poisson's, or None to let it estimate its own
    truth: object  # None where the true surface is not known
    closed: bool | None  # None where it is not known
    surface: np.ndarray  # the points on the surface, which both meshes are held against
    curve: bool = False  # points that span no surface: the demo should refuse them
    up: bool = False  # an open surface seen from above, whose every side should face up
    quick: bool = False  # the goal holds ours to no more time than Poisson's on this scan too
    seconds: tuple = (0.0, 0.0)  # reading the file, ours and Poisson's


def made(truth, count, curve=False, up=False, quick=False, **keywords):
    """A made scan, given to the demo as points (and normals, where it has them)."""
    def case(demo, folder):
        scan = known.make_scan("", truth, count, **keywords)
        return Case(demo.Scan(scan.points, None, scan.normals), scan.points, scan.normals,
                    scan.truth, scan.closed, scan.surface_points, curve, up, quick)
    return case


def scans():
    """The benchmark's scans by name, each as a function of the demo and a folder for files that
    gives its Case; made on demand, so that a few can be run quickly."""
    torus, animal = known.Torus(1.0, 0.35), known.animal()
    # Open3D's orientation of normals is slow on flat faces (minutes for 20,000 points on the
    # plate), so these two are smaller; the plate is still only 2.5 spacings thick.
    plate, cube = known.Box((0.6, 0.4, 0.02)), known.Box((0.5, 0.5, 0.5))
    yield "torus, 20k clean, no normals", made(torus, 20_000)
    yield "torus, 20k clean, normals right", made(torus, 20_000, normals="right")
    yield "thin plate, 8k, no normals", made(plate, 8_000)
    yield "thin plate, 8k, half flipped", made(plate, 8_000, normals="half flipped")
    yield "legs and ears, 20k, no normals", made(animal, 20_000)
    yield "cube, sharp edges, 10k, no normals", made(cube, 10_000)
    # A larger clean scan of flat faces and sharp edges, with its true normals: here ours should
    # also take no more time than Poisson.
    yield "cube, sharp edges, 50k, normals right", made(cube, 50_000, normals="right", quick=True)
    yield "terrain from above (open), 20k", made(known.terrain(), 20_000, closed=False, up=True)
    yield "torus, sparse 1,000, no normals", made(torus, 1_000)
    yield "legs and ears, 100k, 1% noise", made(animal, 100_000, noise=0.01)
    yield "legs and ears, OBJ, vn in its own order", obj_scan

    # Detail a few spacings across: the vertices of a coarse mesh of a bumpy figure with legs,
    # ears and a creased fin; then the figure sampled, with noise and outliers.
    coarse = known.animal(20, width=2.5, fin=True, relief=0.06)
    yield (f"bumpy figure, fin, {len(coarse.vertices):,} vertices",
           lambda demo, folder: vertices_of(demo, coarse))
    figure = known.animal(width=2.5, fin=True, relief=0.06)
    yield "bumpy figure, 10k, 0.5% noise, 2% outl.", made(figure, 10_000, noise=0.005,
                                                           outliers=0.02)
    sphere = known.Sphere()
    yield "sphere, 4k, 3 strays at 1,000 radii", made(sphere, 4_000, strays=(1e3,) * 3)
    yield "sphere, 4k, 1 stray at 10^6 radii", made(sphere, 4_000, strays=(1e6,))
    yield "legs and ears, 20k, 13:1 halves", made(animal, 20_000, sparser=13)
    yield "thin legs, 10k, no normals", made(known.animal(width=0.4), 10_000)
    yield "ground and roofs from above, 12k", made(known.town(), 12_000, closed=False, up=True)
    yield "two sheets 0.05 apart, 4k", made(known.two_sheets(0.05), 4_000, closed=False)
    for name, at in (("circle", known.circle), ("helix", known.helix), ("line", known.line)):
        yield (f"{name}, 2k, 0.2% noise (a curve)",
               made(known.Curve(at), 2_000, noise=0.002, closed=False, curve=True))

    for name, package, member, reader in PUBLIC:
        yield name, public_scan(package, member, reader)


def vertices_of(demo, mesh):
    points = mesh.vertices
    return Case(demo.Scan(points), points, None, mesh, True, points)


def obj_scan(demo, folder):
    """An OBJ file of a coarse animal, its normals listed in an order of their own; the scan is
    its vertices, the truth its faces. Both sides read it."""
    shape = known.animal(48)
    path = f"{folder}/figure.obj"
    known.write_obj(path, shape.vertices, shape.triangles, shape.vertex_normals(),
                    np.random.default_rng(5))
    our_seconds, scan = timed(demo.read, path)
    seconds, (points, normals) = timed(known.read_obj_normals, path)
    return Case(scan, points, normals, shape, True, points, seconds=(our_seconds, seconds))


# Public scans, in Debian's packages: none has a known truth, so each is held against its
# points. Only these files are read.

SCAN_DATA = ("libcgal-demo", "data.tar.gz")
PUBLIC = (  # the row's name, the package and its file, and how the demo is given it
    ("kitten.xyz, normals", SCAN_DATA, "data/points_3/kitten.xyz", known.copied),
    ("oni.pwn, normals", SCAN_DATA, "data/points_3/oni.pwn", known.copied),
    ("blobby.xyz, normals", SCAN_DATA, "data/points_3/blobby.xyz", known.copied),
    ("hippo1.ply, as x y z nx ny nz", SCAN_DATA, "data/points_3/hippo1.ply", known.ply_as_text),
    ("elephant.off, vertices", SCAN_DATA, "data/meshes/elephant.off", known.off_vertices),
    ("bunny00.off, vertices", SCAN_DATA, "data/meshes/bunny00.off", known.off_vertices),
    ("WusonOBJ.obj, with its vn", ("assimp-testmodels", "WusonOBJ.obj"), None, None),
    ("sphere926.pwn, normals", SCAN_DATA, "data/points_3/sphere926.pwn", known.copied),
    ("fin90.xyz, PCA normals", SCAN_DATA, "data/points_3/fin90_with_PCA_normals.xyz",
     known.copied),
    ("cube.pwn, normals", SCAN_DATA, "data/points_3/cube.pwn", known.copied),
    ("radar.xyz (gapped sphere)", SCAN_DATA, "data/points_3/radar.xyz", known.copied),
    ("half.xyz (half a sphere)", SCAN_DATA, "data/points_3/half.xyz", known.copied),
    ("building.ply, as x y z nx ny nz", SCAN_DATA, "data/points_3/building.ply",
     known.ply_as_text),
    ("armadillo.off, vertices", SCAN_DATA, "data/meshes/armadillo.off", known.off_vertices),
    ("camel.off, vertices", SCAN_DATA, "data/meshes/camel.off", known.off_vertices),
    ("fandisk.off, vertices", SCAN_DATA, "data/meshes/fandisk.off", known.off_vertices),
    ("hand.off, vertices", SCAN_DATA, "data/meshes/hand.off", known.off_vertices),
)


class Missing(Exception):
    """A package that the public scans come from is not installed; says which."""


def package_file(package, name):
    """The path of the file of this name that the installed package holds."""
    listed = subprocess.run(["dpkg", "-L", package], capture_output=True, text=True)
    found = [line for line in listed.stdout.splitlines() if line.endswith("/" + name)]
    if listed.returncode or not found or not pathlib.Path(found[0]).is_file():
        raise Missing(f"install Debian's {package} for this scan (make bench installs the "
                      "benchmark's packages)")
    return pathlib.Path(found[0])


def taken_out(package, archive, member, reader):
    """The file that `reader` makes of one member of the package's archive, in the cache; the
    member is read by its name and written to a path of our own, never to the archive's."""
    path = CACHE / (pathlib.PurePosixPath(member).stem + ".xyz")
    if not path.exists():
        source = package_file(package, archive)
        CACHE.mkdir(parents=True, exist_ok=True)
        with tarfile.open(source) as tar:
            file = tar.extractfile(member)
            if file is None:
                raise Missing(f"{member} is not a file in {source}")
            partial = path.with_suffix(".part")
            reader(file, partial)
            partial.replace(path)
    return path


def public_scan(package, member, reader):
    def case(demo, folder):
        name, file = package
        path = (taken_out(name, file, member, reader) if member else package_file(name, file))
        seconds, scan = timed(demo.read, path)
        normals = scan.normals
        if normals is not None and not (np.linalg.norm(normals, axis=1) > 0.5).all():
            normals = None  # not all usable: Poisson estimates its own
        return Case(scan, scan.points, normals, None, None, scan.points,
                    seconds=(seconds, seconds))
    return case


CHECK_NOTE = "our check:"  # a mesh that the demo's own check refuses, and so does not give


def ours(demo, case):
    """The demo's mesh of the scan, and what its figures should be read with."""
    result = demo.reconstruct(case.scan, demo.Options())
    notes = [] if result.report.get("ok", True) else [
        f"{CHECK_NOTE} {result.report.get('why') or 'not ok'}"]
    if case.closed is not None and result.closed != case.closed:
        notes.append(f"ours took it for {'closed' if result.closed else 'open'}")
    if case.up and (down := facing_down(result.vertices, result.triangles)) > SIDE_SLACK:
        notes.append(f"{down:.0%} of our area faces down")
    return result.vertices, result.triangles, notes


SIDE_SLACK = 0.01  # of the area, that may face the wrong way on steep slopes


def facing_down(vertices, triangles):
    """The share of the mesh's area whose side faces down."""
    corners = np.asarray(vertices)[np.asarray(triangles)]
    normals = np.cross(corners[:, 1] - corners[:, 0], corners[:, 2] - corners[:, 0])
    areas = np.linalg.norm(normals, axis=1)
    return float(areas[normals[:, 2] < 0].sum() / max(areas.sum(), 1e-300))


def percent(value):
    return f"{100 * value:.3g}" if np.isfinite(value) else "-"


def pair(ours, theirs, form=percent):
    return f"{form(ours)} / {form(theirs)}"


WIDTHS = (40, 19, 19, 19, 19, 15, 12, 15)
HEADS = ("scan", "to points, mean", "to points, p95", "to truth, mean", "to truth, p95",
         "far area", "components", "time, s")


def line(cells, goal=""):
    name, *rest = cells
    text = f"{name:<{WIDTHS[0]}}" + "".join(f"{cell:>{width}}" for cell, width in
                                           zip(rest, WIDTHS[1:]))
    print(f"{text}  {goal}".rstrip(), flush=True)


def judged(case, our, their, refused, times):
    """Whether ours meets the goal, and what it misses: a curve must be refused; other scans must
    be as close to the truth as Poisson, or where it is not known to the points, with no more
    far area; and on a quick scan in no more time (`times`: ours and Poisson's)."""
    if case.curve:
        return refused, [] if refused else ["not refused"]
    if case.truth is None:
        closer = our.to_points_mean <= their.to_points_mean
        missed = [] if closer else ["points"]
    else:
        closer = our.to_truth_mean <= their.to_truth_mean
        missed = [] if closer else ["truth"]
    if our.far_share > their.far_share + FAR_SLACK:
        missed.append("far area")
    if case.quick and times[0] > times[1]:
        missed.append("time")
    return not missed, missed


def known_short(name):
    """What this build is known to miss on the scan of this name."""
    return next((missed for start, missed in KNOWN_SHORT.items() if name.startswith(start)), set())


def verdict(name, goal):
    """The goal's word for a scan: met, a known gap (`KNOWN_SHORT`) or missed."""
    met, missed = goal
    if met:
        return "met" + (" (no longer a known gap)" if known_short(name) else "")
    word = KNOWN_GAP.split(",")[0] if set(missed) <= known_short(name) else MISSED.split(",")[0]
    return f"{word}: " + ", ".join(missed)


def row(name, our, their, our_time, their_time, goal, notes):
    """Prints one scan's figures beside the goal."""
    text = verdict(name, goal)
    line((name, pair(our.to_points_mean, their.to_points_mean),
          pair(our.to_points_p95, their.to_points_p95),
          pair(our.to_truth_mean, their.to_truth_mean), pair(our.to_truth_p95, their.to_truth_p95),
          pair(our.far_share, their.far_share),
          pair(our.components, their.components, str),
          pair(our_time, their_time, lambda t: f"{t:.2f}")),
         text + "".join(f" ({note})" for note in notes))


FAILED = known.Figures(np.inf, np.inf, np.inf, np.inf, 1.0, 0, 0)


def run_case(demo, name, make, folder):
    """Runs both sides on one scan and prints its row; the goal (whether it is met, and what it
    misses) and the two times, or None if the scan could not be had."""
    try:
        case = make(demo, folder)
    except Missing as error:
        line((name, "left out:"), str(error))
        return None
    except demo.ScanError as error:  # the file itself: the demo cannot read it
        line((name, "left out:"), f"the demo cannot read it: {error}")
        return None
    start, refused = time.perf_counter(), False
    try:
        vertices, triangles, notes = ours(demo, case)
        our_time = time.perf_counter() - start + case.seconds[0]
        our = known.measure(vertices, triangles, case.surface, case.truth)
    except (demo.ScanError, demo.K.Error, RuntimeError, ValueError) as error:
        our_time = time.perf_counter() - start + case.seconds[0]
        refused = isinstance(error, demo.ScanError)
        our, notes = FAILED, [f"ours {'refused' if refused else 'failed'}: {error}"]
    try:
        seconds, (vertices, triangles) = timed(poisson, case.points, case.normals, DEPTH, TRIM)
        their = known.measure(vertices, triangles, case.surface, case.truth)
    except (RuntimeError, ValueError) as error:
        seconds, their = 0.0, FAILED
        notes.append(f"Poisson failed: {error}")
    their_time = seconds + case.seconds[1]
    goal = judged(case, our, their, refused, (our_time, their_time))
    if any(note.startswith(CHECK_NOTE) for note in notes):  # the user would have no mesh
        goal = (False, goal[1] + ["check"])
    row(name, our, their, our_time, their_time, goal, notes)
    return goal, our_time, their_time


def chosen(words, quick=False, half=None):
    """The names and makers of the scans whose names hold one of `words` (any case), or else those
    of the short run (`quick`), or all; of one `half` only ("A", "B"), where given."""
    listed = [(name, make) for place, (name, make) in enumerate(scans())
              if half is None or place % 2 == "AB".index(half)]
    if quick and not words:
        return [(name, make) for name, make in listed if name.startswith(QUICK_SCANS)]
    words = [word.lower() for word in words] or [""]
    return [(name, make) for name, make in listed if any(word in name.lower() for word in words)]


def main(words):
    """Runs the scans whose names hold one of `words`, or those of the SCANS variable, or all."""
    half = None
    if words[:1] == ["--half"]:
        if words[1:2] not in (["A"], ["B"]):
            sys.exit("--half takes A or B: every other scan of the listing, from its first or "
                     "its second")
        half, words = words[1], words[2:]
    if words[:1] == ["--list"]:
        print(*(name for name, _ in chosen(words[1:], half=half)), sep="\n")
        return
    selected = chosen(words or shlex.split(os.environ.get("SCANS", "")), QUICK and not half, half)
    if not selected:
        sys.exit(f"no scan's name holds any of {words}; --list shows the names")
    try:
        import open3d  # noqa: F401
    except ImportError:
        print("  (Open3D is not installed: no comparison; install python3-open3d)")
        return
    demo = demo_module()
    name, _ = processor()
    print(f"  on {name}, {runnable_clones()[-1]}; Poisson at depth {DEPTH}, one thread, the "
          f"lowest {TRIM:.0%} of its densities trimmed; far: over {known.FAR:.0%} of the box "
          "diagonal from every point")
    print("  Each cell is ours / Poisson's. Distances from the points on the surface to the mesh "
          "and from the mesh\n  to the true surface are in % of their box diagonal; the far "
          "area is the share of the mesh's area, in %.\n  Where the truth is not known, the goal "
          "is the distance to the points; curves should be refused.")
    line(HEADS, "goal")
    totals, goals, count = [0.0, 0.0], {}, 0
    with tempfile.TemporaryDirectory() as folder:
        for name, make in selected:
            if (outcome := run_case(demo, name, make, folder)) is None:
                continue
            goals[name] = outcome[0]
            count += 1
            totals[0] += outcome[1]
            totals[1] += outcome[2]
    if not count:
        return
    report_goals(goals, totals, len(selected) == len(list(scans())))


def report_goals(goals, totals, every_scan):
    """The goals over the scans run: `goals` gives (met, missed) by name, `totals` the seconds of
    ours and Poisson's; the time is held to Poisson's only over `every_scan`."""
    line(("all scans" if every_scan else "these scans", "", "", "", "", "", "",
          pair(*totals, lambda t: f"{t:.1f}")), "")
    regressions = [name for name, goal in goals.items() if verdict(name, goal).startswith("MISSED")]
    report("scans met", sum(met for met, _ in goals.values()), "")
    report("scans that miss more than they are known to", len(regressions), "", at_most=0,
           promise="scans")
    for name in regressions:
        print(f"    {name}")
    for name, (met, missed) in goals.items():
        if not met and name not in regressions:
            report_known_gap(f"{name}: {', '.join(missed)}", "scans")
    ratio = totals[0] / max(totals[1], 1e-9)
    if every_scan:
        report("our time over Poisson's, all scans", ratio, at_most=1, promise="scans",
               gap=TIME_GAP)
    else:
        report("our time over Poisson's, these scans", ratio)


if __name__ == "__main__":
    main(sys.argv[1:])
