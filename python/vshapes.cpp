// The class VShape and its subclasses Tris, Lines and Points.
#include "python/binding.h"

#include "lib/shapes/tovellines.h"
#include "lib/shapes/tovelpoints.h"
#include "lib/shapes/toveltris.h"
#include "python/families.h"

namespace pytovel {
namespace {

/// Null where an optional array was left out.
using Source = const TovelNumpyArray*;

/// A new shape being filled from its constructor's arguments. Each step raises if it fails.
template <typename T>
class Builder {
public:
    // Gives the new shape its vertex count and then its locations, so an array of 5 rows makes a
    // shape of 5 vertices before the data goes in. `locations` must not be null: `size` reads its
    // `dims` untested, while `fill` accepts null.
    Builder(Construction<T> construction, Source locations) : shape_(construction.create()) {
        size(tovel_vshape_set_n_vertices, locations);
        fill(tovel_vshape_set_locations, locations);
    }

    /// Sets a count to the array's number of rows.
    template <typename Class>
    const Builder& size(gboolean (*set_count)(Class*, guint), Source array) const {
        // The setter reports failure by returning FALSE and has no GError to raise from, so a
        // refusal becomes `std::bad_alloc`. `Class` is deduced from the setter, which lets one
        // chain mix setters of the base and of the subclass.
        if (!set_count(as<Class>(), array->dims[0])) throw std::bad_alloc();
        return *this;
    }

    // Calls a setter of the form (shape, array, flags..., GError**). `Parameters` is deduced from
    // the setter and `Flags` from the extra arguments, so one template serves
    // `tovel_tris_set_faces`, with no flag, and `tovel_vshape_set_texcoords`, with one.
    template <typename Class, typename... Parameters, typename... Flags>
    const Builder& fill(gboolean (*set)(Class*, Parameters...), Source array,
                        Flags... flags) const {
        // Starts null so that a skipped setter leaves no error to find. The setter's own result is
        // ignored: a failure counts only if it fills in `error`.
        GError* error = nullptr;
        if (array != nullptr) set(as<Class>(), array, flags..., &error);
        check_error(error);
        return *this;
    }

private:
    template <typename Class>
    Class* as() const {
        // The shapes are C structs, unrelated types to C++, so a `TovelTris*` does not convert by
        // itself to the `TovelVShape*` that a vertex setter takes.
        return G_TYPE_CHECK_INSTANCE_CAST(shape_, tovel::type_of<Class>(), Class);
    }

