#pragma once

// Marching tetrahedra: a tetrahedron with one corner alone on its side of the surface holds a
// triangle, and one with two corners on each side a quad. Where vertices have been merged, a face
// loses corners or vanishes.

#include "toolkit/surface/plexwind/workspace.h"

namespace korvane::plexwind {

/// Outputs the faces in those tetrahedra around the node that are not done, and marks them done.
/// Their vertices must have been emitted.
void output_faces(Plexwind_Workspace& workspace, Plexwind_Node& node);

/// Outputs a triangle of emitted vertices, or with `ALL_QUADS` its share of three quads.
void output_triangle(Plexwind_Workspace& workspace, const Plexwind_EV& a, const Plexwind_EV& b,
                     const Plexwind_EV& c, bool cap);

/// Marks a tetrahedron as done at the node, and at its other corners if they are linked and lie in
/// one of `directions`.
void mark_tetrahedron_done(Plexwind_Node& node, int number, Mask directions = ALL_DIRECTIONS);

/// The vertex on an edge that must have one.
inline Plexwind_EV& vertex_on(const Plexwind_Node& node, int direction) {
    // Only a function that gave one point two different values can lead here.
    if (!node.vertices[direction]) throw Stop{SURFACING_ERROR};
    return *node.vertices[direction];
}

}  // namespace korvane::plexwind
