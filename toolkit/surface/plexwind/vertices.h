#pragma once

// Turns edge vertices into output vertices. The vertices that a node owns lie close around it, and
// those that form one patch of the surface are merged into one, unless that would pinch a tube,
// close a hole or give an edge more than two faces.

#include "toolkit/surface/plexwind/workspace.h"

namespace korvane::plexwind {

/// Emits the vertices that the node owns and has expanded, and its own part of a cap on an x face.
/// The node's neighbours must have been expanded around it. Repeating the call does no harm.
void output_vertices(Plexwind_Workspace& workspace, Plexwind_Node& node);

}  // namespace korvane::plexwind
