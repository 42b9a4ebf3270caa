"""From a scan to a measured mesh, checked against the scan.

Takes a PTO, PTX or OBJ file, or text with "x y z" or "x y z nx ny nz" on each line, or else makes
a sample scan of a known shape and checks the result against it.

Strays are dropped first; the point spacing and the noise are measured on what is left, and every
other length follows from them: the fit's accuracy and smoothing, how far the off-surface points
lie, the mesh's edges and the simplifier's tolerance. Whether the scan surrounds a solid or shows
a surface from one side is decided from the data as well. Each choice is printed with its reason,
and the options override them. At the end the mesh is held against the points and the noise; one
that does not match them is made again, finer, where finer choices could mend it, and if it still
does not, the run ends with a failure.
"""

import argparse
import atexit
import importlib.util
import os
import pathlib
import resource
import signal
import sys
import threading
import time
from decimal import Decimal

import Korvane as K
import numpy as np

import sample_limb
from radial_slices import measure_rings

from scan_steps.reading import Scan, ScanError, feedback, read, reason  # noqa: F401 (Scan too)
from scan_steps.choices import Options
from scan_steps.checking import MATCH
from scan_steps.frame import Frame
from scan_steps.measuring import free_memory
from scan_steps.steps import reconstruct


class Interrupted(Exception):
    """Ctrl-C, during the step that it names."""


PROGRESS_EVERY = 0.2  # seconds: how often a step's progress is shown, and Ctrl-C looked for
# Seconds: how often a step's progress is said in a line of its own where the output is not a
# terminal (piped, or in a log), which keeps every line; from this long into a step on.
SAID_EVERY = 5


# Bytes of the address space that a step's thread may take before its work: OpenBLAS takes a
# buffer of its own (128 MB here) on each thread's first product, and where memory has run short
# by then it waits for ever instead of failing; the thread's own heap takes 64 MB, its stack 8.
THREAD_BYTES = 256 << 20


def stage(name, function, *arguments, points=None):
    """Runs one step on a thread of its own, shows its progress, and aborts it on Ctrl-C. A step
    that runs out of memory, or could not start for want of it (THREAD_BYTES), ends the run with
    a ScanError that says which, on how many points.

    On a terminal the progress is one line, written over; elsewhere a step that takes longer
    than SAID_EVERY says, every SAID_EVERY, how far it is, so that a long one is seen to go on.

    The toolkit's calls stop at the abort; NumPy's and SciPy's cannot be stopped, so the thread
    is left to the process's end (a daemon), and the run ends at once all the same."""
    if (free := free_memory()) < THREAD_BYTES:
        raise ScanError(f"{name} needs {THREAD_BYTES >> 20} MB of memory to start, more than the "
                        f"{free >> 20} MB that this run can still take (within ulimit -v and what "
                        f"the machine has free): {FEWER}")
    start = time.perf_counter()
    outcome = {}

    def work():
        try:
            outcome["result"] = function(*arguments)
        except BaseException as error:  # raised again on the main thread
            outcome["error"] = error

    worker = threading.Thread(target=work, name=name, daemon=True)
    terminal, said = sys.stdout.isatty(), start
    try:
        worker.start()
        while worker.is_alive():
            worker.join(PROGRESS_EVERY)
            if not worker.is_alive():
                break
            running = feedback.runningfunc != "Complete"
            if terminal and running:
                print(f"{name:<22}{feedback.progress or 0:6.0%}", end="\r", flush=True)
            elif not terminal and time.perf_counter() - said >= SAID_EVERY:
                said = time.perf_counter()
                done = f"{feedback.progress or 0:6.0%}" if running else "   ..."
                print(f"{name:<22}{done} after {said - start:.0f} s", flush=True)
    except KeyboardInterrupt:
        feedback.abort = True
        raise Interrupted(name) from None
    print(f"{name:<22}{time.perf_counter() - start:6.2f} s", flush=True)
    if isinstance(outcome.get("error"), MemoryError):
        raise ScanError(out_of_memory(name, points)) from None
    if "error" in outcome:
        raise outcome["error"]
    return outcome["result"]


