/*
 * Runs the normal estimators on point lists and scans: each entry point checks its input, creates
 * the gradient and accuracy fields it needs, and hands the work to `estimate` with a small
 * callable that picks the method. `estimate` builds the job over the list's own arrays, so results
 * land there directly, apart from distances found at another scale, which `ScaledJob` copies back.
 * Default accuracies must be filled in between setup, which makes the array, and estimation, which
 * overwrites those of points that get a normal.
 */
#include "toolkit/surface/points/normals.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "toolkit/core/front_end.h"
#include "toolkit/core/vectors.h"
#include "toolkit/surface/points/normal_estimation.h"

namespace korvane {
namespace {

/// What the three front-ends are asked alike.
struct Request {
    PointList* points;
    int alt;
    double plane_radius;
    double min_plane_factor;
    bool estimate_accuracy;
    double default_accuracy;
    Feedback* feedback;
};

void report_request(const Request& request) {
    Feedback* const feedback = request.feedback;
    Feedback_Report(feedback, "Points", "%d", request.points->Length);
    if (request.plane_radius > 0) {
        Feedback_Report(feedback, "Plane Radius", "%g", request.plane_radius);
    } else {
        Feedback_Report(feedback, "Plane Radius", "automatic");
    }
    Feedback_Report(feedback, "Minimum Plane Factor", "%g", request.min_plane_factor);
    Feedback_Report(feedback, "Estimate Accuracy", "%s", request.estimate_accuracy ? "Yes" : "No");
    if (request.estimate_accuracy) {
        Feedback_Report(feedback, "Default Accuracy", "%g", request.default_accuracy);
    }
}

/// Checks and reports the request, and makes the fields that it needs.
int Normals_Setup(FrontEnd& call, const Request& request) {
    // Written as a negation so that NaN is refused as well. The limit is low: even a shapeless
    // round ball of points scores about 1.15.
    if (!(request.min_plane_factor > 1)) {
        return call.fail(API_NEGATIVE_DISTANCE, "MinPlaneFactor must be greater than one");
    }
    // Comes before any field is made, so a list with bad coordinates gains no new arrays.
    if (!PointList_CheckFinite(3, request.points, request.feedback)) return API_BAD_ARGUMENT;
    report_request(request);

    const int code =
        PointList3_EnsureFields(request.points, request.alt,
                                {.accuracy = request.estimate_accuracy ? FIELD_WANTED : FIELD_ANY,
                                 .gradient = FIELD_WANTED});
    if (code == API_OK) return API_OK;
    return call.fail(code, code == API_NO_MEMORY ? "Memory allocation failed"
                                                 : "Error allocating memory for normals");
}

// A point that ends without a normal keeps this value, since the estimators write a distance only
// along with a normal.
void fill_default_accuracy(const Request& request) {
    if (!request.estimate_accuracy) return;
    std::fill_n(PointList_Accuracy(request.points, request.alt), request.points->Length,
                request.default_accuracy);
}

/// Points of another size than ordinary are worked on at their own scale (see
/// `Points_ScaleExponent`), and the distances from their planes scaled back.
struct ScaledJob {
    ScaledJob(const Request& request, NormalsJob& job)
        : exponent(Points_ScaleExponent(request.points->Length, 3, request.points->Location)) {
        if (exponent == 0) return;
        points = Points_Scaled(job.n, 3, job.points, exponent);
        job.points = points.data();
        // Only lengths are scaled: with an exponent of 10 a radius of 2048 becomes 2, and a
        // distance of 0.5 goes back as 512. The plane factor is a ratio and the normals are
        // directions, so neither changes. A radius of 0 stays 0 and still means automatic.
        job.plane_radius = std::ldexp(job.plane_radius, -exponent);
        if (!job.distances) return;
        // Those of points without a normal stay as they are.
        given_distances = job.distances;
        // NaN marks the entries that no normal has filled, and `finish` leaves the caller's values
        // there alone.
        distances.assign(job.n, NAN);
        job.distances = distances.data();
    }

    void finish() const {
        for (size_t i = 0; i < distances.size(); ++i) {
            if (!std::isnan(distances[i])) given_distances[i] = std::ldexp(distances[i], exponent);
        }
    }

    /// The scanners' positions at the same scale.
    const double* origins(int count, const double* given) {
        if (exponent == 0) return given;
        scaled_origins = Points_Scaled(count, 3, given, exponent);
        return scaled_origins.data();
    }

