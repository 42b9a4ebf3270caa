/*
 * Checks the caller's records, builds an adjacency mesh, collapses edges until a limit is met or
 * the queue's front is reached, and exports the faces that remain. `Simplifier` has a `Collapser`
 * measure the faces, turns the resulting records into priorities, and lets a `FaceQueue` choose
 * which face to try next. After each collapse the lost faces leave the queue and the touched ones
 * are reinserted, so mesh and queue have to change together. A stop travels as a `SimplifyStop` to
 * `run_simplifier`, which turns it into a code, and the export follows all the same.
 */
#include "toolkit/surface/simplify/simplify.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <limits>
#include <numbers>

#include "toolkit/core/front_end.h"
#include "toolkit/core/memory.h"
#include "toolkit/core/vectors.h"
#include "toolkit/surface/simplify/collapser.h"
#include "toolkit/surface/simplify/face_queue.h"

namespace korvane {
namespace {

/// The box tolerance is this times the box's diagonal: a vertex within it of a face of the box
/// lies on that face, at any scale.
constexpr double BOX_TOLERANCE_FACTOR = 2e-13;

/// The input's vertices and faces are measured this many at a time: enough for the evaluator to
/// find neighbours among them, and few enough for an abort to be prompt.
constexpr size_t FACES_PER_BATCH = 2048;

/// Magnitudes of the faces' offsets.
struct ErrorStats {
    double min = std::numeric_limits<double>::infinity();
    double max = 0;
    double rms = 0;
};

/// Chooses the order of the collapses, and keeps the caller informed.
class Simplifier {
public:
    Simplifier(AdjMesh& mesh, SimplifyAttr& attr, Feedback* feedback)
        : mesh_(mesh),
          attr_(attr),
          feedback_(feedback),
          num_points_(static_cast<int>(mesh.points.size())) {}

    /// Throws `SimplifyStop` and `std::bad_alloc`.
    void Simplify_Run(Collapser& collapser, bool coloured) {
        // The steps build on each other: the statistics and the queue both read the records that
        // `measure_faces` has filled, and the queue must exist before `collapse_edges` uses it.
        if (coloured) initialise_colours(collapser);
        measure_faces(collapser);
        report_statistics(collapser, "Initial", num_points_);

        Feedback_Success(feedback_, "Simplifying mesh: simplifying");
        advance(0);
        Simplify_SortEdges(collapser);
        collapse_edges(collapser);
        // This has to come before the final statistics, which read the records of the remaining
        // faces.
        if (!collapser.evaluates_trials()) measure_again(collapser);

        const auto unused = std::ranges::count(mesh_.heads, nullptr);
        const auto num_used = static_cast<int>(std::ssize(mesh_.heads) - unused);
        attr_.result_error = report_statistics(collapser, "Final", num_used).max;
    }

    /// In the order of the queue, unless that has missed some.
    std::vector<const AdjFace*> remaining_faces() const {
        std::vector<const AdjFace*> faces;
        // There is no queue if the run stopped before the sort. The list then stays empty, its
        // size differs from the mesh's count, and the scan below supplies the faces.
        if (queue_) {
            for (const size_t face : queue_->faces()) faces.push_back(&mesh_.faces[face]);
        }
        // The counts can differ after a failed allocation in `reinsert`, which takes all changed
        // faces out before it puts the first one back. The mesh itself then decides which faces
        // are left.
        if (std::ssize(faces) == mesh_.num_faces) return faces;
        faces.clear();
        for (const AdjFace& face : mesh_.faces) {
            if (face.entry) faces.push_back(&face);
        }
        return faces;
    }

private:
    /// Shows the progress of the present phase, and stops on an abort.
    void advance(double progress) {
        set_progress(feedback_, std::min(progress, 1.0));
        // An abort is noticed only here, so each long loop calls `advance` once per batch or
        // trial, even where the progress stands still.
        if (!aborted(abort_word(feedback_))) return;
        Feedback_Error(feedback_, "Function aborted by user");
        throw SimplifyStop{API_ABORTED};
    }