def out_of_memory(name, points):
    """Which step ran out of memory, within how much, and what would help."""
    limit = resource.getrlimit(resource.RLIMIT_AS)[0]
    if limit != resource.RLIM_INFINITY:
        within = f"the {limit / 2**20:,.0f} MB that the demo may use (ulimit -v): raise that, or "
    else:
        memory = os.sysconf("SC_PHYS_PAGES") * os.sysconf("SC_PAGE_SIZE")
        within = f"this machine's {memory / 2**20:,.0f} MB: "
    on = f" on {points:,} points" if points else ""
    return f"{name}{on} ran out of memory within {within}{FEWER}"


FEWER = "give it fewer points (a thinned scan), or a coarser --accuracy or --resolution"


def data_items(solution):
    for name, value in solution.items():
        if isinstance(value, str):
            yield name, value, K.MorvaFile_CHAR
        elif value is not None:
            whole = np.asarray(value).dtype.kind == "i"
            yield name, value, K.MorvaFile_INT if whole else K.MorvaFile_DOUBLE


def single_precision_rounding(points):
    """How far 32-bit numbers move the point that they move the farthest: inf beyond their
    range, and the point itself where it is too small for them."""
    with np.errstate(over="ignore"):
        single = points.astype(np.float32)
    return float(np.abs(single - points).max()) if np.isfinite(single).all() else np.inf


OUTPUTS = ("surface.obj", "surface.stl", "solution.morva", "radii.txt", "surface.png")


class Outputs:
    """The files of a run, each written first under a name of its own in the folder. `keep()`
    puts them all in place once they are written, and removes the names among OUTPUTS that this
    run did not write, so that no file of an earlier run is left beside them; a run that fails
    before then, or is stopped, leaves the earlier run's files as they were."""

    def __init__(self, folder):
        self.folder, self.partial = folder, {}
        atexit.register(self.discard)  # however the run ends, and on Ctrl-C too

    def path(self, name):
        """Where to write the file `name` for now."""
        self.partial[name] = self.folder / f".{name}.{os.getpid()}.partial"
        return self.partial[name]

    def write(self, name, writer):
        """Calls `writer` with the file `name`, open for writing in binary. A ScanError says
        which file could not be written."""
        try:
            with open(self.path(name), "wb") as file:
                writer(file)
        except (K.Error, OSError) as error:
            raise ScanError(f"cannot write {self.folder / name} ({reason(error)}); the files "
                            f"already in {self.folder} are left as they were") from None

    def keep(self):
        for name in OUTPUTS:
            if name in self.partial and self.partial[name].exists():
                os.replace(self.partial.pop(name), self.folder / name)
            else:
                (self.folder / name).unlink(missing_ok=True)
        self.discard()

    def discard(self):
        for path in self.partial.values():
            path.unlink(missing_ok=True)
        self.partial = {}


STL_ROUNDING = 0.1  # of the finest length that the mesh is held to: the most that STL may round


def write_files(outputs, points, tris, solution, detail):
    """Writes the mesh as OBJ, and as STL where its 32-bit numbers hold the vertices to within
    STL_ROUNDING of `detail`, the finest length that the mesh is held to; and the fit."""
    outputs.write("surface.obj", lambda file: K.export_obj(file, points, None, tris, None, None,
                                                           None, None, 1, feedback))
    rounding = single_precision_rounding(points)
    if rounding <= STL_ROUNDING * detail:
        outputs.write("surface.stl", lambda file: K.export_stl(file, points, tris, 0, feedback))
    elif np.isfinite(rounding):
        print(f"  no surface.stl: its 32-bit numbers would move vertices by up to "
              f"{rounding:.3g}, where the mesh is held to {detail:.3g} (surface.obj holds them)")
    else:
        size = np.linalg.norm(np.ptp(points, axis=0))
        print(f"  no surface.stl: its 32-bit numbers cannot hold a mesh {size:.3g} across")
    outputs.write("solution.morva",
                  lambda file: K.morvafile_save(file, list(data_items(solution))))