    int exponent;
    std::vector<double> points;
    std::vector<double> distances;
    double* given_distances = nullptr;
    std::vector<double> scaled_origins;
};

/// Runs `method(NormalsJob*, ScaledJob&)` and reports how it ended.
template <class Method>
int estimate(FrontEnd& call, const Request& request, Method method) {
    NormalsJob job = {.n = request.points->Length,
                      .points = request.points->Location,
                      .plane_radius = request.plane_radius,
                      .min_plane_factor = request.min_plane_factor,
                      .normals = PointList_Gradient(request.points, request.alt),
                      .distances = PointList_Accuracy(request.points, request.alt),
                      .progress = progress_word(request.feedback),
                      .abort = abort_word(request.feedback),
                      .num_normals = 0};
    const int status = catch_no_memory([&] {
        // Built inside the guarded call because its copies of the points can run out of memory
        // too. Afterwards `job.points` may refer to freed storage, so only `num_normals` is read
        // from the job.
        ScaledJob scaled(request, job);
        const int done = method(&job, scaled);
        // Runs after an abort as well, so that the normals found by then have their distances. An
        // exception skips it, and the caller's distances stay as they were if the job was scaled.
        scaled.finish();
        return done;
    });
    switch (status) {
        case NORMALS_OK:
            call.finish();
            Feedback_Report(request.feedback, "Normals Generated", "%d", job.num_normals);
            return API_OK;
        case NORMALS_ABORTED: return call.fail(API_ABORTED, "Function aborted by user");
        case NORMALS_NO_MEMORY: return call.fail(API_NO_MEMORY, "Memory allocation failed");
        case NORMALS_NO_SEED:
            return call.fail(API_INTERNAL_ERROR,
                             "Unable to find suitable seeding point to begin creating normals");
        case NORMALS_TOO_FEW_POINTS:
            return call.fail(API_BAD_POINT_LIST, "Not enough points to calculate normals");
        default: return API_INTERNAL_ERROR;
    }
}

}  // namespace

int Korvane_NormalsFromScan3(Scan* scan, int alt, double plane_radius, double min_plane_factor,
                             bool estimate_accuracy, double default_accuracy, Feedback* feedback) {
    FrontEnd call(feedback, FUNC_NORMALS_FROM_SCAN3);
    if (!Scan_Check(scan, feedback)) return API_BAD_SCAN;
    const Request request = {
        scan, alt, plane_radius, min_plane_factor, estimate_accuracy, default_accuracy, feedback};
    if (const int code = Normals_Setup(call, request)) return code;
    Feedback_Report(feedback, "Scans", "%d", scan->NumScans);
    // Unconditional, unlike in `Korvane_NormalsFromPoints3`: no earlier normal is kept here, so no
    // earlier accuracy is either.
    fill_default_accuracy(request);
    return estimate(call, request, [&](NormalsJob* job, ScaledJob& scaled) {
        return Normals_FromScanOrigins(
            job, scan->NumScans, scaled.origins(scan->NumScans, scan->ScanOrigin), scan->ScanSize);
    });
}

int Korvane_NormalsFromSigns3(PointList* points, int alt, double plane_radius,
                              double min_plane_factor, bool estimate_accuracy,
                              double default_accuracy, Feedback* feedback) {
    FrontEnd call(feedback, FUNC_NORMALS_FROM_SIGNS3);
    // The gradients are input here, as rough directions that supply the signs, and so must exist
    // before setup could create them.
    if (const int code =
            PointList_CheckAlt(points, alt, "Input", 1, feedback, {.gradient = FIELD_WANTED})) {
        return code;
    }
    const Request request = {
        points, alt, plane_radius, min_plane_factor, estimate_accuracy, default_accuracy, feedback};
    if (const int code = Normals_Setup(call, request)) return code;
    fill_default_accuracy(request);
    // One array serves as directions and as result, so the caller's gradients are overwritten.
    return estimate(call, request, [](NormalsJob* job, ScaledJob&) {
        return Normals_OrientByViews(job, job->normals);
    });
}

int Korvane_NormalsFromPoints3(PointList* points, int alt, double plane_radius,
                               double min_plane_factor, bool estimate_accuracy,
                               double default_accuracy, Feedback* feedback) {
    FrontEnd call(feedback, FUNC_NORMALS_FROM_POINTS3);
    if (!PointList_Check(points, "Input", 1, feedback)) return API_BAD_POINT_LIST;
    // Must be asked before `Normals_Setup`, which creates missing fields and would make both
    // answers true.
    const bool had_normals = PointList_Gradient(points, alt) != nullptr;
    const bool had_accuracies = PointList_Accuracy(points, alt) != nullptr;
    const Request request = {
        points, alt, plane_radius, min_plane_factor, estimate_accuracy, default_accuracy, feedback};
    if (const int code = Normals_Setup(call, request)) return code;
    // Existing accuracies may belong to normals that the propagation keeps, so they are not reset.
    if (!had_accuracies) fill_default_accuracy(request);
    // The propagation takes any non-zero vector for a given normal, so a newly made array has to
    // start at zero. The `size_t` factor keeps three times the length from overflowing `int`.
    if (!had_normals) std::fill_n(PointList_Gradient(points, alt), size_t{3} * points->Length, 0.0);
    return estimate(call, request,
                    [](NormalsJob* job, ScaledJob&) { return Normals_Propagate(job); });
}

}  // namespace korvane
