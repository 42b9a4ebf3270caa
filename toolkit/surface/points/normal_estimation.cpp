/*
 * Fits a plane to the neighbourhood of a point by principal axes, scores how flat it is, and gives
 * the point the plane's normal with a sign chosen in one of two ways. One way fits all points
 * first, then turns each normal towards the mean of nearby directions; for scans these are
 * computed from the scanner positions. The other settles a seed at the rim of the cloud and
 * spreads its sign breadth first. Both work through a `NormalsContext`, whose `neighbourhood`
 * describes the latest fit alone and must be read before the next.
 */
#include "toolkit/surface/points/normal_estimation.h"

#include <algorithm>
#include <cfloat>
#include <span>
#include <vector>

#include "toolkit/core/neighbour_finder.h"
#include "toolkit/core/shared_word.h"
#include "toolkit/core/vec3.h"
#include "toolkit/surface/points/nearby_search.h"
#include "toolkit/surface/points/principal_axes.h"

namespace korvane {
namespace {

constexpr int PLANE_POINTS = 3;
constexpr int MOST_NEIGHBOURS = 300;
// Ascending, because the fitting loop stops at the first size that exceeds the points at hand. A
// size above `MOST_NEIGHBOURS` would never be tried, as the search returns no more than that.
constexpr int NEIGHBOURHOOD_SIZES[] = {10, 30, 100, MOST_NEIGHBOURS};

/// The least mean cosine between a normal and its directions.
constexpr double MIN_VIEW_COSINE = 0.33;
/// The least cosine between a normal and the neighbour's from which it takes its sign.
constexpr double MIN_NEIGHBOUR_COSINE = 0.5;
/// The seed looks at the bounding box enlarged by this factor, since the box itself touches it.
constexpr double LOOKOUT_SCALE = 1.1;

template <class T>
T* row(T* packed, int index) {
    // The wide factor keeps the product out of `int`: point 800,000,000 starts at element
    // 2,400,000,000, past `INT_MAX`.
    return packed + ptrdiff_t{3} * index;
}

struct PlaneFit {
    double normal[3];
    double quality;   ///< the plane factor; 0 when there is no plane
    double distance;  ///< of the point from the plane
};

NeighbourFinder make_finder(const NormalsJob& job) {
    NeighbourFinder finder;
    if (!NeighbourFinder_Init(job.n, job.points, &finder)) throw std::bad_alloc();
    return finder;
}

/// The searches and buffers of one run.
struct NormalsContext {
    explicit NormalsContext(const NormalsJob& job)
        : job(job), finder(make_finder(job)), search(finder, MOST_NEIGHBOURS) {}

