// Wrappers for making the mesh of a level set, and for simplifying it.

#include "toolkit/python/call.h"

#include <algorithm>
#include <array>

#include "toolkit/python/evalws_object.h"
#include "toolkit/python/module.h"
#include "toolkit/python/records.h"
#include "toolkit/surface/isosurface.h"
#include "toolkit/surface/mcubes/mcubes.h"
#include "toolkit/surface/mesh_builder.h"
#include "toolkit/surface/simplify/simplify.h"

namespace korvane {
namespace {

// Follows the surface into a mesh of its own and returns copies of the arrays. `attr` only points
// at `matrix` and `seed_list`, so both are declared at this level, to live until the run ends.
Ref isosurf(PyObject* args) {
    PyObject *solution_dict, *evalws, *min_object, *max_object, *orient, *seeds, *feedback;
    double resolution, threshold;
    EvalAttr evalattr;
    IsosurfAttr attr;
    // Letters and pointers pair up by position, so a change to one needs the same change to the
    // other. `shellthickness` is not among them and keeps its default.
    parse_arguments(args, "OOddiiiiiddOOiOiiOO", &solution_dict, &evalws, &resolution, &threshold,
                    &attr.normals, &attr.invert, &attr.cap, &attr.mesh, &attr.face,
                    &evalattr.accuracy, &evalattr.smooth, &min_object, &max_object, &attr.fit,
                    &orient, &attr.transformbbox, &attr.seedlimit, &seeds, &feedback);

    require_finite("resolution", resolution);
    require_finite("threshold", threshold);
    require_finite("accuracy", evalattr.accuracy);
    require_finite("smooth", evalattr.smooth);
    Call call(feedback);
    auto min = Convert_Vector<3>(min_object, "min");
    auto max = Convert_Vector<3>(max_object, "max");
    require_finite("min", min);
    require_finite("max", max);
    std::array<double, 16> matrix;
    if (given(orient)) {
        matrix = Convert_Matrix<4>(orient, "orient");
        require_finite("orient", matrix);
        attr.orient = matrix.data();
    }
    const Solution3 converted = Convert_DictToSolution<3>(call, solution_dict);
    PointList seed_list;
    if (given(seeds)) {
        seed_list =
            Convert_PointList<3>(call, seeds, nullptr, nullptr, nullptr, {.location = "seeds"});
        // Three coordinates for each seed, counted in `size_t` so that a long list does not
        // overflow an int.
        require_finite("seeds", seed_list.Location, size_t{3} * seed_list.Length, 3);
        attr.seeds = &seed_list;
        // A limit outside the list means the whole list: with 10 seeds, both -1 and 25 become 10.
        // Zero is left as it is, and is reported as no limit.
        if (attr.seedlimit < 0 || attr.seedlimit > seed_list.Length) {
            attr.seedlimit = seed_list.Length;
        }
    }

    EvalWSInUse workspace(evalws);
    // The run is given the solution that `adopt` returns, not `converted` itself.
    const Solution3* solution = workspace.adopt(converted);
    OwnedMesh mesh;
    call.watch(mesh);
    call.run([&](Feedback* record) {
        return Korvane_Isosurf3(solution, &evalattr, workspace.slot(), &mesh, threshold, resolution,
                                min.data(), max.data(), &attr, record);
    });
    return Convert_MeshToTuple(mesh);
}

/// A grid's values, times a sign.
struct SignedGrid {
    // The two travel together as the `data` of `Mcubes_GridSlice`, so the object must last as long
    // as the extraction.
    Grid3 grid;
    double sign;
};

// Fills `values` with the slice at height `z`. Slices lie one after another, so in a grid of 4 by
// 3 by 5 an area is 12 values and slice 2 starts at value 24.
int Mcubes_GridSlice(int z, double* values, void* data) {
    constexpr int NO_SUCH_SLICE = 2;
    const SignedGrid& source = *static_cast<const SignedGrid*>(data);
    // A height past the last slice is refused, since it would read beyond the values.
    if (z >= source.grid.Size[2]) return NO_SUCH_SLICE;
    // The cast comes first, so that the product is not worked out as an int.
    const size_t area = static_cast<size_t>(source.grid.Size[0]) * source.grid.Size[1];
    const double* const slice = source.grid.Value + z * area;
    std::transform(slice, slice + area, values,
                   [sign = source.sign](double value) { return sign * value; });
    return MCUBES_OK;
}

Ref mcubes(PyObject* args) {
    PyObject *grid_dict, *feedback;
    double threshold;
    int flip, cap, keep_quads;
    parse_arguments(args, "OdiiiO", &grid_dict, &threshold, &flip, &cap, &keep_quads, &feedback);

    require_finite("threshold", threshold);
    Call call(feedback);
    // The extractor caps what is below the threshold, so to cap what is above, all is negated.
    const bool negated = cap == ISOSURF_CLOSE_MINUS;
    // With a threshold of 5, a value of 7 becomes -7 and the threshold -5: what was above is now
    // below and gets the cap. The surface stays where it was because both are multiplied by the
    // same sign.
    SignedGrid source = {Convert_DictToGrid3(call, grid_dict), negated ? -1.0 : 1.0};
    const Grid3& grid = source.grid;
    OwnedMesh mesh;
    const int code = call.try_run([&](Feedback* record) {
        int status = mcubes_extract(grid.Size, source.sign * threshold, Mcubes_GridSlice, &source,
                                    grid.Min, grid.Spacing, cap != ISOSURF_OPEN, 0,
                                    &record->progress, &record->abort, &mesh);
        // The extractor may make quads, so they are split here unless the caller wants them. An
        // empty mesh has nothing to split.
        if (status == MCUBES_OK && mesh.Length > 0 && !keep_quads) {
            status = mcubes_split_quads(&mesh);
            set_progress(record, 1);
        }
        if (status != MCUBES_OK) return status == MCUBES_ABORTED ? API_ABORTED : API_INTERNAL_ERROR;
        // Negating swaps the two sides of the surface, and with them the way the faces turn. One
        // reversal makes up for it, and a `flip` asked for as well cancels that reversal, so the
        // faces stay as made.
        if ((flip != 0) != negated) reverse_faces(mesh);
        return API_OK;
    });
    // An abort is raised as what it is, while the other failures share one message.
    if (code == API_ABORTED) call.raise_for(code);
    if (code != API_OK) raise_error(KorvaneError, "MCubes failed");
    // An empty mesh counts as success inside the run, but the Python caller gets an error for it.
    if (mesh.Length == 0) raise_error(KorvaneError, "No isosurface found");
    return Convert_MeshToTuple(mesh);
}

/// The colour argument of `simplifyRGB`.
struct Colours {
    // `solutions` and `attrs` share the channel as their index. Without a colour argument a
    // default object stands here, and `simplify` then returns before it reads any of it.
    Solution3 solutions[3] = {};
    EvalAttr attrs[3];
    double step_limit = 0;
};

// Unpacks three solution dicts, a step limit, an accuracy and a smoothing width. The solutions
// point into arrays that `call` keeps, so the result must not outlive it.
Colours convert_colours(Call& call, PyObject* tuple) {
    if (!PyTuple_Check(tuple)) {
        raise_error(PyExc_TypeError, "colour argument must be a tuple or None");
    }
    Colours colours;
    PyObject* dicts[3];
    EvalAttr attr;
    parse_arguments(tuple, "OOOddd", &dicts[0], &dicts[1], &dicts[2], &colours.step_limit,
                    &attr.accuracy, &attr.smooth);
    require_finite("colour accuracy", attr.accuracy);
    require_finite("colour smooth", attr.smooth);
    for (int channel = 0; channel < 3; ++channel) {
        colours.solutions[channel] = Convert_DictToSolution<3>(call, dicts[channel]);
        // The tuple has one accuracy and one width, which all three channels use.
        colours.attrs[channel] = attr;
    }
    return colours;
}

// One body for both Python functions, which differ by a single argument, the colour tuple.
template <bool TakesColours>
Ref simplify(PyObject* args) {
    PyObject *points, *tris, *quads, *solution_dict, *unused, *feedback;
    // Stays null in `simplify`, which thus takes the same path as `simplifyRGB` given None.
    PyObject* colour_tuple = nullptr;
    double error_limit, threshold;
    SimplifyAttr attr;
    EvalAttr evalattr;
    // `colour` is either empty or one pointer, so the place between `error_limit` and `threshold`
    // closes up when there is no colour argument. The formats below differ by one O in that same
    // place.
    const auto parse = [&](const char* format, auto*... colour) {
        parse_arguments(args, format, &points, &tris, &quads, &solution_dict, &unused, &error_limit,
                        colour..., &threshold, &attr.min_angle, &attr.points_limit,
                        &attr.faces_limit, &attr.inverted, &evalattr.accuracy, &evalattr.smooth,
                        &feedback);
    };
    if constexpr (TakesColours) {
        parse("OOOOOdOddiiiddO", &colour_tuple);
    } else {
        parse("OOOOOdddiiiddO");
    }
    require_finite("accuracy", evalattr.accuracy);
    require_finite("smooth", evalattr.smooth);

    Call call(feedback);
    const Mesh3 input = Convert_Mesh(call, points, tris, quads);
    const Solution3 solution = Convert_DictToSolution<3>(call, solution_dict);
    const bool coloured = given(colour_tuple);
    const Colours colours = coloured ? convert_colours(call, colour_tuple) : Colours();
    OwnedMesh output;
    call.run([&](Feedback* record) {
        if (!coloured) {
            return Simplify_WithoutColour(&input, &output, &solution, &evalattr, error_limit,
                                          threshold, &attr, record);
        }
        const Solution3* const rgb = colours.solutions;
        return Korvane_Simplify3(&input, &output, &solution, &evalattr, error_limit, threshold,
                                 &rgb[0], &rgb[1], &rgb[2], colours.attrs, colours.step_limit,
                                 &attr, record);
    });
    const Ref mesh = Convert_MeshToTuple(output);
    // Adds the contents of `result_error` after the four items of the mesh. It is read only now
    // because the run gets `attr` by pointer.
    return Ref::take(PySequence_Concat(mesh.get(), tuple_of(attr.result_error).get()));
}

}  // namespace

void add_surface(PyObject* module) {
    // Static because Python keeps pointers to these rows for as long as the functions exist; the
    // empty row marks the end. `function` allows a wrapper one name only, which is why the two
    // forms of `simplify` are separate instances.
    static PyMethodDef functions[] = {
        function<isosurf>("isosurf"),
        function<mcubes>("mcubes"),
        function<simplify<false>>("simplify"),
        function<simplify<true>>("simplifyRGB"),
        {},
    };
    Module_AddFunctions(module, functions);
    // The values that callers pass for `cap`, `mesh`, `face` and `fit`.
    Module_AddConstants(module,
                        {NAMED_CONSTANT(ISOSURF_OPEN), NAMED_CONSTANT(ISOSURF_CLOSE_MINUS),
                         NAMED_CONSTANT(ISOSURF_CLOSE_PLUS), NAMED_CONSTANT(ISOSURF_OPTIMAL),
                         NAMED_CONSTANT(ISOSURF_PLANE), NAMED_CONSTANT(ISOSURF_GRID),
                         NAMED_CONSTANT(ISOSURF_TRI_ONLY), NAMED_CONSTANT(ISOSURF_QUAD_ONLY),
                         NAMED_CONSTANT(ISOSURF_TRI_AND_QUAD), NAMED_CONSTANT(ISOSURF_FIT_NONE),
                         NAMED_CONSTANT(ISOSURF_FIT_X), NAMED_CONSTANT(ISOSURF_FIT_Y),
                         NAMED_CONSTANT(ISOSURF_FIT_Z)});
}

}  // namespace korvane