    void initialise_colours(Collapser& collapser) {
        Feedback_Success(feedback_, "Simplifying mesh: initialising RGB values");
        for (int channel = 0; channel < 3; ++channel) {
            advance(channel / 3.0);
            collapser.Simplify_InitColours(channel);
        }
        set_progress(feedback_, 1);
    }

    void measure_faces(Collapser& collapser) {
        Feedback_Success(feedback_, "Simplifying mesh: initialising centroid data");
        collapser.Simplify_LockBoxVertices();
        for (size_t first = 0; first < mesh_.points.size(); first += FACES_PER_BATCH) {
            advance(0);
            collapser.measure_vertices(first,
                                       std::min(FACES_PER_BATCH, mesh_.points.size() - first));
        }
        const std::span<const AdjFace> faces = mesh_.faces;
        // The last batch may be short: 5000 faces are measured as 2048, 2048 and 904. No collapse
        // has happened yet, so the whole array is measured without a test for lost faces.
        for (size_t first = 0; first < faces.size(); first += FACES_PER_BATCH) {
            advance(static_cast<double>(first) / mesh_.num_faces);
            collapser.measure(
                faces.subspan(first, std::min(FACES_PER_BATCH, faces.size() - first)));
        }
    }

    void measure_again(Collapser& collapser) {
        // Unlike the first measurement, this one follows the collapses, so it works on a list of
        // the faces that are left. The list must outlive the span over it.
        const std::vector<const AdjFace*> faces = remaining_faces();
        const std::span<const AdjFace* const> all = faces;
        for (size_t first = 0; first < faces.size(); first += FACES_PER_BATCH) {
            advance(1);
            collapser.measure_again(
                all.subspan(first, std::min(FACES_PER_BATCH, all.size() - first)));
        }
    }

    ErrorStats report_statistics(const Collapser& collapser, const char* when, int num_points) {
        ErrorStats error;
        double sharpest_cosine = 0;
        for (const AdjFace& face : mesh_.faces) {
            if (!face.entry) continue;
            const FaceRecord& record = collapser.record(mesh_.index_of(&face));
            // The lower bound makes this a running maximum, and the upper one keeps rounding from
            // pushing the argument of `acos` above 1. From 0.5, a face with 0.8 raises it to 0.8,
            // and a later 0.3 changes nothing.
            sharpest_cosine = std::clamp(record.sharpest_cosine, sharpest_cosine, 1.0);
            error.min = std::min(error.min, std::abs(record.offset));
            error.max = std::max(error.max, std::abs(record.offset));
            error.rms += record.offset * record.offset;
        }
        error.rms = std::sqrt(error.rms / mesh_.num_faces);
        // `std::max` keeps its first argument when the second is NaN, so a NaN offset would vanish
        // from the maximum. It does survive in the sum of squares, and is carried over from there
        // into the result.
        if (std::isnan(error.rms)) error.max = error.rms;

        char key[32];
        // All labels share one buffer, so each must be used before the next is made. That holds as
        // long as a report takes a single label.
        const auto keyed = [&](const char* what) {
            format_text(key, "%s %s", when, what);
            return key;
        };
        Feedback_Report(feedback_, keyed("points"), "%d", num_points);
        Feedback_Report(feedback_, keyed("faces"), "%d", mesh_.num_faces);
        Feedback_Report(feedback_, keyed("angle min"), "%g",
                        std::acos(sharpest_cosine) * (180 / std::numbers::pi));
        Feedback_Report(feedback_, keyed("XYZ error"), "min %g, max %g, rms %g", error.min,
                        error.max, error.rms);
        return error;
    }