    const NormalsJob& job;
    // `search` keeps a reference to `finder` and reads its tree on construction, so `finder` must
    // be declared before it, and a copied context would still search through the old one.
    NeighbourFinder finder;
    NearbySearch search;
    std::span<const Neighbour> neighbourhood;  ///< of the last fit, nearest first
    std::vector<int> indices;
    std::vector<double> coordinates;
    std::vector<double> scratch;
};

void copy_coordinates(NormalsContext& context, std::span<const Neighbour> neighbours) {
    context.coordinates.resize(3 * neighbours.size());
    for (int i = 0; i < std::ssize(neighbours); ++i) {
        Vec3_Copy(row(context.job.points, neighbours[i].index), row(context.coordinates.data(), i));
    }
}

/// Fits the first `size` of the copied coordinates.
bool fit_plane(NormalsContext& context, int size, const double* point, PlaneFit& fit) {
    PrincipalAxes axes;
    if (!Pca3_Axes(size, context.coordinates.data(), &axes, context.scratch)) return false;
    Vec3_Copy(axes.normal, fit.normal);
    // Lengths cancel, so the score does not depend on the unit. A round ball with variance 1 along
    // each axis gives 2 / (1.73 * 1) = 1.15; a disc with variances 1, 1 and 0.01 gives 1.01 /
    // (1.42 * 0.1) = 7.1; points exactly on a line give 0. The tiny term turns 0 / 0 for
    // coincident points into 0 and avoids a division by zero for an exactly flat set.
    fit.quality =
        axes.rms_off_axis * axes.rms_off_axis / (axes.rms_radius * axes.rms_off_plane + 1e-100);
    double offset[3];
    Vec3_Sub(point, axes.centroid, offset);
    fit.distance = std::abs(Vec3_Dot(offset, axes.normal));
    return true;
}

bool Normals_PlaneFitRadius(NormalsContext& context, const double* point, PlaneFit& fit) {
    const NormalsJob& job = context.job;
    context.indices.resize(job.n);
    int size = 0;
    // An infinite radius is cut to the largest finite one. `indices` has room for all `n` points,
    // so even a ball around the whole cloud fits.
    if (!NeighbourFinder_WithinRadius(point, std::min(job.plane_radius, DBL_MAX), job.n, &size,
                                      context.indices.data(), &context.finder)) {
        return false;
    }
    // Not an error: `fit` keeps its quality of 0 and `neighbourhood` stays empty, so the point
    // gets no normal.
    if (size < PLANE_POINTS) return true;
    context.neighbourhood = std::span(context.finder.neighbours).first(size);
    copy_coordinates(context, context.neighbourhood);
    return fit_plane(context, size, point, fit);
}

bool Normals_PlaneFitNearest(NormalsContext& context, const double* point, PlaneFit& best) {
    const std::span<const Neighbour> nearest = context.search.nearest(point);
    // The neighbours come nearest first, so one copy serves every size: its first 30 rows are the
    // 30 nearest points. In a cloud of 50 points only 10 and 30 are tried; below 10 points no size
    // is, and the quality stays 0.
    copy_coordinates(context, nearest);
    for (const int size : NEIGHBOURHOOD_SIZES) {
        if (size > std::ssize(nearest)) break;
        PlaneFit fit;
        if (!fit_plane(context, size, point, fit)) return false;
        // A tie keeps the smaller neighbourhood, and a fit of quality 0 never replaces the empty
        // one.
        if (fit.quality > best.quality) {
            best = fit;
            context.neighbourhood = nearest.first(size);
        }
    }
    return true;
}

/// Returns false for `NORMALS_NO_MEMORY`. Too few neighbours give a fit of quality 0.
bool Normals_ChooseFit(NormalsContext& context, int index, PlaneFit& fit) {
    // Both are cleared first, since the fits below may return without setting them and the values
    // of the previous point must not show through.
    fit = {};
    context.neighbourhood = {};
    const double* const point = row(context.job.points, index);
    return context.job.plane_radius > 0 ? Normals_PlaneFitRadius(context, point, fit)
                                        : Normals_PlaneFitNearest(context, point, fit);
}

bool flat_enough(const NormalsJob& job, const PlaneFit& fit) {
    // The first test turns down a missing plane even if `min_plane_factor` is 0 or less.
    return fit.quality > 0 && fit.quality >= job.min_plane_factor;
}

/// Gives a point the normal of `fit`, reversed if `agreement` is negative.
void accept_normal(NormalsJob& job, int index, const PlaneFit& fit, double agreement) {
    // This also counts the point, so it may run only once for each; an agreement of exactly 0
    // keeps the fitted sign.
    Vec3_Scale(fit.normal, agreement < 0 ? -1 : 1, row(job.normals, index));
    if (job.distances) job.distances[index] = fit.distance;
    ++job.num_normals;
}

void report_progress(const NormalsJob& job, int done) {
    if (job.progress) store_shared(*job.progress, static_cast<double>(done) / job.n);
}

/// A plane that waits for its sign.
struct UnsignedFit {
    bool fitted;
    PlaneFit plane;
    int nearest[PLANE_POINTS];
};

/// Fits every point, in the tree's order: each search then starts near the last.
int fit_all(NormalsContext& context, std::span<UnsignedFit> fits) {
    for (int place = 0; place < context.job.n; ++place) {
        if (aborted(context.job.abort)) return NORMALS_ABORTED;
        const int index = context.finder.tree.index_at(place);
        UnsignedFit& fit = fits[index];
        if (!Normals_ChooseFit(context, index, fit.plane)) return NORMALS_NO_MEMORY;
        // After an abort this tells the fitted points, which still get their signs, from those
        // that were not reached.
        fit.fitted = true;
        if (!context.neighbourhood.empty()) {
            // A neighbourhood that is set has at least three points: the radius fit demands them,
            // and the smallest automatic size is 10. If it is empty the quality is 0, and
            // `nearest` is never read.
            for (int i = 0; i < PLANE_POINTS; ++i) fit.nearest[i] = context.neighbourhood[i].index;
        }
        report_progress(context.job, place);
    }
    return NORMALS_OK;
}

// Cosines of 0.9, 0.6 and -0.3 average 0.4, which is enough for a sign. A cosine of 0.9 beside two
// zero directions averages 0.3, below `MIN_VIEW_COSINE`.
double mean_cosine(const UnsignedFit& fit, const double* directions) {
    double sum = 0;
    for (const int index : fit.nearest) sum += Vec3_Dot(fit.plane.normal, row(directions, index));
    return sum / PLANE_POINTS;
}

/// The breadth-first spread of a sign.
class Propagation {
public:
    explicit Propagation(NormalsJob& job) : job_(job), context_(job), points_(job.n) {
        // Room for the worst case, as no point is queued twice.
        queue_.reserve(job.n);
        for (int i = 0; i < job.n; ++i) {
            const double* const normal = row(job.normals, i);
            points_[i].has_normal = normal[0] != 0 || normal[1] != 0 || normal[2] != 0;
            job.num_normals += points_[i].has_normal;
        }
    }

