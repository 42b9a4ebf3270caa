#pragma once

#include "toolkit/surface/plexwind/workspace.h"

namespace korvane::plexwind {

/// Pulls `point` onto the surface, finds a crossing edge at the nearest node and queues that node.
/// Returns it, or null after counting the reason for the failure.
Plexwind_Node* inject_seed(Plexwind_Workspace& workspace, Vec3 point);

}  // namespace korvane::plexwind
