/*
 * Writes a workspace's outcome, counters, lattice and options as text through a log callback.
 * `print_status` pairs the callback with its stream in a `Log` and passes that to one function per
 * group of sections. Numbered choices are turned into words by `name_of`. The workspace is only
 * read.
 */
#include <initializer_list>

#include "toolkit/core/shared_word.h"
#include "toolkit/surface/plexwind/workspace.h"

namespace korvane::plexwind {
namespace {

/// The name of choice number `choice`; the last name serves for all that have none.
const char* name_of(int choice, std::initializer_list<const char*> names) {
    // The last index is both a name and the fallback. With the ten status names it is 9, so 9, 42
    // and -1 all give "UNKNOWN_ERROR". The list must not be empty, or the index would be -1.
    const int last = static_cast<int>(names.size()) - 1;
    return names.begin()[choice >= 0 && choice < last ? choice : last];
}

// The names are found by position, so their order has to follow the numbers of the statuses.
const char* status_name(int status) {
    return name_of(status,
                   {"SUCCESS", "ABORT", "EVAL_ERROR", "DERIV_ERROR", "VERTEX_ERROR", "FACET_ERROR",
                    "NO_MEMORY", "NO_SEEDS", "SURFACING_ERROR", "UNKNOWN_ERROR"});
}

void print_outcome(const Log& log, const Plexwind_Workspace& workspace) {
    log("[Status info]\n\n");
    log("Plexwind Status %s\n", status_name(workspace.status));
    // The abort word belongs to the caller and is optional, so the line is left out when there is
    // none.
    if (workspace.abort) log("Abort Status %i\n", load_shared(*workspace.abort));
    log("EV_Status Status %s\n", status_name(workspace.evaluation_error));
}

// The label is the member's own name, so renaming a counter changes the report.
// `LOG_COUNTER(Face_count)` becomes `log("Face_count" " %i\n", counters.Face_count)`; it needs
// `log` and `counters` in scope and a member of type int.
#define LOG_COUNTER(name) log(#name " %i\n", counters.name)

void print_walk(const Log& log, const Counters& counters, double resolution) {
    log("[Surfacing info]\n\n");
    LOG_COUNTER(Vertex_count);
    LOG_COUNTER(Face_count);
    LOG_COUNTER(Vertex_stack_size);
    LOG_COUNTER(Iteration_count);
    LOG_COUNTER(EV_count);
    LOG_COUNTER(Seed_EV_count);
    LOG_COUNTER(Grad_count);
    LOG_COUNTER(Max_vertex_stack_size);
    LOG_COUNTER(Boundary_Face_count);
    LOG_COUNTER(Split_Quad_count);
    log("Slice Resolution %f\n", resolution);

    log("[Topology info]\n\n");
    LOG_COUNTER(Flat_surface_count);
    LOG_COUNTER(Multi_surface_count);
    LOG_COUNTER(Multi_hole_count);
    LOG_COUNTER(Small_hole_count);
    LOG_COUNTER(Nugget_count);
    LOG_COUNTER(Vertex_collapse_count);
    LOG_COUNTER(Flat_boundary_quad_count);
}

void print_seeds(const Log& log, const Counters& counters) {
    log("[Seed info]\n\n");
    LOG_COUNTER(Total_seeds);
    LOG_COUNTER(Seed_limit);
    LOG_COUNTER(Seed_count);
    LOG_COUNTER(Seed_fail);
    LOG_COUNTER(Seed_reject);
    LOG_COUNTER(Seed_vertex_reject);
    LOG_COUNTER(Seed_boundary_reject);
    LOG_COUNTER(Seed_search_reject);
    // Written out because the last line of the section ends with an extra blank line, which the
    // macro cannot give.
    log("Seed_duplicate %i\n\n", counters.Seed_duplicate);
}

#undef LOG_COUNTER

void print_lattice(const Log& log, const Lattice& lattice) {
    // The binding must name every member of `Lattice` in order, so the two transforms are bound
    // though they are not printed. A new member stops this from compiling, but swapping two
    // members of one type would silently swap their values in the report.
    const auto& [first, last, scale, min, max, to_world, from_world] = lattice;
    log("[Workspace info]\n\n");
    log("Vol size (%f %f %f) (%f %f %f)\n", min[0], min[1], min[2], max[0], max[1], max[2]);
    log("Index range (%i %i %i) (%i %i %i)\n", first[0], first[1], first[2], last[0], last[1],
        last[2]);
    log("Scale (%f %f %f)\n", scale[0], scale[1], scale[2]);
}

void print_options(const Log& log, const Plexwind_Options& options) {
    log("[Options info]\n");
    log("Open_surface %i - ", options.Open_surface);
    log("%s\n",
        name_of(options.Open_surface, {"Open", "Closed negative", "Closed plus", "Unknown type"}));
    // The number goes out before the name, so that a value with no name of its own can still be
    // read.
    log("Mesh_type %i - ", options.Mesh_type);
    log("%s\n", name_of(options.Mesh_type,
                        {"All triangles", "All quads", "Quads & triangles", "Unknown type"}));
    log("%s\n", name_of(options.Triangulation_optimisation,
                        {"Optimise facet", "Z grid facet optimisation", "No facet optimisation",
                         "WARNING: Clustering method unknown "}));
    log("%s\n", name_of(options.Transform_bbox, {"Do not transform B-box", "Transform B-box",
                                                 "WARNING: Transform Bbox method unknown "}));

    // One bit per axis; other bits are dropped. With axes 0 and 2 set, the loop prints a line for
    // X and one for Z.
    const Mask fitted_axes = options.Scale_to_fit & mask_of(0, 1, 2);
    if (fitted_axes == 0) log("Approximate B-box\n");
    for (const int axis : Members{fitted_axes}) log("Scale %c res to fit B-box\n", "XYZ"[axis]);
}

}  // namespace

// A null workspace prints nothing, so the result of a failed `init_workspace` may be passed. A
// null `write` is harmless too, since `Log` then returns at once.
void print_status(LogFn write, void* stream, const Plexwind_Workspace* workspace) {
    if (!workspace) return;
    const Log log = {write, stream};
    print_outcome(log, *workspace);
    print_walk(log, workspace->counters, workspace->resolution);
    print_lattice(log, workspace->lattice);
    log("[Parameter info]\n\n");
    log("Threshold %f\n", workspace->threshold);
    log("[Tree info]\n");
    log("Tree %p \n", static_cast<const void*>(&workspace->tree));
    print_options(log, workspace->options);
    print_seeds(log, workspace->counters);
}

}  // namespace korvane::plexwind