    int run() {
        if (job_.num_normals == job_.n) return NORMALS_OK;
        if (const int status = plant_seed()) return status;
        // The queue grows meanwhile.
        for (size_t head = 0; head < queue_.size(); ++head) {
            if (aborted(job_.abort)) return NORMALS_ABORTED;
            const int index = queue_[head];
            PlaneFit fit;
            // Replaces the context's neighbourhood, which `first_agreement` and `settle` then
            // read; no other fit may come between them.
            if (!Normals_ChooseFit(context_, index, fit)) return NORMALS_NO_MEMORY;
            if (!flat_enough(job_, fit)) continue;
            if (const double cosine = first_agreement(fit); cosine != 0) settle(index, fit, cosine);
            report_progress(job_, job_.num_normals);
        }
        return NORMALS_OK;
    }

private:
    struct PointState {
        bool has_normal;
        bool queued;
    };

    /// The seed is the flattest of the points nearest to the 26 corners, edge middles and face
    /// middles of the bounding box.
    int plant_seed() {
        const std::span<const double> box = context_.finder.tree.bounding_box();
        int seed = -1;
        PlaneFit best = {};
        double agreement = 0;
        for (int code = 0; code < 27; ++code) {
            // The base-3 digits of `code`, less 1, select a place on the box: 5 gives (-1, 0, 1),
            // an edge middle, and 13 gives the centre, which is skipped. On an axis from 0 to 2,
            // an offset of 1 puts `target` at 2 and `outward` at 2.1.
            const int offset[3] = {code / 9 - 1, code / 3 % 3 - 1, code % 3 - 1};
            if (offset[0] == 0 && offset[1] == 0 && offset[2] == 0) continue;
            double target[3], outward[3];
            for (int axis = 0; axis < 3; ++axis) {
                const double centre = (box[axis] + box[3 + axis]) / 2;
                const double reach = offset[axis] * (box[3 + axis] - box[axis]) / 2;
                target[axis] = centre + reach;
                outward[axis] = centre + LOOKOUT_SCALE * reach;
            }
            int candidate = -1;
            Vec3_NearestOther(target, job_.points, job_.n, -1, &candidate);
            PlaneFit fit;
            if (candidate < 0 || points_[candidate].has_normal) continue;
            // A failed fit only rules out this candidate. The best one need not reach
            // `min_plane_factor`, just a quality above 0.
            if (!Normals_ChooseFit(context_, candidate, fit) || !(fit.quality > best.quality)) {
                continue;
            }
            seed = candidate;
            best = fit;
            // `outward` now runs from the seed to the lookout, so a negative product means that
            // the normal faces inward and must be reversed.
            Vec3_Sub(outward, row(job_.points, seed), outward);
            agreement = Vec3_Dot(fit.normal, outward);
        }
        if (seed < 0) return NORMALS_NO_SEED;

        // Fits of later candidates have replaced the neighbourhood that `settle` queues from. The
        // normal still comes from `best`, because `agreement` was measured against it.
        PlaneFit refitted;  // for its neighbourhood
        if (!Normals_ChooseFit(context_, seed, refitted)) return NORMALS_NO_MEMORY;
        settle(seed, best, agreement);
        return NORMALS_OK;
    }

