// Wrappers for preparing scanned points (outliers, normals, off-surface points), and for relating
// points and vertices to other points.

#include "toolkit/python/call.h"

#include <algorithm>
#include <numeric>
#include <vector>

#include "toolkit/core/duplicates.h"
#include "toolkit/python/module.h"
#include "toolkit/python/records.h"
#include "toolkit/surface/points/density.h"
#include "toolkit/surface/points/normals.h"
#include "toolkit/surface/points/outliers.h"
#include "toolkit/surface/points/trim.h"

namespace korvane {
namespace {

/// The arguments with which the three wrappers for normals end.
struct NormalsArguments {
    /// `leading` are the objects before them.
    template <class... Leading>
    NormalsArguments(PyObject* args, const char* format, Leading... leading) {
        // The format's last five letters must be "ddidO" to fit these targets, after one letter
        // for each pointer in `leading`. The pointers pass through C varargs, so nothing checks
        // their types against the letters.
        parse_arguments(args, format, leading..., &plane_radius, &min_plane_factor,
                        &estimate_accuracy, &default_accuracy, &feedback);
        require_number("radius", plane_radius);
        require_number("factor", min_plane_factor);
    }

    double plane_radius;
    double min_plane_factor;
    int estimate_accuracy;
    double default_accuracy;
    // Borrowed from the arguments tuple, as `PyArg_ParseTuple` hands it out, so it is valid only
    // while the caller holds that tuple.
    PyObject* feedback;
};

/// Runs a front-end on new arrays for the normals, which start as `vectors` unless that is null,
/// and for the accuracies.
template <class Data, class FrontEnd>
Ref estimate_normals(Call& call, FrontEnd front_end, Data& data, PyObject* vectors,
                     const NormalsArguments& arguments) {
    // A new array, so that the front-end writes its normals here and not into the caller's
    // vectors, which are only copied in.
    const auto normals = Array<double>::zeros({data.Length, 3});
    if (vectors) {
        std::copy_n(Array_PointsArg<3>(call, vectors, data.Length, "normals").data(),
                    size_t{3} * data.Length, normals.data());
    }
    // The front-end gets its output through the fields of `data`: it writes into the memory of the
    // arrays that are returned below.
    data.Gradient = normals.data();
    Array<double> accuracies;
    if (arguments.estimate_accuracy) {
        accuracies = Array<double>::zeros({data.Length});
        data.Accuracy = accuracies.data();
        // Propagation leaves the accuracies that it finds where it makes no normal.
        std::fill_n(data.Accuracy, data.Length, arguments.default_accuracy);
    }
    call.run([&](Feedback* record) {
        return front_end(&data, MAIN_FIELDS, arguments.plane_radius, arguments.min_plane_factor,
                         arguments.estimate_accuracy, arguments.default_accuracy, record);
    });
    // The result changes its form with the flag: a tuple of normals and accuracies if accuracies
    // were asked for, otherwise the bare array of normals.
    return arguments.estimate_accuracy ? tuple_of(normals, accuracies) : Ref(normals);
}

// The vectors are required here: they go on to the conversion as they are, so None does not count
// as left out, as it does in `normals_from_points`.
Ref normals_from_signs(PyObject* args) {
    PyObject *points, *vectors;
    const NormalsArguments arguments(args, "OOddidO", &points, &vectors);
    Call call(arguments.feedback);
    PointList list = Convert_PointList<3>(call, points);
    return estimate_normals(call, Korvane_NormalsFromSigns3, list, vectors, arguments);
}

// The vectors are optional: None becomes null, and the normals then start as zeros.
Ref normals_from_points(PyObject* args) {
    PyObject *points, *vectors;
    const NormalsArguments arguments(args, "OOddidO", &points, &vectors);
    Call call(arguments.feedback);
    PointList list = Convert_PointList<3>(call, points);
    return estimate_normals(call, Korvane_NormalsFromPoints3, list,
                            given(vectors) ? vectors : nullptr, arguments);
}

Ref normals_from_scan(PyObject* args) {
    PyObject *points, *origins_object, *sizes_object;
    const NormalsArguments arguments(args, "OOOddidO", &points, &origins_object, &sizes_object);
    Call call(arguments.feedback);
    const PointList list = Convert_PointList<3>(call, points);
    const auto origins = Array_PointsArg<3>(call, origins_object, ANY_SIZE, "origins");
    require_finite("origins", origins.data(), size_t{3} * origins.size(), 3);
    const auto sizes = Array_IntsArg(call, sizes_object, ANY_SIZE, "sizes");
    // The scan below carries one count for both arrays, so arrays of different lengths have to be
    // stopped here.
    if (sizes.size() != origins.size()) {
        raise_error(PyExc_ValueError,
                    "sizes: 'size' must be the same length as 'origin': %d sizes for %d origins",
                    sizes.size(), origins.size());
    }
    // The scan holds a copy of the list's fields, so `estimate_normals` sets `Gradient` on the
    // copy and `list` stays as it was. Its pointers lead into `origins` and `sizes`, which live
    // until this function returns.
    Scan scan = {list, origins.size(), origins.size(), origins.data(), sizes.data()};
    return estimate_normals(call, Korvane_NormalsFromScan3, scan, nullptr, arguments);
}

/// The points, values and sources of the surface points, followed by those of the new ones.
Ref density_to_tuple(const PointList& surface, const OffSurfacePoints& added) {
    // With 3 surface points and one new point of value 0.5 and source 1, the values are 0, 0, 0,
    // 0.5 and the sources 0, 1, 2, 1.
    const npy_intp total = surface.Length + std::ssize(added);
    const auto points = Array<double>::zeros({total, 3});
    const auto values = Array<double>::zeros({total});
    const auto sources = Array<int>::zeros({total});
    // `copy_n` returns the place after the last number it wrote, which is where the first new
    // point goes.
    double* location = std::copy_n(surface.Location, size_t{3} * surface.Length, points.data());
    double* value = values.data() + surface.Length;
    int* source = sources.data() + surface.Length;
    // Each surface point is its own source. The numbering stops at `source`, the first slot of the
    // new points.
    std::iota(sources.data(), source, 0);
    for (const OffSurfacePoint& point : added) {
        location = std::copy_n(point.location, 3, location);
        *value++ = point.value;
        *source++ = point.source;
    }
    return tuple_of(points, values, sources);
}

Ref density_from_normals(PyObject* args) {
    PyObject *points, *normals, *feedback;
    double min_length, max_length;
    DensityAttr attr;
    // The flags and limits are parsed straight into `attr`, so a change of a field's type there
    // needs a change of its letter here.
    parse_arguments(args, "OOddiiddidO", &points, &normals, &min_length, &max_length,
                    &attr.one_sided, &attr.use_values, &attr.max_increase, &attr.cone_angle,
                    &attr.grid_points, &attr.grid_max_distance, &feedback);

    Call call(feedback);
    PointList list = Convert_PointList<3>(call, points);
    // The array's handle is gone at the end of this statement; the pointer stays good because
    // `call` keeps the converted array. There must be one normal for each point.
    list.Gradient = Array_PointsArg<3>(call, normals, list.Length, "normals").data();
    // How many points are made is known only after the run, so they are gathered here first and
    // the result arrays are sized afterwards.
    OffSurfacePoints added;
    call.run([&](Feedback* record) {
        return Density_MakePoints(&list, MAIN_FIELDS, max_length, min_length, &attr, &added,
                                  record);
    });
    return density_to_tuple(list, added);
}

Ref remove_outliers(PyObject* args) {
    PyObject *points, *feedback;
    int cluster_size;
    double threshold;
    parse_arguments(args, "OidO", &points, &cluster_size, &threshold, &feedback);
    require_number("threshold", threshold);

    Call call(feedback);
    const PointList list = Convert_PointList<3>(call, points);
    double mean = 0, deviation = 0;
    // A statement of its own, ahead of the tuple: the run writes `mean` and `deviation` through
    // the lambda's references, and the tuple must read them after that.
    const Ref flags =
        call.run_for_keep_flags(list.Length, [&](int* keep, int* num_kept, Feedback* record) {
            return Korvane_RemoveOutliers3(&list, cluster_size, threshold, keep, num_kept, &mean,
                                           &deviation, record);
        });
    return tuple_of(flags, mean, deviation);
}

template <int Dim>
Ref trim(PyObject* args) {
    PyObject *points, *trim_points, *feedback;
    double distance;
    parse_arguments(args, "OOdO", &points, &trim_points, &distance, &feedback);

    Call call(feedback);
    const PointList list = Convert_PointList<Dim>(call, points);
    // No value, accuracy or gradient goes with these points. The name given here makes an error
    // speak of `trim_points` and not of the first argument.
    const PointList trim_list = Convert_PointList<Dim>(call, trim_points, nullptr, nullptr, nullptr,
                                                       {.location = "trim_points"});
    // There is one flag for each point of `points`; the trim points are only read.
    return call.run_for_keep_flags(list.Length, [&](int* keep, int* num_kept, Feedback* record) {
        return Korvane_TrimPointList<Dim>(&list, &trim_list, distance, keep, num_kept, record);
    });
}

template <int Dim>
Ref disttopoints(PyObject* args) {
    PyObject *points, *trim_points, *feedback;
    parse_arguments(args, "OOO", &points, &trim_points, &feedback);

    Call call(feedback);
    PointList list = Convert_PointList<Dim>(call, points);
    const PointList trim_list = Convert_PointList<Dim>(call, trim_points, nullptr, nullptr, nullptr,
                                                       {.location = "trim_points"});
    auto distances = Array<double>::zeros({list.Length});
    // The front-end returns the distances in the list's value field, so that field is pointed at
    // the result array. This is why `list` is not const.
    list.Value = distances.data();
    call.run([&](Feedback* record) {
        return Korvane_DistanceToPoints<Dim>(&list, MAIN_FIELDS, &trim_list, record);
    });
    return distances;
}

// The flags are for the vertices of the mesh, not for its faces. Either `tris` or `quads` may be
// None, which `Convert_Mesh` turns into a count of zero.
Ref trimmeshedges(PyObject* args) {
    PyObject *points, *tris, *quads, *trim_points, *feedback;
    double distance;
    parse_arguments(args, "OOOOdO", &points, &tris, &quads, &trim_points, &distance, &feedback);

    Call call(feedback);
    const Mesh3 mesh = Convert_Mesh(call, points, tris, quads);
    const PointList trim_list = Convert_PointList<3>(call, trim_points, nullptr, nullptr, nullptr,
                                                     {.location = "trim_points"});
    return call.run_for_keep_flags(mesh.Length, [&](int* keep, int* num_kept, Feedback* record) {
        return Korvane_TrimMesh3(&mesh, &trim_list, distance, keep, num_kept, record);
    });
}

Ref uniquemesh(PyObject* args) {
    PyObject *points, *feedback;
    double distance;
    int relative;
    parse_arguments(args, "OdiO", &points, &distance, &relative, &feedback);
    require_number("distance", distance);

    Call call(feedback);
    const PointList list = Convert_PointList<3>(call, points);
    // Working space for the front-end, used below but not returned.
    std::vector<int> keep(list.Length);
    const auto duplicate_of = Array<int>::zeros({list.Length});
    int num_kept = 0;
    call.run([&](Feedback* record) {
        return Korvane_Unique3(&list, distance, relative, keep.data(), duplicate_of.data(),
                               &num_kept, record);
    });
    // A kept point has 0 in the result, whatever the front-end left in its entry.
    for (int i = 0; i < list.Length; ++i) {
        if (keep[i]) duplicate_of.data()[i] = 0;
    }
    // None tells the caller that nothing was dropped. Of 4 points with 4 kept the result is None;
    // with 3 kept it is the array of 4 entries.
    return num_kept == list.Length ? none() : Ref(duplicate_of);
}

}  // namespace

// The table is static because the function objects go on pointing at its rows. The wrappers that
// are templates have one row for each dimension, as Python picks the dimension by the function's
// name.
void add_point_tools(PyObject* module) {
    static PyMethodDef functions[] = {
        function<normals_from_signs>("normals_from_signs"),
        function<normals_from_points>("normals_from_points"),
        function<normals_from_scan>("normals_from_scan"),
        function<density_from_normals>("density_from_normals"),
        function<remove_outliers>("remove_outliers"),
        function<uniquemesh>("uniquemesh"),
        function<trimmeshedges>("trimmeshedges"),
        function<trim<2>>("trim2"),
        function<trim<3>>("trim3"),
        function<disttopoints<2>>("disttopoints2"),
        function<disttopoints<3>>("disttopoints3"),
        {},
    };
    Module_AddFunctions(module, functions);
}

}  // namespace korvane
