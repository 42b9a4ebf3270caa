/*
 * Runs a whole meshing job: a workspace is made, the seeds queue the first nodes, and the walk
 * processes and retires the head of the queue, which may append more, until none is left. A `Stop`
 * thrown on the way ends the run and becomes the status, which is returned and also stored in the
 * workspace if there is one.
 */
#include "toolkit/surface/plexwind/plexwind.h"

#include <algorithm>
#include <new>
#include <utility>

#include "toolkit/core/shared_word.h"
#include "toolkit/surface/plexwind/faces.h"
#include "toolkit/surface/plexwind/nodes.h"
#include "toolkit/surface/plexwind/seeds.h"
#include "toolkit/surface/plexwind/vertices.h"

namespace korvane::plexwind {
namespace {

void poll_abort(const Plexwind_Workspace& workspace) {
    if (aborted(workspace.abort)) throw Stop{ABORT};
}

void plant_seeds(Plexwind_Workspace& workspace, const Plexwind_Task& task) {
    if (!task.seeds) {
        const Log log = log_of(workspace.callbacks);
        log("inject_all_seeds: Seeds");
        log(" - NULL pointer\n");
        throw Stop{NO_SEEDS};
    }
    Counters& counters = workspace.counters;
    counters.Total_seeds = task.num_seeds;
    for (int i = 0; i < task.num_seeds && counters.Seed_count < counters.Seed_limit; ++i) {
        poll_abort(workspace);
        // As an int, 3 * i would overflow from i = 715,827,883 on.
        const double* const seed = task.seeds + size_t{3} * i;
        inject_seed(workspace, {seed[0], seed[1], seed[2]});
    }
    if (!workspace.queue_head) throw Stop{NO_SEEDS};
}

/// The faces around a node use vertices of the node and of its neighbours, and no others.
void process_node(Plexwind_Workspace& workspace, Plexwind_Node& node) {
    // Expansion comes first because it finds which edges have vertices, and faces come last
    // because they refer to vertices by number.
    expand_surroundings(workspace, node);
    output_vertices(workspace, node);
    for (const int direction : Members{node.linked}) {
        output_vertices(workspace, *node.neighbours[direction]);
    }
    output_faces(workspace, node);
}

void walk(Plexwind_Workspace& workspace) {
    Counters& counters = workspace.counters;
    while (workspace.queue_head) {
        poll_abort(workspace);
        counters.Max_vertex_stack_size =
            std::max(counters.Max_vertex_stack_size, counters.Vertex_stack_size);
        ++counters.Iteration_count;
        // The node stays at the head while it is processed, so its links still hold and `enqueue`
        // appends behind it.
        process_node(workspace, *workspace.queue_head);
        retire_head(workspace);
    }
}

}  // namespace

int inject_all_seeds(const Plexwind_Task& task, const Plexwind_Callbacks& callbacks,
                     const Plexwind_Options* options, Plexwind_Workspace** workspace) {
    // On entry `*workspace` must be null or point to a live workspace. It is null before the new
    // one is made, so an exception from `init_workspace` leaves no dangling pointer.
    free_workspace(std::exchange(*workspace, nullptr));
    int status = SUCCESS;
    try {
        *workspace = init_workspace(task, callbacks, options).release();
        if (!*workspace) return NO_MEMORY;
        plant_seeds(**workspace, task);
        walk(**workspace);
    } catch (const Stop& stop) {
        status = stop.status;
    } catch (const std::bad_alloc&) {
        status = NO_MEMORY;
    }
    if (*workspace) (*workspace)->status = status;
    return status;
}

}  // namespace korvane::plexwind
