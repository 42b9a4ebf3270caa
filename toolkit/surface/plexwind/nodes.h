#pragma once

// The band of live nodes: how it grows along the surface, and how it is given up behind.
//
// Two crossing edges of a node that are adjacent hold neighbouring vertices of the surface, so the
// walk floods through adjacent crossing edges and never steps onto a separate sheet. If another
// sheet later passes a node that has been retired, the node is made again for that sheet alone.

#include "toolkit/surface/plexwind/workspace.h"

namespace korvane::plexwind {

/// Adds an unlinked node where there is none. It is evaluated unless its sample is `known`.
Plexwind_Node& create_node(Plexwind_Workspace& workspace, const Index3& index,
                           const Sample* known = nullptr);

/// Links the neighbour in `direction`, creating it if need be, and gives the edge a vertex if the
/// surface crosses it. Returns whether it has one. An open surface has no nodes outside the region.
bool create_edge_vertex(Plexwind_Workspace& workspace, Plexwind_Node& node, int direction);

/// Tests every edge of the node that can be reached through crossing edges from the one in
/// `direction`. Returns false if that has been done before.
bool expand(Plexwind_Workspace& workspace, Plexwind_Node& node, int direction);

/// Expands the node, its neighbours and theirs until all that decides the faces around the node is
/// known, and queues those that had anything to expand.
void expand_surroundings(Plexwind_Workspace& workspace, Plexwind_Node& node);

/// Makes `vertex` that of the edge in `direction`, at both of its ends.
void set_edge_vertex(Plexwind_Workspace& workspace, Plexwind_Node& node, int direction,
                     Plexwind_EV* vertex);

/// Appends the node to the queue unless it is there.
void enqueue(Plexwind_Workspace& workspace, Plexwind_Node& node);

/// Takes the queue's head off the queue and out of the lattice.
void retire_head(Plexwind_Workspace& workspace);

}  // namespace korvane::plexwind
