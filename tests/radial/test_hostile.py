"""Every function of the radial module, with each argument spoilt in turn."""

import inspect

import _Radiform as R
import numpy as np
import pytest

import hostile
from radial.support import doubles, ints, make_axis, make_mesh

FUNCTIONS = [name for name in dir(R) if not name.startswith("_")]

# A tetrahedron that the axis runs through.
VERTICES = np.array([(9, 0, -1), (-9, 9, -1), (-9, -9, -1), (0, 0, 20)], float)
TRIANGLES = np.array([(0, 1, 2), (0, 3, 1), (0, 2, 3), (1, 3, 2)], np.int32)


def tetrahedron(vertices=VERTICES, triangles=TRIANGLES):
    return make_mesh(vertices, triangles)


def job(axis=None, mesh=None):
    obj = R.createAaopObject(axis or make_axis(), 90, 5, mesh or tetrahedron())
    if obj is not None:
        hostile.attempt(R.processAaopObject, obj)
    return obj


def vector(*xyz):
    return lambda: doubles(xyz)


# Makes an argument that works, by its name in the function's signature; any other is 1.
GOOD = {
    "a": lambda: doubles(VERTICES), "handle": vector(0), "landmark": vector(1, 1, 1),
    "out": vector(0, 0, 0), "u": vector(1, 0, 0), "v": vector(0, 1, 0), "b": vector(0, -1, -1),
    "c": vector(-1, 0, 9), "e": vector(0, -1, 9), "vertices": lambda: doubles(VERTICES),
    "nvertices": lambda: 4, "tris": lambda: ints(TRIANGLES), "ntris": lambda: 4,
    "axis": make_axis, "mesh": tetrahedron, "obj": job, "angleStep": lambda: 90,
}


def good_arguments(name):
    good = dict(GOOD, a=GOOD["tris"]) if name.startswith("iarray") else GOOD
    parameters = inspect.signature(getattr(R, name)).parameters
    return [good.get(parameter, lambda: 1)() for parameter in parameters]


def hostile_handles():
    """Of every type: live, empty, full of extremes, deleted, taken over, and into a dead object."""
    deleted = [doubles(VERTICES), ints(TRIANGLES), make_axis(), tetrahedron(), job()]
    deleted += [R.getRadii(deleted[-1]), R.getSlicePlaneEqtn(deleted[-1])]
    for handle in deleted[:5]:
        R.delete_array(handle)
    taken = [make_axis(), tetrahedron()]
    owner = job(*taken)
    return [*deleted, *taken, owner, R.getRadii(owner), R.getSlicePlaneEqtn(owner),
            R.new_array(0), R.new_iarray(0), make_axis(0), make_axis(1e300), tetrahedron(),
            *map(doubles, hostile.spoilt_contents(VERTICES)),
            *map(ints, [TRIANGLES - 1, TRIANGLES + 1, 0 * TRIANGLES, hostile.INT_MAX - TRIANGLES])]


def use(result):
    """Puts what a call returned to every use that it could have."""
    for obj in (result, hostile.attempt(job, axis=result), hostile.attempt(job, mesh=result)):
        hostile.attempt(R.processAaopObject, obj)
        hostile.attempt(R.convertLandmark, obj, doubles((1, 1, 1)), R.new_array(3))
    for read in (R.darray_get, R.iarray_get):
        hostile.attempt(read, result, 0)
    repr(result)


@pytest.mark.parametrize("name", FUNCTIONS)
def test_function(name):
    function = getattr(R, name)
    with hostile.confined():
        function(*good_arguments(name))
        for position in range(len(good_arguments(name))):
            for value in hostile.VALUES + hostile_handles():
                arguments = good_arguments(name)  # afresh, since a call may delete or take them
                arguments[position] = value
                result = hostile.attempt(function, *arguments)
                if result is not hostile.RAISED:
                    use(result)
                    hostile.attempt(function, *arguments)
