"""One call that works for every function of the toolkit, for the tests that go through them all."""

import inspect
import io

import Korvane as K
import numpy as np

FEEDBACK = object()  # stands for the feedback argument
LEFT_OUT = object()  # stands for an argument that is not given, by position or by name


def fit_attributes(fittype):
    return dict(fittype=fittype, basicfunc=K.BIHARMONIC, basicfuncparam=(0.1, 1), degree=1, rho=0.0,
                confidence=1.0, reductionthresh=0.5, allowredundant=1, fitaccfactor=0.1, initial=0)


def sphere_points(count):
    height = (np.arange(count) + 0.5) * 2 / count - 1
    angle, radius = np.arange(count) * np.pi * (3 - np.sqrt(5)), np.sqrt(1 - height**2)
    return np.column_stack([radius * np.cos(angle), radius * np.sin(angle), height])


def working_calls(count=120, resolution=0.6):
    """{label: arguments} on a sphere of `count` points; a label starts with the function's name.

    A file argument is given as the bytes that it holds.
    """
    sphere = sphere_points(count)
    cloud = sphere * np.resize([0.8, 1, 1.2], count)[:, None]
    values = np.linalg.norm(cloud, axis=1) - 1
    flat, wave, tolerance = cloud[:, :2].copy(), np.sin(2 * cloud[:, 0]), np.full(count, 0.01)
    direct, reducing, bounded = map(fit_attributes, (K.FIT_DIRECT, K.FIT_REDUCE, K.FIT_ERROR_BAR))
    solution = K.fit3(None, cloud, values, None, 1e-3, 1000, 1, direct, None)
    solution2 = K.fit2(None, flat, wave, None, 1e-3, 1000, 1, direct, None)
    low, high, nodes = np.full(3, -1.9), np.full(3, 1.9), np.full(3, 1 + round(3 / resolution))
    surfacing = (solution, K.EvalWS(), resolution, 0.0, 1, 0, K.ISOSURF_CLOSE_PLUS,
                 K.ISOSURF_OPTIMAL, K.ISOSURF_TRI_ONLY, 1e-3, 0.0, low, high, 7, np.eye(4), 1, 1,
                 sphere[count // 2:])
    points, normals, tris, _ = K.isosurf(*surfacing, None)
    quads = np.array([[0, 1, 2, 3]], np.int32)
    grid = K.grideval3(solution, None, None, nodes, low, high, 1e-3, 0, 0, None)
    mesh, shade = (points, tris, quads), np.abs(points[:, 0])
    labels = np.zeros(len(tris), np.int32), np.zeros(1, np.int32)
    colours = (shade, shade, shade, 1.0)
    plane_fit = (0.0, 1.5, 1, 0.01)
    simplifying = (0.0, 10.0, 0, 0, 0, 1e-3, 0.0)
    sets = [("set", values, None, None)]
    items = [("a", values, K.MorvaFile_DOUBLE)]

    def contents(export, *arguments):
        file = io.BytesIO()
        export(file, *arguments)
        return file.getvalue()

    rows = contents(np.savetxt, np.column_stack([cloud, values]))
    with_feedback = {
        "unique2": (flat, 0.1, 0),
        "unique3": (cloud, 0.1, 1),
        "uniquemesh": (cloud, 0.3, 0),
        "fit2": (None, flat, wave, None, 0.01, 1000, 1, direct),
        "fit3": (solution, cloud, values, None, 1e-4, 1000, 1, direct | {"initial": 1}),
        "fit3 reducing": (None, cloud, wave, tolerance, 0.01, 1000, 1, reducing),
        "pointeval2": (solution2, K.EvalWS(), flat, 1e-6, 0.0, 1),
        "pointeval3": (solution, K.EvalWS(), cloud, 1e-6, 0.0, 1),
        "grideval2": (solution2, None, np.full(2, resolution), None, low[:2], high[:2],
                      1e-6, 0.0, 0),
        "grideval3": (solution, None, None, nodes, low, high, 1e-6, 0.0, 1),
        "isosurf": surfacing,
        "mcubes": (grid, 0.0, 0, 1, 0),
        "simplify": (points, tris, None, solution, None, 0.1, *simplifying),
        "simplifyRGB": (points, tris, None, solution, None, 0.1,
                        (solution, solution, solution, 0.5, 1e-3, 0.0), *simplifying),
        "check_mesh": (*mesh, 1),
        "extract_mesh_parts": (points, None, tris, None, K.NON_MANIFOLD_KEEP, None, None),
        "extract_mesh_parts by labels": (points, normals, tris, quads, K.NON_MANIFOLD_JOIN,
                                         *labels),
        "normals_from_mesh": (points, tris, None),
        "normals_from_points": (sphere, np.zeros_like(sphere), *plane_fit),
        "normals_from_signs": (sphere, sphere, *plane_fit),
        "normals_from_scan": (sphere, 5 * np.eye(3)[:2], np.array([20, count - 20]), *plane_fit),
        "density_from_normals": (sphere, sphere, 0.01, 0.1, 0, 0, 1.0, 20.0, 50, 0.1),
        "density_from_normals by values": (sphere, sphere, 0.01, 0.1, 0, 1, 1.0, 20.0, 50, 0.1),
        "remove_outliers": (cloud, 4, 2.0),
        "trim2": (flat, flat[::9], 0.1),
        "trim3": (cloud, sphere[::9], 0.3),
        "disttopoints2": (flat, flat[::9]),
        "disttopoints3": (cloud, sphere[::9]),
        "trimmeshedges": (points, tris[::2], quads[:0], sphere[::9], 0.3),
        "import_txt": (rows, "%x %y %z %<set>v", "#"),
        "import_pto": (b"%d 0 0 0\n" % count + rows,),
        "import_ptx": (b"1\n%d\n" % count + b"1 0 0 0\n" * 8 + rows,),
        "import_obj": (contents(K.export_obj, points, normals, tris, quads, *colours, None),),
        "import_stl": (contents(K.export_stl, points, tris, 0, None),),
        "export_txt2": (b"", flat, values, tolerance, flat, sets, "%x %(e)v %dy %<set>v\n"),
        "export_txt3": (b"", cloud, values, tolerance, cloud, sets, "%z %(.2f)a %dz %<set>v\n"),
        "export_obj": (b"", points, normals, tris, quads, *colours),
        "export_stl": (b"", points, tris, 1),
        "export_dxf": (b"", *mesh, 3),
        "export_vrml": (b"", *mesh, *colours),
        "export_iges": (b"", *mesh, 1),
    }
    return {label: (*arguments, FEEDBACK) for label, arguments in with_feedback.items()} | {
        "fit3 within bounds": (None, cloud, wave, tolerance, 0.01, 1000, 1, bounded, FEEDBACK,
                               np.resize([3, 3, 1], count)),
        "transformrbf2": (solution2, np.diag([2.0, 2, 1])),
        "transformrbf3": (solution, np.eye(4)),
        "mesh_area_and_volume": mesh,
        "morvafile_save": (b"", items, 1, "comment"),
        "morvafile_load": (contents(K.morvafile_save, items, 1),),
        "Feedback": (3, print),
        "EvalWS": (),
    }


def can_abort(label, arguments):
    """All that take a feedback object can, but for three that are a single pass over a mesh."""
    single_pass = ("export_iges", "extract_mesh_parts by labels", "normals_from_mesh")
    return label not in single_pass and any(argument is FEEDBACK for argument in arguments)


def call(label, arguments, feedback, open_file=io.BytesIO, by_name=()):
    """The function's result or, if it has none, what it wrote. The arguments at the positions
    `by_name` are given by keyword, with the names of the function's signature; those that are
    LEFT_OUT are not given at all."""
    name = label.split()[0]
    arguments = [feedback if argument is FEEDBACK else argument for argument in arguments]
    if arguments and isinstance(arguments[0], bytes):
        arguments[0] = open_file(arguments[0])
    function = getattr(K, name)
    names = list(inspect.signature(function).parameters)
    keywords = {names[at]: arguments[at] for at in by_name if arguments[at] is not LEFT_OUT}
    positional = arguments[:min(by_name, default=len(arguments))]
    result = function(*[argument for argument in positional if argument is not LEFT_OUT],
                      **keywords)
    return arguments[0].getvalue() if name.startswith("export") or name.endswith("save") else result