def write_radii(outputs, radii, slices, frame):
    """Writes the rings' radii, a row per slice, with where the slices lie and how their angles
    run, in the scan's units; `radii` and `slices` are in the frame."""
    unit = frame.unit
    steps = ", ".join(f"{angle:g}" for angle in slices.angles[:3])
    header = "\n".join([
        "Radii of the largest component of surface.obj, in the units of the scan's coordinates: "
        f"{len(radii)} slices across its long axis, each a ring of {radii.shape[1]} radii.",
        f"The axis runs from {triple(frame.outward(slices.start))} along the unit direction "
        f"{triple(slices.along)}; each slice lies across it, {slices.spacing * unit:.6g} from the "
        "next, and its radii are measured from the point of the axis in its plane, its centre.",
        f"Angle 0 points along {triple(slices.zero)} and the angles grow towards "
        f"{triple(slices.towards)}, every {slices.angles[1] - slices.angles[0]:g} degrees.",
        "Columns: the centre's distance along the axis from its start, the centre's x, y and z, "
        f"then the radii at {steps}, ... {slices.angles[-1]:g} degrees."])
    centres = slices.start + slices.distances[:, None] * slices.along
    rows = np.column_stack([slices.distances * unit, frame.outward(centres), radii * unit])
    outputs.write("radii.txt", lambda file: np.savetxt(file, rows, fmt="%.9g", header=header))


def triple(vector):
    return "(" + ", ".join(f"{value:.9g}" for value in vector) + ")"


def largest_component(points, tris):
    """The component of the mesh with the most faces: rings about one axis measure one."""
    parts = K.extract_mesh_parts(points, None, tris, None, K.NON_MANIFOLD_JOIN, None, None,
                                 feedback)
    part = max(parts, key=lambda part: len(part[2]) if part[2] is not None else 0)
    return part[0], part[2]


def draw(path, vertices, triangles, points, rings=None, caption=None):
    """Saves the picture into `path`: the mesh with the points over it, from two opposite sides,
    with `caption` (as `caption()` gives it). Returns whether it did; if not, it has said in one
    line why, and how to get one."""
    if not importlib.util.find_spec("tovel2"):
        print("  no picture: this build leaves the viewer out (VIEWER=disabled); "
              "`make` builds it where GTK+ 2 and OpenGL are installed")
        return False
    try:
        from gi.repository import GLib
        from picture import save_picture
    except ImportError as error:
        print(f"  no picture: the viewer does not import ({error})")
        return False
    if not os.environ.get("DISPLAY"):
        print("  no picture: no display; run under scripts/headless or set DISPLAY")
        return False
    try:
        save_picture(path, vertices, triangles, rings, points, caption)
    except GLib.Error as error:
        print(f"  no picture: cannot draw on display {os.environ['DISPLAY']} "
              f"({error.message}); run under scripts/headless")
        return False
    return True


def caption(path, count, result, drawn):
    """What the picture says of itself: its title, and the units of its axes' numbers."""
    if drawn.unit == 1 and not drawn.centre.any():
        units = "the scan's own coordinates and units"
    else:
        units = (f"the scan's coordinates less {triple(drawn.centre)}, over {drawn.unit:.6g}")
    shape = "a closed" if result.report["closed"] else "an open"
    kept = len(result.points)
    points = f"{kept:,} points" if kept == count else f"{kept:,} of its {count:,} points"
    return dict(title=f"{path.name}: {shape} mesh of {len(result.triangles):,} triangles from "
                f"{points}", units=units)


def picture_frame(frame):
    """Where the picture is drawn: in the scan's own coordinates, so that the axes' numbers are
    the file's, wherever the viewer's single precision holds them to a thousandth of the scan's
    size; else in the frame the steps ran in, as it says."""
    single = np.finfo(np.float32)
    offset = float(np.abs(frame.centre).max())
    if 1e-30 < frame.unit < 1e30 and offset <= 1e3 * frame.unit and offset < single.max / 16:
        return Frame(np.zeros(3), 1.0)
    print(f"  picture: drawn about the scan's centre, in units of {frame.unit:.3g}, which the "
          "viewer's single precision holds")
    return frame


