#include "toolkit/surface/points/outliers.h"

#include <algorithm>
#include <cfloat>
#include <functional>
#include <numeric>
#include <vector>

#include "toolkit/core/front_end.h"
#include "toolkit/core/kd_tree.h"

namespace korvane {
namespace {

struct Spacing {
    double nearest;
    double separation;
    double rounding;  ///< how much of a distance may be due to the rounding of coordinates
};

struct Statistics {
    double mean;
    double deviation;
    double limit;
};

/// The distances from a point to its `count` nearest, nearest first, one by one: for a stray so far
/// from the rest that the tree's squared distances overflow.
void exact_nearest(const PointList& points, const double* point, std::span<double> distances) {
    std::vector<double> all(points.Length);
    for (int i = 0; i < points.Length; ++i) {
        all[i] = Vec_SafeDistance(point, points.Location + ptrdiff_t{3} * i, 3);
    }
    std::partial_sort(all.begin(), all.begin() + std::ssize(distances), all.end());
    std::copy_n(all.begin(), distances.size(), distances.begin());
}

/// The distances from a point to its `cluster_size` + 1 nearest (itself first).
void nearest_distances(KdTree& tree, const PointList& points, const double* point,
                       std::span<Neighbour> nearest, std::span<double> distances) {
    const int found = tree.find_nearest(point, nearest);
    if (found < std::ssize(nearest) || std::isinf(nearest[found - 1].distance_sq)) {
        return exact_nearest(points, point, distances);
    }
    for (int i = 0; i < found; ++i) {
        const double distance_sq = nearest[i].distance_sq;
        const double* const other = points.Location + ptrdiff_t{3} * nearest[i].index;
        // A square below the normal range has lost digits, or all of them.
        const bool rounded = distance_sq < DBL_MIN && distance_sq > 0;
        distances[i] = rounded ? Vec_SafeDistance(point, other, 3) : std::sqrt(distance_sq);
    }
}

/// The spacings of points that are of ordinary size (see `Points_ScaleExponent`).
int measure_spacings(const PointList& points, int cluster_size, std::span<Spacing> spacings,
                     Feedback* feedback) {
    KdTree tree;
    if (const int status = tree.build(points.Length, 3, points.Location, abort_word(feedback))) {
        return status;
    }
    std::vector<Neighbour> nearest(cluster_size + 1);
    std::vector<double> distances(cluster_size + 1);
    for (int place = 0; place < tree.size(); ++place) {
        set_progress(feedback, (place + 1.0) / tree.size());
        if (aborted(abort_word(feedback))) return STATUS_ABORTED;
        const double* const point = tree.point_at(place);
        nearest_distances(tree, points, point, nearest, distances);

        Spacing& spacing = spacings[tree.index_at(place)];
        spacing.nearest = distances[1];
        double previous = 0;
        for (const double distance : distances) {
            spacing.separation = std::max(spacing.separation, distance - previous);
            previous = distance;
        }
        spacing.rounding = 8 * DBL_EPSILON * Vec_MaxAbs(point, 3) + 8 * DBL_EPSILON * previous;
    }
    return STATUS_OK;
}

/// In two passes: the difference of mean square and squared mean cancels when spacing is even.
/// The deviations are scaled by the largest, since a stray's square may overflow.
Statistics summarise(std::span<const Spacing> spacings, double threshold) {
    long double sum = 0;
    double largest = 0;
    for (const Spacing& spacing : spacings) {
        sum += spacing.nearest;
        largest = std::max(largest, spacing.nearest);
    }
    const auto mean = static_cast<double>(sum / spacings.size());
    const double unit = largest > 0 && std::isfinite(largest) ? largest : 1;
    double sum_sq = 0;
    for (const Spacing& spacing : spacings) {
        const double deviation = (spacing.nearest - mean) / unit;
        sum_sq += deviation * deviation;
    }
    const double deviation = unit * std::sqrt(sum_sq / spacings.size());
    return {mean, deviation, mean + threshold * deviation};
}

/// Sets the flag of each outlier to 1 and the others to 0. Returns an inner status.
int Outliers_Flag(const PointList& points, int cluster_size, double threshold, int* flags,
                  Statistics* statistics, Feedback* feedback) {
    // Spacings are measured on points of ordinary size, and scaled back.
    const int exponent = Points_ScaleExponent(points.Length, 3, points.Location);
    std::vector<double> scaled;
    PointList measured = points;
    if (exponent != 0) {
        scaled = Points_Scaled(points.Length, 3, points.Location, exponent);
        measured.Location = scaled.data();
    }
    std::vector<Spacing> spacings(points.Length);
    if (const int status = measure_spacings(measured, cluster_size, spacings, feedback)) {
        return status;
    }
    for (Spacing& spacing : spacings) {
        for (double* length : {&spacing.nearest, &spacing.separation, &spacing.rounding}) {
            *length = std::ldexp(*length, exponent);
        }
    }
    *statistics = summarise(spacings, threshold);
    // Evenly spaced points all lie at the limit, and rounding must not pick among them.
    std::ranges::transform(spacings, flags, [&](const Spacing& spacing) {
        return spacing.separation > statistics->limit + spacing.rounding;
    });
    return STATUS_OK;
}

}  // namespace

int Korvane_RemoveOutliers3(const PointList* points, int cluster_size, double threshold, int* keep,
                            int* num_kept, double* mean, double* deviation, Feedback* feedback) {
    FrontEnd call(feedback, FUNC_REMOVE_OUTLIERS3);
    if (feedback) store_shared(feedback->abort, 0);
    if (!PointList_Check(points, "Input", 0, feedback)) return API_BAD_POINT_LIST;
    const int n = points->Length;
    std::fill_n(keep, n, 0);
    if (cluster_size < 1) return call.fail(API_BAD_ARGUMENT, "Cluster size must be positive");
    if (cluster_size >= n) {
        return call.fail(API_BAD_POINT_LIST, "Cluster size more than number of input points.");
    }
    if (!PointList_CheckFinite(3, points, feedback)) return API_BAD_ARGUMENT;
    Feedback_Report(feedback, "Cluster Size", "%d", cluster_size);
    Feedback_Report(feedback, "Outlier Thresh", "%g", threshold);

    Statistics statistics = {};
    const int status = catch_no_memory([&] {
        return Outliers_Flag(*points, cluster_size, threshold, keep, &statistics, feedback);
    });
    if (status != STATUS_OK) return call.conclude(status);
    std::transform(keep, keep + n, keep, std::logical_not());
    *num_kept = std::accumulate(keep, keep + n, 0);
    if (mean) *mean = statistics.mean;
    if (deviation) *deviation = statistics.deviation;

    Feedback_Report(feedback, "Mean separation", "%g", statistics.mean);
    Feedback_Report(feedback, "Standard deviation", "%g", statistics.deviation);
    Feedback_Report(feedback, "Outlier limit", "%g", statistics.limit);
    Feedback_Report(feedback, "Outliers removed", "%d", n - *num_kept);
    return call.finish();
}

}  // namespace korvane
