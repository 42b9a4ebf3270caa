/// TovelMesh: the shape for a surface of triangles and quads, for polylines and for point clouds.
///
/// It keeps its own copy of the data, as floats about a double-precision centre, so a small object
/// far from the origin loses no detail. A mesh without faces or segments is a point cloud.
///
/// A pick reports the index of a polyline, and item -1 for everything else. A find has three
/// levels, whose numbers are
///   0: the TovelMeshPrimitive and the first index of a block of up to 1000 of them,
///   1: the TovelMeshPrimitive and its index,
///   2: for the two edge kinds, also the edge e, which joins the face's corners e and e + 1.
/// It finds visible faces, visible edges and spherical points; tovel_shape_find_point() finds
/// visible vertices and plain points. Slices, depth orders and finds all follow the shape's pose.
///
/// Properties: "texgen", "sort_if_transparent", "depth_if_transparent".
#pragma once

#include "lib/base/tovelnumpy.h"
#include "lib/scene/tovelshape.h"

TOVEL_DECLARE_TYPE(TovelMesh, tovel_mesh, MESH)

struct TovelMesh {
    TovelShape parent;
    struct Private;
    Private* priv;
};

struct TovelMeshClass {
    TovelShapeClass parent_class;
};

TovelMesh* tovel_mesh_new();

/// A mesh filled by tovel_mesh_set(), with `vertices` required; null if that fails.
TovelMesh* tovel_mesh_new_from_arrays(const TovelNumpyArray* vertices,
                                      const TovelNumpyArray* normals, const TovelNumpyArray* tris,
                                      const TovelNumpyArray* quads,
                                      const TovelNumpyArray* line_lengths);

/// Replaces the geometry, and drops the texture values and radii. Each array may be null, but not
/// empty: `points` and `normals` are (N, 3), `tris` (T, 3) and `quads` (Q, 4) hold indices in
/// [0, N), and `line_lengths` (L,) cuts the leading points into polylines of at least one point.
/// Missing and zero normals are estimated from the faces.
///
/// Bad arrays and lack of memory log a critical, leave the mesh as it was and return FALSE.
gboolean tovel_mesh_set(TovelMesh* mesh, const TovelNumpyArray* points,
                        const TovelNumpyArray* normals, const TovelNumpyArray* tris,
                        const TovelNumpyArray* quads, const TovelNumpyArray* line_lengths);

int tovel_mesh_get_n_vertices(TovelMesh* mesh);
int tovel_mesh_get_n_tris(TovelMesh* mesh);
int tovel_mesh_get_n_quads(TovelMesh* mesh);
/// The number of segments in all polylines.
int tovel_mesh_get_n_lines(TovelMesh* mesh);

/// One value per vertex, of which 0 to 1 spans the colourmap; with `normalise` their own range
/// does, and equal values all become 0. Neither function emits "changed".
void tovel_mesh_set_texcoords(TovelMesh* mesh, const TovelNumpyArray* texcoords,
                              gboolean normalise);
void tovel_mesh_clear_texcoords(TovelMesh* mesh);

/// One radius per vertex for spherical points, in place of the style's, kept to 1/65535 of their
/// range. Neither function emits "changed".
void tovel_mesh_set_per_point_radius(TovelMesh* mesh, const TovelNumpyArray* per_point_radius);
void tovel_mesh_clear_per_point_radius(TovelMesh* mesh);

/// Colours by nearness to the viewer, or by how squarely the normal faces the viewer. The texture
/// values that were set are kept, and show again with TOVEL_TEXGEN_NONE.
void tovel_mesh_set_texgen(TovelMesh* mesh, TovelTexgen texgen);
TovelTexgen tovel_mesh_get_texgen(TovelMesh* mesh);

/// Whether translucent primitives are drawn from back to front. Turning it on is refused, with a
/// critical, while the mesh has both triangles and quads.
void tovel_mesh_set_sort_if_transparent(TovelMesh* mesh, gboolean sort_transparent);
gboolean tovel_mesh_get_sort_if_transparent(TovelMesh* mesh);

/// The shape's depth writing as a flag: TOVEL_DEPTH_ALWAYS, or else TOVEL_DEPTH_IF_OPAQUE.
void tovel_mesh_set_depth_if_transparent(TovelMesh* mesh, gboolean depth_if_transparent);
gboolean tovel_mesh_get_depth_if_transparent(TovelMesh* mesh);

/// The primitive that the front pass draws in yellow. It is stored as given and outlives
/// tovel_mesh_set(); while the mesh has no such primitive or edge, nothing is drawn.
void tovel_mesh_set_highlight(TovelMesh* mesh, TovelMeshPrimitive primitive, int index,
                              int edge_index);
/// `find` must be of this mesh, with at least two numbers.
void tovel_mesh_set_highlight_from_find(TovelMesh* mesh, const TovelFindItem* find);
/// `edge_index` may be null.
void tovel_mesh_get_highlight(TovelMesh* mesh, TovelMeshPrimitive* primitive, int* index,
                              int* edge_index);
