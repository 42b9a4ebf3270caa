#pragma once

// The state of one run, which all steps of the follower share.

#include <array>
#include <cstdint>
#include <memory>
#include <unordered_map>

#include "toolkit/core/text.h"
#include "toolkit/surface/plexwind/plexwind.h"

namespace korvane::plexwind {

inline constexpr int NOT_EMITTED = -1;

/// The surface's vertex on a lattice edge; after merging, on several.
struct Plexwind_EV {
    Vec3 position = {};
    Vec3 gradient = {};
    int index = NOT_EMITTED;  ///< its number in the output
    int holders = 0;          ///< how many slots of live nodes point to it
};

/// The function at one point, less the threshold.
struct Sample {
    double value = 0;
    Vec3 gradient = {};

    bool above() const { return value >= 0; }
};

/// The edge to a linked neighbour has always been tested: it is in `crossing` or in `no_crossing`.
struct Plexwind_Node {
    Mask crossing;         ///< the directions that have an edge vertex
    Mask expanded;         ///< crossing directions whose whole ring has been tested
    Mask no_crossing;      ///< tested directions without one
    Mask owned;            ///< crossing directions whose vertex this node is to emit
    Mask emitted;          ///< crossing directions whose vertex is in the output
    Mask outside;          ///< tested directions that leave the region
    Mask linked;           ///< the directions that have a neighbour
    Mask tetrahedra_done;  ///< those that need no more faces
    std::array<Plexwind_Node*, NUM_DIRECTIONS> neighbours;
    std::array<Plexwind_EV*, NUM_DIRECTIONS> vertices;
    Index3 index;
    bool in_region;
    bool queued;
    Plexwind_Node* next;  ///< in the queue
    Vec3 position;
    Sample sample;
};

/// For `print_status`; only `Vertex_count` and `Seed_count` steer the run.
struct Counters {
    int Vertex_count;
    int Face_count;
    int Vertex_stack_size;  ///< live nodes
    int Iteration_count;
    int EV_count;  ///< evaluations by the walk
    int Seed_EV_count;
    int Grad_count;
    int Max_vertex_stack_size;
    int Boundary_Face_count;
    int Split_Quad_count;

    int Flat_surface_count;
    int Multi_surface_count;
    int Multi_hole_count;
    int Small_hole_count;
    int Nugget_count;
    int Vertex_collapse_count;
    int Flat_boundary_quad_count;

    int Total_seeds;
    int Seed_limit;
    int Seed_count;  ///< seeds that started a walk
    int Seed_fail;
    int Seed_reject;
    int Seed_vertex_reject;
    int Seed_boundary_reject;
    int Seed_search_reject;
    int Seed_duplicate;
};

/// Thrown by any step to end the run; `inject_all_seeds` catches it.
struct Stop {
    Plexwind_Status status;
};

struct Plexwind_Workspace {
    Plexwind_Options options;  ///< all within range
    Plexwind_Callbacks callbacks;
    const int* abort;
    double resolution;
    double threshold;
    Lattice lattice;
    Octree<Plexwind_Node> tree;

    Pool<Plexwind_EV> edge_vertices = {};
    Plexwind_Node* queue_head = nullptr;
    Plexwind_Node* queue_tail = nullptr;
    /// For `ALL_QUADS`: the centre of the one triangle seen so far on an edge, by the edge's ends.
    std::unordered_map<uint64_t, int> half_quads = {};

    int status = SUCCESS;
    int evaluation_error = 0;  ///< what a failing value callback returned
    Counters counters = {};

    bool open() const { return options.Open_surface == OPEN; }

    /// What the nodes outside the region hold: so large that the vertex on an edge to one of them
    /// falls on the edge's inner end.
    Sample outside_sample() const {
        return {options.Open_surface == CLOSED_ABOVE ? 1e100 : -1e100};
    }

    // The callbacks. Each throws `Stop` when it fails.

    Sample evaluate(const Vec3& point, bool with_gradient);
    /// Returns the vertex's number.
    int output_vertex(const Vec3& position, const Vec3& normal);
    void output_face(int count, const int* indices, bool cap);
};

/// Null if the task cannot be run; see `inject_all_seeds`. Throws `std::bad_alloc`.
std::unique_ptr<Plexwind_Workspace> init_workspace(const Plexwind_Task& task,
                                                   const Plexwind_Callbacks& callbacks,
                                                   const Plexwind_Options* options);

/// A log callback, which may be absent, with its stream.
struct Log {
    LogFn write;
    void* stream;

    void operator()(const char* format, ...) const PRINTF_FORMAT(2, 3);
};

inline Log log_of(const Plexwind_Callbacks& callbacks) {
    return {callbacks.log, callbacks.log_stream};
}

}  // namespace korvane::plexwind