    /// Faces on the box go first. On the way to a given size, the faces with the least error
    /// follow; otherwise the sharpest do.
    FaceQueue::Item queue_item(const Collapser& collapser, const AdjFace* face) const {
        const size_t index = mesh_.index_of(face);
        const FaceRecord& record = collapser.record(index);
        // Without a points or faces limit, faces off the box are ranked by angle as well.
        const bool by_error = !record.on_box && (attr_.points_limit > 0 || attr_.faces_limit > 0);
        // Both keys grow with urgency. An offset of 0.01 gives -0.01 and outranks one of 0.5,
        // which gives -0.5; an angle of 10 degrees gives about 0.985 and outranks one of 60, which
        // gives 0.5.
        const double key = by_error ? -std::abs(record.offset) : record.sharpest_cosine;
        // `on_box` is compared before the key, so a box face outranks all others whatever its key.
        // A NaN would compare as neither less nor greater and upset the order, so such a face goes
        // last in its group instead.
        return {index, {record.on_box, std::isnan(key) ? -HUGE_VAL : key}};
    }

    void Simplify_SortEdges(const Collapser& collapser) {
        std::vector<FaceQueue::Item> items;
        reserve_in_huge_pages(items, mesh_.faces.size());
        // The queue sizes its tables by the number of items and indexes them by face, so each face
        // of the array needs an item. This is why the queue is built before the first collapse.
        for (const AdjFace& face : mesh_.faces) items.push_back(queue_item(collapser, &face));
        queue_.emplace(std::move(items));
    }

    void collapse_edges(Collapser& collapser) {
        const double initial_faces = mesh_.num_faces;
        // The loop ends, because each turn either uses up a point or moves the cursor one face
        // toward the front. Its condition also meets the precondition of `step_back`.
        for (int64_t num_passed = 0; !queue_->cursor_is_first();) {
            // With 1000 faces at first, 900 left and 50 passed, this gives 1 - 850 / 1000 = 0.15.
            // A face can be passed more than once, so the value may exceed 1, and `advance` caps
            // it.
            advance(1 - static_cast<double>(mesh_.num_faces - num_passed) / initial_faces);
            // An unset limit of 0 is not met while the mesh has points and faces. An inner edge
            // takes two faces with it, so a run with a faces limit of 100 may go from 101 to 99.
            if (num_points_ <= attr_.points_limit || mesh_.num_faces <= attr_.faces_limit) return;

            AdjEdge& edge = *collapser.record(queue_->cursor()).candidate;
            if (collapser.prepare_collapse(queue_->cursor())) {
                Simplify_CollapseEdge(edge);
                Simplify_ReinsertEdges(collapser);
            } else {
                // Only a refusal steps back. After a collapse, `remove` and `reinsert` have
                // already placed the cursor.
                queue_->step_back();
                ++num_passed;
            }
        }
    }

    void Simplify_CollapseEdge(AdjEdge& edge) {
        // The two faces are noted before the collapse, which may change the links of the edge. A
        // boundary edge has no twin, and so only one face.
        const AdjFace* const sides[2] = {edge.twin ? edge.twin->face : nullptr, edge.face};
        if (!AdjMesh_Collapse(mesh_, edge)) {
            Feedback_Warning(feedback_, "Topology error removing face. Simplification aborted.");
            throw SimplifyStop{API_INTERNAL_ERROR};
        }
        --num_points_;
        for (const AdjFace* face : sides) {
            // A null `entry` marks a face that the collapse has removed from the mesh.
            if (face && !face->entry) queue_->remove(mesh_.index_of(face));
        }
    }

    void Simplify_ReinsertEdges(const Collapser& collapser) {
        changed_.clear();
        for (const AdjFace* face : collapser.touched()) {
            changed_.push_back(queue_item(collapser, face));
        }
        // Each listed face is taken out of the queue first, so `touched` must name only faces that
        // are still queued, and none of them twice.
        queue_->reinsert(changed_);
    }

    AdjMesh& mesh_;
    SimplifyAttr& attr_;
    Feedback* feedback_;
    int num_points_;
    // Empty until the faces have been measured, since their priorities come from the records.
    std::optional<FaceQueue> queue_;
    std::vector<FaceQueue::Item> changed_;
};

/// The arguments of one call that concern the functions.
struct Functions {
    const Solution3* surface;
    const EvalAttr* surface_attr;
    std::array<const Solution3*, 3> colours;
    const EvalAttr* colour_attrs;

