/// TovelMeshSlice: the polylines in which a plane cuts a set of triangles, and the cap that fills
/// them.
///
/// Set the vertices, triangles and plane; generate, and generate the face; then draw any number of
/// times between draw_begin and draw_end. A vertex on the plane counts as in front of it. A closed
/// loop of n crossed edges has n + 1 points, the last being the first.
///
/// If memory runs out, a critical is logged and the slice, or only its cap, is left empty.
#pragma once

#include "lib/base/toveltypes.h"
#include "lib/geometry/packing.h"

TOVEL_DECLARE_TYPE(TovelMeshSlice, tovel_mesh_slice, MESH_SLICE)

struct TovelMeshSlice {
    GObject parent;
    struct Private;
    Private* priv;
};

struct TovelMeshSliceClass {
    GObjectClass parent_class;
};

TovelMeshSlice* tovel_mesh_slice_new();

/// The arrays are not copied, and are read by tovel_mesh_slice_generate() alone. `values`, which
/// may be null, are interpolated along the edges. Triangles that name no vertex are ignored.
void tovel_mesh_slice_set_vertices(TovelMeshSlice* slice, guint n_vertices,
                                   const tovel::Vector3f* vertices, const float* values);
void tovel_mesh_slice_set_triangles(TovelMeshSlice* slice, guint n_triangles,
                                    const tovel::Corners<3>* triangles);

/// The plane a x + b y + c z + d = 0. Planes are equal only if all their bits are.
void tovel_mesh_slice_set_plane(TovelMeshSlice* slice, const double plane[4]);
gboolean tovel_mesh_slice_plane_equal(TovelMeshSlice* slice, const double plane[4]);

/// Adds the plane's polylines to those already there.
void tovel_mesh_slice_generate(TovelMeshSlice* slice);

/// Fills the polylines by the odd winding rule, facing along the plane's normal. Returns FALSE,
/// leaving no cap, unless there are polylines and all are closed. The cap is kept until the
/// polylines change.
gboolean tovel_mesh_slice_generate_face(TovelMeshSlice* slice);

gboolean tovel_mesh_slice_has_lines(TovelMeshSlice* slice);
gboolean tovel_mesh_slice_has_face(TovelMeshSlice* slice);

/// Drops the polylines and the cap; a reset also forgets the vertices and triangles.
void tovel_mesh_slice_clear(TovelMeshSlice* slice);
void tovel_mesh_slice_reset(TovelMeshSlice* slice);

void tovel_mesh_slice_draw_begin(TovelMeshSlice* slice, const TovelDrawParams* params);
/// With `use_values`, the values, if there are any, are sent as texture coordinates.
void tovel_mesh_slice_draw_lines(TovelMeshSlice* slice, gboolean use_values);
void tovel_mesh_slice_draw_face(TovelMeshSlice* slice);
void tovel_mesh_slice_draw_end(TovelMeshSlice* slice, const TovelDrawParams* params);
