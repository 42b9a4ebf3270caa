/*
 * Decides which points or mesh vertices lie near a second set of points, the trim points, or
 * measures how far off they are. The entry points check their input and then query a tree over the
 * trim points, held at a scale that suits squared distances. Point lists are visited in spatial
 * order, with each result stored at the point's own index; a mesh is eroded inwards from its open
 * edges. Both trimming paths first write removal flags into the caller's `keep` array and invert
 * them last, so until then the array means the opposite.
 */
#include "toolkit/surface/points/trim.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <functional>
#include <numeric>

#include "toolkit/core/front_end.h"
#include "toolkit/core/kd_tree.h"
#include "toolkit/surface/points/spatial_order.h"
#include "toolkit/surface/topology/edge_table.h"

namespace korvane {
namespace {

/// The share of the progress that flagging takes.
constexpr double FLAGGING_PROGRESS = 0.95;
// Counted in places along the visiting order and clamped at its end: with n = 10 and done = 5,
// min(8, 4) leads to order[9], the last point.
constexpr int PREFETCH_AHEAD = 8;

/// The trim points in a tree at their own scale (see `Points_ScaleExponent`), so that squared
/// distances neither overflow nor underflow; each query is scaled alike.
template <int Dim>
class TrimPoints {
public:
    /// Returns an inner status. The list may be empty.
    int build(const PointList& trim, const int* abort) {
        // Set even for an empty list, because `distance_to` reads the length through this pointer.
        // The list is borrowed and must outlive this object.
        trim_ = &trim;
        if (trim.Length == 0) return STATUS_OK;
        exponent_ = Points_ScaleExponent(trim.Length, Dim, trim.Location);
        if (exponent_ == 0) return tree_.build(trim.Length, Dim, trim.Location, abort);
        const std::vector<double> scaled =
            Points_Scaled(trim.Length, Dim, trim.Location, exponent_);
        return tree_.build(trim.Length, Dim, scaled.data(), abort);
    }

    // A point at exactly `distance` is to count as far, as is one that is not finite. The tree
    // answers when the squared reach is a normal number; otherwise `distance_to` does, at the
    // original scale.
    bool is_far(const double* point, double distance) {
        if (!Vec_AllFinite(point, Dim)) return true;
        double room[Dim];
        const double* const query = scaled(point, room);
        // The reach must shrink or grow with the coordinates: with an exponent of 10, a distance
        // of 2048 becomes 2, and the tree is asked about a square of 4.
        const double reach = exponent_ == 0 ? distance : std::ldexp(distance, -exponent_);
        const double reach_sq = reach * reach;
        // Beyond the normal range, a square says too little: the distance itself decides.
        if (!(reach_sq >= DBL_MIN && reach_sq < INFINITY) || !query) {
            // The negated comparison matters for NaN, which `distance_to` returns when there are
            // no trim points: NaN < distance is false, so the point is far.
            return !(distance_to(point) < distance);
        }
        return !tree_.any_within(query, reach_sq);
    }

    double distance_to(const double* point) {
        // Without the test for an empty list, the exhaustive search below would return infinity
        // instead of NaN.
        if (!Vec_AllFinite(point, Dim) || trim_->Length == 0) return NAN;
        double room[Dim];
        const double* const query = scaled(point, room);
        Neighbour nearest[1];
        if (!query || tree_.find_nearest(query, nearest) != 1 ||
            std::isinf(nearest[0].distance_sq)) {
            return exact_distance_to(point);  // so far off that its square overflows
        }
        // Squares below DBL_MIN lose digits: 1e-320 is held as some 2000 steps of the smallest
        // double, so its root is good to about three digits. The tree's choice of neighbour is
        // kept, but the distance is taken anew from the original coordinates.
        if (nearest[0].distance_sq < DBL_MIN && nearest[0].distance_sq > 0) {
            return Vec_SafeDistance(point, trim_->Location + ptrdiff_t{Dim} * nearest[0].index,
                                    Dim);
        }
        const double distance = std::sqrt(nearest[0].distance_sq);
        // Undoes the scaling: a squared distance of 9 at an exponent of 10 gives 3 * 1024 = 3072.
        return exponent_ == 0 ? distance : std::ldexp(distance, exponent_);
    }

private:
    /// The point at the tree's scale, in `room` if it must be scaled; null if it is then too large.
    const double* scaled(const double* point, double* room) const {
        if (exponent_ == 0) return point;
        for (int axis = 0; axis < Dim; ++axis) room[axis] = std::ldexp(point[axis], -exponent_);
        // Overflow needs a negative exponent, which enlarges the coordinates: at -1000, a
        // coordinate of 1e10 would become about 1e311, beyond the range of a double.
        return Vec_AllFinite(room, Dim) ? room : nullptr;
    }

    // Goes through all the trim points at their original scale, so each call takes time linear in
    // their number.
    double exact_distance_to(const double* point) const {
        double nearest = INFINITY;
        for (ptrdiff_t i = 0; i < trim_->Length; ++i) {
            nearest = std::min(nearest, Vec_SafeDistance(point, trim_->Location + Dim * i, Dim));
        }
        return nearest;
    }