def check_sample(closed, volume, rings):
    volume_error = abs(volume / sample_limb.volume() - 1)
    radius_error = np.abs(sample_limb.radial_errors(rings)).max()
    print(f"against the true shape: volume off by {volume_error:.2%}, "
          f"radii by at most {radius_error:.2%}")
    if not (closed and volume_error < 0.01 and radius_error < 0.01):
        sys.exit("The surface does not match the sample's shape.")


def positive(text):
    try:
        value = float(text)
    except ValueError:
        value = float("nan")
    if not value > 0 or not np.isfinite(value):
        raise argparse.ArgumentTypeError(f"{text} is not a positive length")
    return value


def smoothing(text):
    return text if text in ("auto", "none") else positive(text)


def parse_options():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("scan", nargs="?", type=pathlib.Path,
                        help="the scan; without one, a sample is made and checked")
    parser.add_argument("--output", type=pathlib.Path, default="build/demo", metavar="FOLDER",
                        help="where the results go (default: %(default)s)")
    parser.add_argument("--accuracy", type=positive, metavar="LENGTH",
                        help="the fit's accuracy, in the scan's units, in place of the one "
                             "chosen from the noise")
    parser.add_argument("--resolution", type=positive, metavar="LENGTH",
                        help="the length of the mesh's edges, in place of the one chosen from "
                             "the spacing and the curvature")
    parser.add_argument("--normals", choices=("auto", "keep", "orient", "estimate"),
                        default="auto",
                        help="the file's normals: used as they stand if they agree with their "
                             "neighbours, else their sides chosen again (auto); used as they "
                             "stand (keep); their sides always chosen again (orient); or left "
                             "out for normals estimated from the points (estimate)")
    parser.add_argument("--smoothing", type=smoothing, default="auto", metavar="none|auto|LENGTH",
                        help="how much the fit smooths: from the noise (auto), not at all, or by "
                             "this length")
    sides = parser.add_mutually_exclusive_group()
    sides.add_argument("--open", dest="open", action="store_true", default=None,
                       help="an open surface, cut back to the points, whatever the data say")
    sides.add_argument("--closed", dest="open", action="store_false",
                       help="a closed surface round the points, whatever the data say")
    return parser.parse_args()


def refuse_overwriting(scan, folder):
    """A ScanError if the results would replace the scan."""
    for name in OUTPUTS:
        target = folder / name
        if target.resolve() == scan.resolve() or (
                target.exists() and scan.exists() and os.path.samefile(target, scan)):
            raise ScanError(f"the results written into {folder} would replace the scan, {scan}: "
                            "choose another --output")


def shown(value, unit, power, digits):
    """value x unit ** power, to this many digits, also where that is beyond a double's range."""
    product = Decimal(value) * Decimal(unit) ** power
    if product == 0 or np.finfo(float).tiny <= abs(product) <= np.finfo(float).max:
        return f"{float(product):,.{digits}g}"
    mantissa, exponent = f"{product:.{digits - 1}e}".split("e")
    return f"{float(mantissa):.{digits}g}e{exponent}"


STEP_NAMES = dict(clean="cleaning", measure="measuring", orient="orienting normals",
                  fit="fitting", mesh="meshing", check="checking")