    T* shape_;
};

// The parameters arrive in the order of the names listed in `add_tris`. The seven arrays share one
// type, so reordering them in just one of the two places still compiles, and puts data in the
// wrong array.
void construct_tris(Construction<TovelTris> self, Source locations, Source faces, Source normals,
                    Source texcoords, Source colours, Source face_texcoords, Source face_colours,
                    gboolean normalise_texcoords, gboolean normalise_face_texcoords) {
    // The temporary Builder lives to the end of the full statement, so the references that the
    // steps return stay valid along the chain. The face count is set before the faces, and a step
    // that raises ends the chain there.
    Builder(self, locations)
        .size(tovel_tris_set_n_faces, faces)
        .fill(tovel_tris_set_faces, faces)
        .fill(tovel_vshape_set_normals, normals)
        .fill(tovel_vshape_set_texcoords, texcoords, normalise_texcoords)
        .fill(tovel_tris_set_face_texcoords, face_texcoords, normalise_face_texcoords)
        .fill(tovel_vshape_set_colours, colours)
        .fill(tovel_tris_set_face_colours, face_colours);
}

// Works as `construct_tris` does, with segments in place of faces and without normals. Each flag
// goes to one array only: `normalise_texcoords` to the vertex coordinates,
// `normalise_segment_texcoords` to those of the segments.
void construct_lines(Construction<TovelLines> self, Source locations, Source segments,
                     Source texcoords, Source colours, Source segment_texcoords,
                     Source segment_colours, gboolean normalise_texcoords,
                     gboolean normalise_segment_texcoords) {
    Builder(self, locations)
        .size(tovel_lines_set_n_segments, segments)
        .fill(tovel_lines_set_segments, segments)
        .fill(tovel_vshape_set_texcoords, texcoords, normalise_texcoords)
        .fill(tovel_lines_set_segment_texcoords, segment_texcoords, normalise_segment_texcoords)
        .fill(tovel_vshape_set_colours, colours)
        .fill(tovel_lines_set_segment_colours, segment_colours);
}

// Points take no index array, so the vertex count that Builder reads from the locations is the
// only size set.
void construct_points(Construction<TovelPoints> self, Source locations, Source texcoords,
                      Source colours, gboolean normalise_texcoords) {
    Builder(self, locations)
        .fill(tovel_vshape_set_texcoords, texcoords, normalise_texcoords)
        .fill(tovel_vshape_set_colours, colours);
}

// `keys` names the Python arguments after the shape itself. The trailing `GError**` that `fill`
// also passes to such setters gets no key.
template <typename Setter, typename... Keys>
Member array_setter(std::string name, Setter setter, Keys... keys) {
    return method(std::move(name), setter, keys...).unnamed_in_errors();
}

template <typename Setter>
Member texcoords_setter(std::string name, Setter setter) {
    return array_setter(std::move(name), setter, "texcoords", optional("normalise", FALSE));
}

// clang-format off

void add_vshape(PyObject* module) {
    // No constructor is listed here: Tris, Lines and Points each list their own.
    add_class<TovelVShape>(module, "VShape", {
        predicate("set_n_vertices", tovel_vshape_set_n_vertices, "n_vertices"),
        method("get_n_vertices", tovel_vshape_get_n_vertices),
        predicate("has_locations", tovel_vshape_has_locations),
        predicate("has_normals", tovel_vshape_has_normals),
        predicate("has_estimated_normals", tovel_vshape_has_estimated_normals),
        predicate("has_texcoords", tovel_vshape_has_texcoords),
        predicate("has_colours", tovel_vshape_has_colours),
        method("remove_normals", tovel_vshape_remove_normals),
        method("remove_estimated_normals", tovel_vshape_remove_estimated_normals),
        method("remove_texcoords", tovel_vshape_remove_texcoords),
        method("remove_colours", tovel_vshape_remove_colours),
        array_setter("set_locations", tovel_vshape_set_locations, "locations"),
        array_setter("set_normals", tovel_vshape_set_normals, "normals"),
        array_setter("set_estimated_normals", tovel_vshape_set_estimated_normals,
                     "estimated_normals"),
        array_setter("set_colours", tovel_vshape_set_colours, "colours"),
        texcoords_setter("set_texcoords", tovel_vshape_set_texcoords),
        method("data_changed", tovel_vshape_data_changed, "array_name"),
        method("n_vertices_changed", tovel_vshape_n_vertices_changed),
        predicate("begin", tovel_vshape_begin, "load_vertices", "load_normals", "load_texcoords",
                  "load_colours", "params"),
        method("end", tovel_vshape_end, "params"),
    });
}

void add_tris(PyObject* module) {
    // The names pair by position with the parameters of `construct_tris` after `self`. An optional
    // array that is left out arrives there as null, and its step is skipped. What the constructor
    // calls `face_colours` is `colours` in `set_face_colours`, so the keywords differ.
    add_class<TovelTris>(module, "Tris", {
        constructor(construct_tris, "locations", "faces", optional("normals"),
                    optional("texcoords"), optional("colours"), optional("face_texcoords"),
                    optional("face_colours"), optional("normalise_texcoords", FALSE),
                    optional("normalise_face_texcoords", FALSE)).unnamed_in_errors(),
        method("get_colour_mode", tovel_tris_get_colour_mode),
        method("set_colour_mode", tovel_tris_set_colour_mode, "colour_mode"),
        method("get_n_faces", tovel_tris_get_n_faces),
        predicate("set_n_faces", tovel_tris_set_n_faces, "n_faces"),
        array_setter("set_faces", tovel_tris_set_faces, "faces"),
        array_setter("set_face_colours", tovel_tris_set_face_colours, "colours"),
        texcoords_setter("set_face_texcoords", tovel_tris_set_face_texcoords),
    });
}

void add_lines(PyObject* module) {
    add_class<TovelLines>(module, "Lines", {
        constructor(construct_lines, "locations", "segments", optional("texcoords"),
                    optional("colours"), optional("segment_texcoords"),
                    optional("segment_colours"), optional("normalise_texcoords", FALSE),
                    optional("normalise_segment_texcoords", FALSE)).unnamed_in_errors(),
        method("get_colour_mode", tovel_lines_get_colour_mode),
        method("set_colour_mode", tovel_lines_set_colour_mode, "colour_mode"),
        method("get_cylinder_radius", tovel_lines_get_cylinder_radius),
        method("set_cylinder_radius", tovel_lines_set_cylinder_radius, "radius"),
        predicate("get_draw_as_cylinders", tovel_lines_get_draw_as_cylinders),
        method("set_draw_as_cylinders", tovel_lines_set_draw_as_cylinders, "cylinders"),
        predicate("get_mip", tovel_lines_get_mip),
        method("set_mip", tovel_lines_set_mip, "mip"),
        method("get_n_segments", tovel_lines_get_n_segments),
        predicate("set_n_segments", tovel_lines_set_n_segments, "n_segments"),
        array_setter("set_segments", tovel_lines_set_segments, "segments"),
        array_setter("set_segment_colours", tovel_lines_set_segment_colours, "colours"),
        texcoords_setter("set_segment_texcoords", tovel_lines_set_segment_texcoords),
    });
}

void add_points(PyObject* module) {
    // The names must keep the order of the parameters of `construct_points`.
    add_class<TovelPoints>(module, "Points", {
        constructor(construct_points, "locations", optional("texcoords"), optional("colours"),
                    optional("normalise_texcoords", FALSE)).unnamed_in_errors(),
        method("get_colour_mode", tovel_points_get_colour_mode),
        method("set_colour_mode", tovel_points_set_colour_mode, "colour_mode"),
        predicate("get_draw_as_spheres", tovel_points_get_draw_as_spheres),
        method("set_draw_as_spheres", tovel_points_set_draw_as_spheres, "spheres"),
        predicate("get_mip", tovel_points_get_mip),
        method("set_mip", tovel_points_set_mip, "mip"),
        method("get_sphere_radius", tovel_points_get_sphere_radius),
        method("set_sphere_radius", tovel_points_set_sphere_radius, "radius"),
    });
}

// clang-format on

}  // namespace

// VShape goes first because the other three are its subclasses, and a Python class needs its base
// to exist.
void add_vshapes(PyObject* module) {
    add_vshape(module);
    add_tris(module);
    add_lines(module);
    add_points(module);
}

}  // namespace pytovel