    // One or two colours count as none: they are neither checked nor evaluated.
    bool coloured() const { return colours[0] && colours[1] && colours[2]; }
};

int check_limits(FrontEnd& call, const SimplifyAttr& attr, double error_limit) {
    // The negated form also rejects a NaN angle, and the test below likewise treats a NaN error
    // limit as absent.
    if (!(attr.min_angle > 0 && attr.min_angle < 90)) {
        return call.fail(API_BAD_ARGUMENT, "Minimum enclosed angle limit must be < 90 and > 0");
    }
    if (attr.points_limit <= 0 && attr.faces_limit <= 0 && !(error_limit > 0)) {
        return call.fail(API_BAD_ARGUMENT, "No constraints specified.");
    }
    return API_OK;
}

int check_records(FrontEnd& call, const Mesh3* input, const Mesh3* output,
                  const Functions& functions, Feedback* feedback) {
    if (!input || !output) return call.fail(API_BAD_MESH, "Mesh is NULL");
    if (input->NumTri == 0 && input->NumQuad == 0) {
        return call.fail(API_BAD_FACE_LIST, "No input faces, cannot simplify");
    }
    if (!Mesh_Check(input, feedback)) return API_BAD_MESH;
    // The product is formed in `size_t`, as three coordinates each for more than 715,827,882
    // points would overflow a 32-bit int.
    if (!Vec_AllFinite(input->Location, size_t{3} * input->Length)) {
        return call.fail(API_BAD_MESH, "Mesh has a point that is not finite");
    }
    const auto sound = [&](const Solution3* one) { return Solution3_Check(one, feedback); };
    const bool all_sound = sound(functions.surface) &&
                           (!functions.coloured() || std::ranges::all_of(functions.colours, sound));
    return all_sound ? API_OK : API_BAD_SOLUTION;
}

bool limits_exceed(const Mesh3& input, const SimplifyAttr& attr, Feedback* feedback) {
    const bool too_many_points = attr.points_limit > input.Length;
    // A limit equal to the input's size does not exceed it. The run then goes ahead, and
    // `collapse_edges` returns before its first trial.
    if (!too_many_points && attr.faces_limit <= int64_t{input.NumTri} + input.NumQuad) return false;
    Feedback_Warning(feedback, "Maximum desired number of %s exceeds input mesh size.",
                     too_many_points ? "points" : "faces");
    return true;
}

void set_box(CollapseRules& rules, const Mesh3& input) {
    Points_BoundingBox(input.Length, 3, input.Location, rules.box);
    // The box holds the three minima, then the three maxima, so this is its diagonal. Sides of 3,
    // 4 and 12 give 13, and a tolerance of 2.6e-12.
    rules.box_tolerance = BOX_TOLERANCE_FACTOR * Vec_SafeDistance(rules.box, rules.box + 3, 3);
}

void report_limits(Feedback* feedback, const SimplifyAttr& attr, const CollapseRules& rules,
                   bool coloured) {
    const double* box = rules.box;
    Feedback_Report(feedback, "Input min", "% g % g % g", box[0], box[1], box[2]);
    Feedback_Report(feedback, "Input max", "% g % g % g", box[3], box[4], box[5]);
    if (attr.points_limit > 0) Feedback_Report(feedback, "Points limit", "%d", attr.points_limit);
    if (attr.faces_limit > 0) Feedback_Report(feedback, "Faces limit", "%d", attr.faces_limit);
    Feedback_Report(feedback, "Angle limit", "%g", attr.min_angle);
    Feedback_Report(feedback, "Error limit", "%g", rules.error_limit);
    if (coloured) Feedback_Report(feedback, "RgbStep limit", "%g", rules.rgb_step_limit);
}

/// Returns an `ApiCode`, whose message has been sent.
int run_simplifier(FrontEnd& call, Simplifier& simplifier, AdjMesh& mesh,
                   const CollapseRules& rules, const Functions& functions, Feedback* feedback) {
    try {
        SolutionProbe surface(functions.surface, functions.surface_attr, nullptr, feedback,
                              LEVEL_WARNING);
        // A deque leaves its elements in place as it grows. A probe hands out the address of its
        // own `inner_`, so it must not move once it is in use.
        std::deque<SolutionProbe> colours;
        for (int channel = 0; channel < 3 && functions.coloured(); ++channel) {
            const EvalAttr* attr =
                functions.colour_attrs ? functions.colour_attrs + channel : nullptr;
            colours.emplace_back(functions.colours[channel], attr, nullptr, feedback,
                                 LEVEL_WARNING);
        }
        Collapser collapser(mesh, rules, surface, colours);
        simplifier.Simplify_Run(collapser, functions.coloured());
        return API_OK;
    } catch (const SimplifyStop& stop) {
        return stop.code;
    } catch (const std::bad_alloc&) {
        return call.fail(API_NO_MEMORY, "Memory allocation failed");
    }
}

int simplify_mesh(FrontEnd& call, const Mesh3& input, Mesh3* output, const CollapseRules& rules,
                  const Functions& functions, SimplifyAttr& attr, Feedback* feedback) {
    std::optional<AdjMesh> mesh;
    const auto build = [&] {
        mesh = AdjMesh_Build(input);
        return API_OK;
    };
    // `build` itself returns only `API_OK`, so another code means that memory ran out. A mesh that
    // cannot be built shows as an empty optional below.
    if (catch_no_memory(build) != API_OK) {
        return call.fail(API_NO_MEMORY, "Memory allocation failed");
    }
    if (!mesh) return call.fail(API_INTERNAL_ERROR, "Mesh is not manifold.");

    report_limits(feedback, attr, rules, functions.coloured());
    attr.result_error = 0;
    // Made outside `run_simplifier`, so that its queue outlasts a stop and can still order the
    // exported faces.
    Simplifier simplifier(*mesh, attr, feedback);
    const int code = run_simplifier(call, simplifier, *mesh, rules, functions, feedback);

    const auto deliver = [&] {
        return AdjMesh_Export(*mesh, simplifier.remaining_faces(), output);
    };
    // A failed export takes precedence over the code of the run.
    if (catch_no_memory(deliver) != API_OK) {
        return call.fail(API_NO_MEMORY, "Failed to allocate output mesh");
    }
    return code == API_OK ? call.finish() : code;
}

}  // namespace

void SimplifyAttr_SetDefaults(SimplifyAttr* attr) {
    if (attr) *attr = {};
}

int Korvane_Simplify3(const Mesh3* input, Mesh3* output, const Solution3* solution,
                      const EvalAttr* evalattr, double error_limit, double threshold,
                      const Solution3* red, const Solution3* green, const Solution3* blue,
                      const EvalAttr* colour_attrs, double rgb_step_limit, SimplifyAttr* given_attr,
                      Feedback* feedback) {
    SimplifyAttr defaults;
    // A caller without a record gets no limits on points or faces, so `check_limits` then demands
    // a positive `error_limit`.
    SimplifyAttr& attr = given_attr ? *given_attr : defaults;
    // Set ahead of all checks, so that each early return leaves -1 behind.
    attr.result_error = -1;
    FrontEnd call(feedback, FUNC_SIMPLIFY3);

    const Functions functions = {solution, evalattr, {red, green, blue}, colour_attrs};
    if (const int code = check_limits(call, attr, error_limit)) return code;
    if (!std::isfinite(threshold)) return call.fail(API_BAD_ARGUMENT, "Threshold is not finite");
    if (const int code = check_records(call, input, output, functions, feedback)) return code;
    // This reads the input, so it must follow `check_records`, which rejects a null mesh.
    if (limits_exceed(*input, attr, feedback)) return API_OK;

    CollapseRules rules = {threshold, attr.inverted ? -1.0 : 1.0, error_limit, rgb_step_limit, {},
                           0};
    // Fills in the box and tolerance left at zero above. The points are known to be finite by now,
    // and so are the box's corners.
    set_box(rules, *input);
    return simplify_mesh(call, *input, output, rules, functions, attr, feedback);
}

}  // namespace korvane
