#include "toolkit/core/duplicates.h"

#include <algorithm>
#include <functional>
#include <limits>
#include <numeric>

#include "toolkit/core/front_end.h"
#include "toolkit/core/kd_tree.h"

namespace korvane {
namespace {

/// Box searches for the points near each point of a set.
class NearPoints {
public:
    template <class Points>
    int build(int dim, int n, Points points, double distance, bool relative, const int* abort) {
        dim_ = dim;
        double box[2 * MAX_DIM];
        if (const int status = KdTreeN_Build(n, dim, points, &tree_, box, abort)) return status;
        double half_extent = 0;  // the whole could overflow
        for (int axis = 0; axis < dim; ++axis) {
            half_extent = std::max(half_extent, box[dim + axis] / 2 - box[axis] / 2);
        }
        distance_ = relative ? distance * half_extent * 2 : distance;
        // A product that underflows must not pass for a set without extent.
        if (distance > 0 && half_extent > 0) {
            distance_ = std::max(distance_, std::numeric_limits<double>::denorm_min());
        }
        return STATUS_OK;
    }

    /// A distance of 0 stands for a set without extent.
    bool all_coincide() const { return !(std::abs(distance_) > 0); }

    /// The points near `point`, itself included, until the next search.
    std::span<const int> near(const double* point) { return search(point, tree_.size()); }

    /// Calls `visit(index)` for the points that have another near them, while it returns true. They
    /// come in the tree's order, which is several times faster than the caller's for a large set.
    template <class Visit>
    void for_each_crowded(const int* abort, Visit visit) {
        for (int place = 0; place < tree_.size() && !aborted(abort); ++place) {
            const bool crowded = search(tree_.point_at(place), 2).size() == 2;
            if (crowded && !visit(tree_.index_at(place))) return;
        }
    }

private:
    std::span<const int> search(const double* point, int capacity) {
        double box[2 * MAX_DIM];
        KdTreeN_BoxAroundPoint(dim_, point, distance_, box);
        return std::span(tree_.found)
            .first(KdTreeN_QueryBoxInto(&tree_, box, capacity, tree_.found.data()));
    }

    KdTreeN tree_;
    int dim_ = 0;
    double distance_ = 0;
};

/// Lets each kept point, in index order, claim the later points near it. `duplicate_of` starts with
/// each point its own, and shows the claims made so far when the search is aborted.
template <class Points>
int claim_duplicates(NearPoints& search, Points points, std::span<int> duplicate_of,
                     const int* abort) {
    if (aborted(abort)) return STATUS_ABORTED;
    if (search.all_coincide()) {
        std::fill(duplicate_of.begin(), duplicate_of.end(), 0);
        return STATUS_OK;
    }
    TrackedVector<char> crowded(duplicate_of.size());
    search.for_each_crowded(abort, [&](int i) { return crowded[i] = true; });

    for (int i = 0; i < std::ssize(duplicate_of); ++i) {
        if (aborted(abort)) return STATUS_ABORTED;
        if (!crowded[i] || duplicate_of[i] != i) continue;
        for (const int j : search.near(points[i])) {
            if (j > i) duplicate_of[j] = i;
        }
    }
    return STATUS_OK;
}

/// Writes those of the outputs that are present from the map, and returns the number kept.
int deliver(std::span<const int> map, int* flags, int* order, int* duplicate_of) {
    const int n = static_cast<int>(map.size());
    int kept = 0;
    for (int i = 0; i < n; ++i) {
        const bool duplicate = map[i] != i;
        if (flags) flags[i] = duplicate;
        if (order) order[duplicate ? n - 1 - (i - kept) : kept] = i;
        if (duplicate_of) duplicate_of[i] = map[i];
        kept += !duplicate;
    }
    return kept;
}

template <class Points>
int find_duplicates(Points points, int dim, int n, double distance, bool relative, int* flags,
                    int* order, int* duplicate_of, int* num_kept, const int* abort) {
    if (num_kept) *num_kept = 0;
    return catch_no_memory([&]() -> int {
        TrackedVector<int> map(n);
        std::iota(map.begin(), map.end(), 0);
        NearPoints search;
        int status = search.build(dim, n, points, distance, relative, abort);
        if (status == STATUS_OK) status = claim_duplicates(search, points, map, abort);
        if (status != STATUS_OK) {
            // A failed search shows the duplicates it found, in the caller's order.
            deliver(map, flags, nullptr, duplicate_of);
            if (order) std::iota(order, order + n, 0);
            return status;
        }
        const int kept = deliver(map, flags, order, duplicate_of);
        if (num_kept) *num_kept = kept;
        return STATUS_OK;
    });
}

template <int Dim>
int flag_kept_points(const PointList& points, double distance, bool relative, int* keep,
                     int* duplicate_of, int* num_kept, Feedback* feedback) {
    Feedback_Report(feedback, "Specified Distance", "%.4g", distance);
    Feedback_Report(feedback, "Distance Type", relative ? "Relative" : "Absolute");
    const int status =
        find_duplicates(PackedPoints{points.Location, Dim}, Dim, points.Length, distance, relative,
                        keep, nullptr, duplicate_of, num_kept, abort_word(feedback));
    if (status == STATUS_OK) std::transform(keep, keep + points.Length, keep, std::logical_not());
    return status;
}

}  // namespace

int Duplicates_Find(ConstRows points, int dim, int n, double distance, bool relative, int* flags,
                    int* order, int* duplicate_of, int* num_kept, const int* abort) {
    return find_duplicates(points, dim, n, distance, relative, flags, order, duplicate_of, num_kept,
                           abort);
}

int Duplicates_Check(int dim, int n, ConstRows points, double distance, bool relative,
                     const int* abort) {
    NearPoints search;
    if (const int status = search.build(dim, n, points, distance, relative, abort)) return status;
    bool found = n > 1 && search.all_coincide();
    search.for_each_crowded(abort, [&](int) {
        found = true;
        return false;
    });
    if (found) return STATUS_DUPLICATE_POINTS;
    return aborted(abort) ? STATUS_ABORTED : STATUS_OK;
}

template <int Dim>
int Korvane_Unique(const PointList* points, double distance, bool relative, int* keep,
                   int* duplicate_of, int* num_kept, Feedback* feedback) {
    const TrackingScope tracking;
    FrontEnd call(feedback, Dim == 2 ? FUNC_UNIQUE2 : FUNC_UNIQUE3);
    set_progress(feedback, PROGRESS_UNKNOWN);
    if (!PointList_Check(points, "Input", 1, feedback)) return API_BAD_POINT_LIST;
    if (!PointList_CheckFinite(Dim, points, feedback)) return API_BAD_ARGUMENT;
    if (points->Length == 1) {
        keep[0] = *num_kept = 1;
        if (duplicate_of) duplicate_of[0] = 0;
        return call.finish_silently();
    }
    if (!(distance > 0)) {
        distance = DEFAULT_DUPLICATE_DISTANCE;
        relative = true;
    }

    *num_kept = points->Length;
    const int code = call.conclude(
        flag_kept_points<Dim>(*points, distance, relative, keep, duplicate_of, num_kept, feedback));
    call.report_peak_memory();
    Feedback_Report(feedback, "Duplicate Points", "%d", points->Length - *num_kept);
    return code;
}

template int Korvane_Unique<2>(const PointList*, double, bool, int*, int*, int*, Feedback*);
template int Korvane_Unique<3>(const PointList*, double, bool, int*, int*, int*, Feedback*);

}  // namespace korvane
