/// The inside of TovelMesh, for the files that implement it.
#pragma once

#include "lib/base/tovelowners.h"
#include "lib/shapes/meshcache.h"
#include "lib/shapes/meshgeometry.h"
#include "lib/shapes/tovelmesh.h"
#include "lib/shapes/tovelvbuffer.h"

struct TovelMesh::Private {
    tovel::MeshGeometry geometry;
    tovel::MeshCache cache;

    bool has_texcoords = false;         ///< whether the geometry's vertex pairs hold values
    std::vector<uint16_t> point_radii;  ///< steps across `radius_range`; empty unless set
    tovel::ValueRange radius_range;

    tovel::Ref<TovelVBuffer> position_buffer = tovel::adopt(tovel_vbuffer_new());
    tovel::Ref<TovelVBuffer> normal_buffer = tovel::adopt(tovel_vbuffer_new());
    tovel::Ref<TovelVBuffer> pair_buffer = tovel::adopt(tovel_vbuffer_new());

    TovelTexgen texgen = TOVEL_TEXGEN_NONE;
    bool sort_if_transparent = false;
    tovel::MeshItem highlight;
};

/// The selection item of everything but a polyline; -1 as a GL name.
inline constexpr guint TOVEL_MESH_WHOLE_ITEM = G_MAXUINT;

/// A mesh's faces in the order in which to draw them.
struct TovelMeshFaceOrder {
    const tovel::Primitives<3>& tris;
    const tovel::Primitives<4>& quads;
};

/// The triangles and the quads, each kind with the farthest along `view` (in the frame of the
/// positions) first: their sorted copies, which are sorted again only when the view differs from
/// the last one, or after tovel_mesh_set(). A kind for whose copy memory runs out comes in index
/// order, after a critical.
TovelMeshFaceOrder tovel_mesh_depth_sort(TovelMesh* mesh, const tovel::Vector3d& view);

/// Where the plane (in the frame of the positions) cuts the triangles, carrying the values of
/// `values`, the vertex pairs in use, unless that is null; quads are not cut. The result is kept
/// until another plane is asked for, or values that it lacks, or the geometry or the values
/// change. Null, after a critical, if memory runs out.
const tovel::PlaneSlice<float>* tovel_mesh_get_slice(TovelMesh* mesh, const tovel::Plane3d& plane,
                                                     const tovel::VertexPair* values);

// The class slots, in tovelmeshdraw.cpp and tovelmeshfind.cpp.

void tovel_mesh_draw(TovelShape* shape, const TovelDrawParams* params);
void tovel_mesh_draw_front(TovelShape* shape, const TovelDrawParams* params);
void tovel_mesh_draw_for_select(TovelShape* shape, const TovelDrawParams* params);
gboolean tovel_mesh_draw_for_find(TovelShape* shape, int level, const TovelFindItem* find,
                                  const TovelDrawParams* params);
gboolean tovel_mesh_is_find_sliced(TovelShape* shape, const TovelFindItem* find,
                                   const TovelDrawParams* params);
gboolean tovel_mesh_find_point(TovelShape* shape, const GdkRectangle* rect,
                               const TovelDrawParams* params, TovelFindFunc func, gpointer data);