    KdTree tree_;
    const PointList* trim_ = nullptr;
    // Zero means that the tree holds the coordinates as given, and queries pass through unscaled.
    int exponent_ = 0;
};

/// Sets `results[i]` to `measure(trim points, point i)` while the progress goes to `progress_end`.
/// Returns an `ApiCode`.
template <int Dim, class Result, class Measure>
int measure_points(const PointList& points, const PointList& trim, Result* results,
                   double progress_end, Feedback* feedback, Measure measure) {
    const int status = catch_no_memory([&]() -> int {
        TrimPoints<Dim> trim_points;
        if (const int built = trim_points.build(trim, abort_word(feedback))) return built;
        const int n = points.Length;
        const std::vector<int> order = spatial_order(n, Dim, points.Location);
        for (int done = 0; done < n; ++done) {
            // Stopping here leaves `results` partly filled, with the gaps scattered, since the
            // visits do not follow the index.
            if (aborted(abort_word(feedback))) return STATUS_ABORTED;
            // That order leaps about in the caller's arrays.
            const ptrdiff_t coming = order[done + std::min(PREFETCH_AHEAD, n - 1 - done)];
            __builtin_prefetch(points.Location + Dim * coming);
            __builtin_prefetch(results + coming);

            const ptrdiff_t i = order[done];
            results[i] = measure(trim_points, points.Location + Dim * i);
            // Counts visited points, not indices: with 200 points and an end of 0.95, the
            // hundredth visit reports 0.475.
            set_progress(feedback, progress_end * (done + 1) / n);
        }
        return STATUS_OK;
    });
    if (status == STATUS_NO_MEMORY) Feedback_Error(feedback, "Memory allocation failed");
    return Status_ToApiCode(status);
}

template <int Dim>
int Trim_FlagFarPoints(const PointList& points, const PointList& trim, double distance, int* far,
                       Feedback* feedback) {
    // The flags are 1 for far points, the reverse of what the callers finally hand out.
    return measure_points<Dim>(points, trim, far, FLAGGING_PROGRESS, feedback,
                               [distance](TrimPoints<Dim>& trim_points, const double* point) {
                                   return trim_points.is_far(point, distance);
                               });
}

/// Sets `remove` to 1 for the vertices that go and to 0 for the others. Returns an inner status.
int Trim_ErodeMesh3(const Mesh3& mesh, const PointList& trim, double distance, int* remove,
                    const int* abort) {
    EdgeTable table(mesh.Length, mesh);
    if (const int status = EdgeTable_Build(table)) return status;
    if (aborted(abort)) return STATUS_ABORTED;
    TrimPoints<3> trim_points;
    if (const int status = trim_points.build(trim, abort)) return status;

    // Only the vertices that the boundary reaches are looked up.
    enum Reach : char { UNDECIDED, NEAR, FAR };
    std::vector<Reach> reach(mesh.Length, UNDECIDED);
    // Remembers each answer, as a vertex can turn up on several open edges while faces go, and a
    // tree search is the costly part.
    const auto is_far = [&](ptrdiff_t vertex) {
        if (reach[vertex] == UNDECIDED) {
            reach[vertex] = trim_points.is_far(mesh.Location + 3 * vertex, distance) ? FAR : NEAR;
        }
        return reach[vertex] == FAR;
    };
    for (int edge = table.latest_open(); edge != NO_EDGE; edge = table.latest_open()) {
        if (aborted(abort)) return STATUS_ABORTED;
        // Dismissed before the face is removed, because the removal can expose new open edges, and
        // those must stay in line for this loop.
        table.dismiss_open();
        const EdgeRec open = table.record(edge);
        // Both ends are looked up, whatever the first answer. If a far end let the other be
        // skipped, that one could stay UNDECIDED and escape the flagging below.
        const bool from_is_far = is_far(open.from);
        if (is_far(open.to) || from_is_far) EdgeTable_RemoveFace(table, open.face);
    }

    const TrackedVector<char> used = table.used_vertices();
    // A vertex still UNDECIDED stays if a face uses it, even if it is far from the trim points:
    // erosion never reached it.
    for (int i = 0; i < mesh.Length; ++i) remove[i] = reach[i] == FAR || !used[i];
    return STATUS_OK;
}

/// Turns flags for removal into flags for keeping, and counts those.
int invert_flags(int* flags, int n) {
    // Every flag becomes exactly 0 or 1, so their sum is the count: 1, 0, 0 turns into 0, 1, 1 and
    // gives 2.
    std::transform(flags, flags + n, flags, std::logical_not());
    return std::accumulate(flags, flags + n, 0);
}

// Trimming accepts an empty list, which makes every point far; measuring distances asks for at
// least one point, as there is no nearest among none.
int check_trim_points(int dim, const PointList* trim, int min_length, Feedback* feedback) {
    if (!PointList_Check(trim, "Trim", min_length, feedback)) return API_BAD_POINT_LIST;
    return PointList_CheckFinite(dim, trim, feedback) ? API_OK : API_BAD_ARGUMENT;
}

int check_trimming(FrontEnd& call, int dim, const PointList* trim, double distance,
                   Feedback* feedback) {
    if (const int code = check_trim_points(dim, trim, 0, feedback)) return code;
    // Written as a negation so that NaN is refused along with zero and negative values. Infinity
    // passes, and `is_far` then compares measured distances.
    if (!(distance > 0)) return call.fail(API_NEGATIVE_DISTANCE, "Trim distance must be positive");
    Feedback_Report(feedback, "Trim Distance", "%g", distance);
    return API_OK;
}

}  // namespace

template <int Dim>
int Korvane_TrimPointList(const PointList* points, const PointList* trim, double distance,
                          int* keep, int* num_kept, Feedback* feedback) {
    FrontEnd call(feedback, Dim == 2 ? FUNC_TRIM_POINT_LIST2 : FUNC_TRIM_POINT_LIST3);
    if (!PointList_Check(points, "Input", 0, feedback)) return API_BAD_POINT_LIST;
    if (const int code = check_trimming(call, Dim, trim, distance, feedback)) return code;
    Feedback_Report(feedback, "Input Points", "%d", points->Length);

    // On failure `keep` may hold some removal flags, and `num_kept` is left unset.
    if (const int code = Trim_FlagFarPoints<Dim>(*points, *trim, distance, keep, feedback)) {
        return code;
    }
    *num_kept = invert_flags(keep, points->Length);
    Feedback_Report(feedback, "Output Points", "%d", *num_kept);
    return call.finish();
}

template <int Dim>
int Korvane_DistanceToPoints(PointList* points, int alt, const PointList* trim,
                             Feedback* feedback) {
    FrontEnd call(feedback, Dim == 2 ? FUNC_DISTANCE_TO_POINTS2 : FUNC_DISTANCE_TO_POINTS3);
    if (!PointList_Check(points, "Input", 0, feedback)) return API_BAD_POINT_LIST;
    if (const int code = check_trim_points(Dim, trim, 1, feedback)) return code;
    // Comes after the checks, so that refused input does not gain a field, and before
    // `PointList_Value`, whose array receives the distances.
    if (PointList_EnsureFields(Dim, points, alt, {.value = FIELD_WANTED}) != API_OK) {
        return API_BAD_POINT_LIST;
    }
    const int code = measure_points<Dim>(*points, *trim, PointList_Value(points, alt), 1, feedback,
                                         std::mem_fn(&TrimPoints<Dim>::distance_to));
    return code != API_OK ? code : call.finish();
}

int Korvane_TrimMesh3(const Mesh3* mesh, const PointList* trim, double distance, int* keep,
                      int* num_kept, Feedback* feedback) {
    FrontEnd call(feedback, FUNC_TRIM_MESH3);
    if (!Mesh_Check(mesh, feedback)) return API_BAD_MESH;
    if (const int code = check_trimming(call, 3, trim, distance, feedback)) return code;
    Feedback_Report(feedback, "Trim Points", "%d", trim->Length);
    Feedback_Report(feedback, "Input Points", "%d", mesh->Length);
    if (mesh->Tri) Feedback_Report(feedback, "Input Tris", "%d", mesh->NumTri);
    if (mesh->Quad) Feedback_Report(feedback, "Input Quads", "%d", mesh->NumQuad);

    const int status = catch_no_memory(
        [&] { return Trim_ErodeMesh3(*mesh, *trim, distance, keep, abort_word(feedback)); });
    if (status == STATUS_BAD_MESH || status == STATUS_BAD_MESH_PARTS) {
        // The erosion follows the edges from face to face, which only such a mesh has.
        return call.fail(API_BAD_MESH, "Mesh is not manifold and consistently oriented");
    }
    if (status != STATUS_OK) return Status_ToApiCode(status);
    *num_kept = invert_flags(keep, mesh->Length);
    call.finish();
    Feedback_Report(feedback, "Output Points", "%d", *num_kept);
    if (mesh->Tri) Feedback_Report(feedback, "Output Tris", "%d", mesh->NumTri);
    if (mesh->Quad) Feedback_Report(feedback, "Output Quads", "%d", mesh->NumQuad);
    return API_OK;
}

// The templates are defined here and merely declared in the header, so callers can link to just
// the dimensions instantiated below.
template int Korvane_TrimPointList<2>(const PointList*, const PointList*, double, int*, int*,
                                      Feedback*);
template int Korvane_TrimPointList<3>(const PointList*, const PointList*, double, int*, int*,
                                      Feedback*);
template int Korvane_DistanceToPoints<2>(PointList*, int, const PointList*, Feedback*);
template int Korvane_DistanceToPoints<3>(PointList*, int, const PointList*, Feedback*);

}  // namespace korvane