def main():
    sys.stdout.reconfigure(line_buffering=True)  # so that, piped, errors follow the steps' lines
    arguments = parse_options()
    options = Options(arguments.accuracy, arguments.resolution, arguments.normals,
                      arguments.smoothing, arguments.open)
    folder = arguments.output
    if arguments.scan:
        refuse_overwriting(arguments.scan, folder)
    folder.mkdir(parents=True, exist_ok=True)
    path = arguments.scan or folder / "sample.pto"
    if not arguments.scan:
        stage("making a sample", sample_limb.write_scan, path)

    scan = stage("reading", read, path)
    result = reconstruct(scan, options, run=lambda name, *rest: stage(
        STEP_NAMES[name], *rest, points=len(scan.points)))
    print(*(f"  {reason}" for reason in result.reasons), sep="\n")
    vertices, tris, solution, report = result.vertices, result.triangles, result.solution, \
        result.report
    frame = result.frame
    outputs = Outputs(folder)
    stage("writing", write_files, outputs, vertices, tris, solution, report["expected"] / MATCH)
    # The slices, the picture and the measures are taken in the frame, where they keep their
    # precision however small or large the scan.
    rings = None
    if result.closed:
        radii, rings, slices = stage("slicing", measure_rings, *largest_component(
            frame.inward(result.fine[0]), result.fine[1]))
        write_radii(outputs, radii, slices, frame)
    start = time.perf_counter()
    drawn = picture_frame(frame)
    drawn_rings = rings if rings is None or drawn is frame else frame.outward(np.asarray(rings))
    if draw(outputs.path("surface.png"), drawn.inward(vertices), tris, drawn.inward(result.points),
            drawn_rings, caption(path, len(scan.points), result, drawn)):
        print(f"{'drawing':<22}{time.perf_counter() - start:6.2f} s")
    outputs.keep()

    area, volume = K.mesh_area_and_volume(frame.inward(vertices), tris, None)
    # The others are the strays (below) and the repeats, which the cleaning drops first.
    repeats = len(scan.points) - len(result.points) - report["strays"]
    print(f"\n{len(scan.points):,} points, of which {len(result.points):,} kept" +
          (f" and {repeats:,} dropped as repeats of others" if repeats > 0 else "") +
          f"; {len(solution['centres']):,} centres, accurate to {solution['achievedacc']:.3g}")
    shape = (f"closed, volume {shown(volume, frame.unit, 3, 7)}" if report["closed"] else "open")
    print(f"{len(tris):,} triangles (from {len(result.fine[1]):,}) in {report['parts']} "
          f"component(s), {shape}; area {shown(area, frame.unit, 2, 6)}")
    if report["inward"] and report["ok"]:
        print("closed with its outside facing inward, as the scanners saw it from inside: its "
              "volume is negative")
    if (away := report["facing_away"]) and not away[2]:
        print(f"open, and its faces face away from {away[0]} at {away[1]:.0%} of the points: "
              "those sides were chosen again (see the normals above), and no other side is "
              "known; if the file's are right, the mesh is inside out")
    print(f"against the points: they lie {report['mean']:.3g} from the mesh on average and 95% "
          f"within {report['p95']:.3g}; {report['far_share']:.1%} of its area is farther from "
          f"every point than they reach (at most {report['far']:.3g})")
    if report["strays"]:
        print(f"against the strays: {report['strays']:,} points were dropped as strays; they lie "
              f"{report['strays_median']:.3g} from the mesh at the median, and "
              f"{report['strays_far']:,} of them farther than the points round them reach")
    if not arguments.scan:
        check_sample(report["closed"], volume * frame.unit**3, frame.outward(rings))
    print(f"The results are in {folder}/")
    if not report["ok"]:
        sys.exit(f"error: the mesh does not match the scan: {report['why']}")


if __name__ == "__main__":
    try:
        main()
    except (Interrupted, KeyboardInterrupt) as stop:
        print("\n" if sys.stdout.isatty() else "", end="", flush=True)  # past the progress
        during = f" while {stop}" if isinstance(stop, Interrupted) else ""
        sys.stderr.write(f"error: interrupted (Ctrl-C){during}: nothing more was done\n")
        sys.stderr.flush()
        # At once, as a shell's Ctrl-C does: the step's thread may be in work that cannot stop.
        # Only the files half written are cleared first, which the exit handlers would have done.
        atexit._run_exitfuncs()
        os._exit(128 + signal.SIGINT)
    except ScanError as error:
        sys.exit(f"error: {error}")
    except (K.Error, OSError, MemoryError) as error:
        sys.exit(f"error: {reason(error)}")