    /// The cosine with the nearest normal that is roughly parallel to the fit's, or 0.
    double first_agreement(const PlaneFit& fit) const {
        for (const Neighbour& neighbour : context_.neighbourhood) {
            if (!points_[neighbour.index].has_normal) continue;
            const double cosine = Vec3_Dot(fit.normal, row(job_.normals, neighbour.index));
            // Neighbours more than 60 degrees off, as across a sharp edge, are passed over in
            // favour of a more distant one whose sign can be relied on.
            if (std::abs(cosine) >= MIN_NEIGHBOUR_COSINE) return cosine;
        }
        return 0;
    }

    void settle(int index, const PlaneFit& fit, double agreement) {
        accept_normal(job_, index, fit, agreement);
        // Marked before the queueing, since the point can be in its own neighbourhood and would
        // otherwise be queued again.
        points_[index].has_normal = true;
        Normals_QueueNeighbours();
    }

    /// A point is queued once: if it cannot be settled then, it stays without a normal.
    void Normals_QueueNeighbours() {
        for (const Neighbour& neighbour : context_.neighbourhood) {
            PointState& state = points_[neighbour.index];
            if (state.has_normal || state.queued) continue;
            state.queued = true;
            queue_.push_back(neighbour.index);
        }
    }

    NormalsJob& job_;
    NormalsContext context_;
    std::vector<PointState> points_;
    std::vector<int> queue_;
};

}  // namespace

int Normals_OrientByViews(NormalsJob* job, double* directions) {
    job->num_normals = 0;
    if (job->n < PLANE_POINTS) return NORMALS_TOO_FEW_POINTS;
    NormalsContext context(*job);
    // With unit lengths a distant viewpoint weighs no more than a near one in the mean.
    for (int i = 0; i < job->n; ++i) Vec3_Normalize(row(directions, i), row(directions, i));

    std::vector<UnsignedFit> fits(job->n);
    const int status = fit_all(context, fits);
    // Signs are given in index order, not in the tree's order of fitting, because `directions` may
    // be the same array as the normals and each result then feeds the later means. The loop runs
    // after an abort too, for the points already fitted.
    for (int i = 0; i < job->n; ++i) {
        const UnsignedFit& fit = fits[i];
        if (!fit.fitted) continue;
        const double cosine = flat_enough(*job, fit.plane) ? mean_cosine(fit, directions) : 0;
        if (std::abs(cosine) >= MIN_VIEW_COSINE) {
            accept_normal(*job, i, fit.plane, cosine);
        } else {
            std::fill_n(row(job->normals, i), 3, 0.0);
        }
    }
    return status;
}

int Normals_FromScanOrigins(NormalsJob* job, int num_scans, const double* origins,
                            const int* sizes) {
    job->num_normals = 0;
    if (num_scans < 1) return NORMALS_TOO_FEW_POINTS;
    int index = 0;
    for (int scan = 0; scan < num_scans; ++scan) {
        // `index` runs on from scan to scan: sizes 2 and 3 give points 0 and 1 to the first origin
        // and 2 to 4 to the second. Each normal's place holds the vector from the point to its
        // scanner until the sign is settled.
        for (const int end = index + sizes[scan]; index < end; ++index) {
            Vec3_Sub(row(origins, scan), row(job->points, index), row(job->normals, index));
        }
    }
    return Normals_OrientByViews(job, job->normals);
}

int Normals_Propagate(NormalsJob* job) {
    job->num_normals = 0;
    return job->n < PLANE_POINTS ? NORMALS_TOO_FEW_POINTS : Propagation(*job).run();
}

}  // namespace korvane
