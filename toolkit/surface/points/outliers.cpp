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

int measure_spacings(const PointList& points, int cluster_size, std::span<Spacing> spacings,
                     Feedback* feedback) {
    KdTree tree;
    if (const int status = tree.build(points.Length, 3, points.Location, abort_word(feedback))) {
        return status;
    }
    std::vector<Neighbour> nearest(cluster_size + 1);
    for (int place = 0; place < tree.size(); ++place) {
        set_progress(feedback, (place + 1.0) / tree.size());
        if (aborted(abort_word(feedback))) return STATUS_ABORTED;
        const double* const point = tree.point_at(place);
        tree.find_nearest(point, nearest);

        Spacing& spacing = spacings[tree.index_at(place)];
        spacing.nearest = std::sqrt(nearest[1].distance_sq);
        double previous = 0;
        for (const Neighbour& neighbour : nearest) {
            const double distance = std::sqrt(neighbour.distance_sq);
            spacing.separation = std::max(spacing.separation, distance - previous);
            previous = distance;
        }
        spacing.rounding = 8 * DBL_EPSILON * (Vec_MaxAbs(point, 3) + previous);
    }
    return STATUS_OK;
}

/// In two passes: the difference of mean square and squared mean cancels when spacing is even.
Statistics summarise(std::span<const Spacing> spacings, double threshold) {
    long double sum = 0;
    for (const Spacing& spacing : spacings) sum += spacing.nearest;
    const auto mean = static_cast<double>(sum / spacings.size());
    double sum_sq = 0;
    for (const Spacing& spacing : spacings) {
        sum_sq += (spacing.nearest - mean) * (spacing.nearest - mean);
    }
    const double deviation = std::sqrt(sum_sq / spacings.size());
    return {mean, deviation, mean + threshold * deviation};
}

/// Sets the flag of each outlier to 1 and the others to 0. Returns an inner status.
int Outliers_Flag(const PointList& points, int cluster_size, double threshold, int* flags,
                  Statistics* statistics, Feedback* feedback) {
    std::vector<Spacing> spacings(points.Length);
    if (const int status = measure_spacings(points, cluster_size, spacings, feedback)) {
        return status;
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
