// The class Ribbons.
#include "python/binding.h"

#include "lib/shapes/tovelribbons.h"
#include "python/families.h"
#include "python/shapearrays.h"

namespace pytovel {
namespace {

// The number of vertices is the measure for the other two arrays, so the vertices are checked
// first. With 5 vertices, normals of shape (5,3) and lengths of 2 and 3 pass, while lengths of 3
// and 3 fail because 6 is more than 5.
void check_arrays(const TovelNumpyArray& vertices, const TovelNumpyArray& normals,
                  const TovelNumpyArray& lengths) {
    const int n_vertices = vertices.dims[0];
    require(has_columns(vertices, 3) && n_vertices > 0,
            "'vertices' must have shape (N,3) with N > 0");
    require(has_columns(normals, 3) && normals.dims[0] == n_vertices,
            "'normals' must have shape (N,3) with N is the number of vertices");
    require(lengths.n_dims == 1 && lengths.dims[0] > 0,
            "'ribbon_lengths' must be 1-dimensional and non-empty");
    // Comes before the sum, so that the lengths are only added up once they are known to be
    // integers.
    require_integers(lengths, "ribbon_lengths");
    // The 0 allows empty ribbons. The sum may also stay below the number of vertices.
    require_lengths_to_fit(lengths, "ribbon_lengths", 0, n_vertices);
}

void construct(Construction<TovelRibbons> self, PyObject* given_vertices, PyObject* given_normals,
               PyObject* given_lengths) {
    if (!given_vertices && !given_normals && !given_lengths) {
        self.create();
        return;
    }
    // At least one array was given here, so a missing one means a call with one or two.
    if (!given_vertices || !given_normals || !given_lengths) {
        raise(PyExc_TypeError, "Ribbons takes 0 or 3 arguments");
    }
    const TovelNumpyArray vertices = describe_array(given_vertices, "vertices");
    const TovelNumpyArray normals = describe_array(given_normals, "normals");
    const TovelNumpyArray lengths = describe_array(given_lengths, "ribbon_lengths");
    check_arrays(vertices, normals, lengths);
    // The object is created only after all checks have passed, so bad arrays raise before there is
    // a shape.
    if (!tovel_ribbons_set_arrays(self.create(), &vertices, &normals, &lengths)) {
        throw std::bad_alloc();
    }
}

}  // namespace

void add_ribbons(PyObject* module) {
    // clang-format off
    add_class<TovelRibbons>(module, "Ribbons", {
        constructor(construct, optional("vertices"), optional("normals"),
                    optional("ribbon_lengths")).unnamed_in_errors(),
        method("get_n_ribbons", tovel_ribbons_get_n_ribbons),
        method("get_n_vertices", tovel_ribbons_get_n_vertices),
        method("get_ribbon_width", tovel_ribbons_get_ribbon_width),
        method("set_ribbon_width", tovel_ribbons_set_ribbon_width, "ribbon_width"),
    });
    // clang-format on
}

}  // namespace pytovel
