/*
 * Builds the workspace of a run and wraps the caller's callbacks. `init_workspace` refuses a task
 * with missing callbacks, a bad box or a bad lattice size by returning null, but repairs options
 * that are out of range and carries on. Once the run is going, the wrappers turn a callback's
 * nonzero return into a thrown `Stop`, so the steps that call them need not check for errors.
 */
#include "toolkit/surface/plexwind/workspace.h"

#include <algorithm>
#include <bit>

namespace korvane::plexwind {
namespace {

// Works on a copy, so the caller's options keep their values.
Plexwind_Options repaired(Plexwind_Options options, const Plexwind_Callbacks& callbacks) {
    const Log log = log_of(callbacks);
    // Only exactly 1 turns gradients on, and only with a callback to supply them; otherwise they
    // go off without a message.
    options.Use_gradient = options.Use_gradient == 1 && callbacks.value_gradient;
    if (options.Transform_bbox != 0 && options.Transform_bbox != 1) {
        log("init_workspace: options->Transform_bbox invalid value - set to transform bounding "
            "box");
        options.Transform_bbox = 1;
    }
    if (options.Open_surface < OPEN || options.Open_surface > CLOSED_ABOVE) {
        log("init_workspace: Open_surface invalid value - set open surface");
        options.Open_surface = OPEN;
    }
    int& optimisation = options.Triangulation_optimisation;
    // `output_vertices` uses this value as an index into `STRATEGIES`, so it must be in range from
    // here on.
    if (optimisation < OPTIMISE_FACETS || optimisation > PLAIN_FACETS) {
        log("init_workspace: Triangulation_optimisation invalid value - set optimal");
        optimisation = OPTIMISE_FACETS;
    }
    return options;
}

bool box_is_valid(const Plexwind_Task& task, const Log& log) {
    for (int axis = 0; axis < 3; ++axis) {
        // Negated so that a NaN bound is refused along with an empty or reversed box.
        if (!(task.min[axis] < task.max[axis])) {
            log("init_workspace: Bounding box arguments in error Max <= Min ");
            return false;
        }
    }
    return true;
}

bool size_is_valid(const Vec3& size, const Log& log) {
    bool valid = true;
    for (int axis = 0; axis < 3; ++axis) {
        // Goes on after a bad axis, so that each one is logged. The size is still a double here,
        // so a huge or NaN length is caught before it is converted to an integer.
        if (size[axis] >= 1 && size[axis] <= MAX_LATTICE_NODES_PER_AXIS) continue;
        log("init_workspace: %c length %.0f", "XYZ"[axis], size[axis]);
        valid = false;
    }
    return valid;
}

}  // namespace

void default_options(Plexwind_Options* options) {
    if (options) *options = {.Open_surface = OPEN};
}

std::unique_ptr<Plexwind_Workspace> init_workspace(const Plexwind_Task& task,
                                                   const Plexwind_Callbacks& callbacks,
                                                   const Plexwind_Options* given_options) {
    const Log log = log_of(callbacks);
    // The other callbacks, `value_gradient` and `log`, may be absent.
    if (!callbacks.value || !callbacks.vertex || !callbacks.face) return nullptr;
    if (!box_is_valid(task, log)) return nullptr;

    const Plexwind_Options options =
        repaired(given_options ? *given_options : Plexwind_Options(), callbacks);
    if (options.Transform_bbox) transform_bbox(task.min, task.max, options.transform.data());

    if (task.resolution == 0) log("init_workspace: Resolution zero -> 1.0");
    const double resolution = task.resolution == 0 ? 1.0 : task.resolution;
    const Vec3 size = lattice_size(task.min, task.max, resolution);
    if (!size_is_valid(size, log)) return nullptr;

    const auto lattice =
        make_lattice(task.min, task.max, resolution, options.Scale_to_fit, options.transform);
    const auto longest = static_cast<unsigned>(std::ranges::max(size));
    // The longest side sets the argument: 100 nodes need 7 bits, which gives 8.
    auto tree = Octree_create<Plexwind_Node>(1 + static_cast<int>(std::bit_width(longest)));
    if (!lattice || !tree) return nullptr;

    // The values are matched to the members by position, so they must follow the order of
    // declaration in `Plexwind_Workspace`.
    auto workspace = std::make_unique<Plexwind_Workspace>(Plexwind_Workspace{
        options, callbacks, task.abort, resolution, task.threshold, *lattice, std::move(*tree)});
    // A limit outside 1 to `num_seeds` means no limit: with 10 seeds, 3 stays 3, while 0 and 25
    // both give 10.
    const bool limited = options.Seed_limit >= 1 && options.Seed_limit <= task.num_seeds;
    workspace->counters.Seed_limit = limited ? options.Seed_limit : task.num_seeds;
    return workspace;
}

// Takes a pointer that has been released from its `unique_ptr`; null is allowed.
void free_workspace(Plexwind_Workspace* workspace) { delete workspace; }

Sample Plexwind_Workspace::evaluate(const Vec3& point, bool with_gradient) {
    Sample sample;
    evaluation_error = with_gradient
                           ? callbacks.value_gradient(point.data(), &sample.value,
                                                      sample.gradient.data(), callbacks.client)
                           : callbacks.value(point.data(), &sample.value, callbacks.client);
    // The callback's own code is stored before the throw, so `print_status` can still show it.
    if (evaluation_error != 0) throw Stop{EVAL_ERROR};
    // Puts the surface at zero, which `Sample::above` relies on.
    sample.value -= threshold;
    return sample;
}

int Plexwind_Workspace::output_vertex(const Vec3& position, const Vec3& normal) {
    if (callbacks.vertex(position.data(), normal.data(), callbacks.client) != 0) {
        throw Stop{VERTEX_ERROR};
    }
    // Numbers start at 0, and a vertex that the callback refused uses none up.
    return counters.Vertex_count++;
}

void Plexwind_Workspace::output_face(int count, const int* indices, bool cap) {
    if (callbacks.face(count, indices, cap, callbacks.client) != 0) throw Stop{FACET_ERROR};
}

void Log::operator()(const char* format, ...) const {
    if (!write) return;
    WITH_ARGUMENTS_AFTER(format, arguments);
    write(stream, format, arguments);
}

}  // namespace korvane::plexwind
