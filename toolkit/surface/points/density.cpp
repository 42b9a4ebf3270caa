/*
 * Adds points off the surface to a list of points with normals, each with a value of its own. Both
 * entry points go through `make_density`, which checks the arguments, brings the coordinates to a
 * workable scale and starts a `DensityRun`. The run makes points along the normals, then points on
 * a grid, and scales them back. It hands them to a `Receiver`, which is where the entry points
 * differ: one appends them to the caller's list, the other moves them into a separate vector.
 */
#include "toolkit/surface/points/density.h"

#include <algorithm>
#include <functional>
#include <utility>
#include <vector>

#include "toolkit/core/front_end.h"
#include "toolkit/core/vec3.h"
#include "toolkit/core/vectors.h"

namespace korvane {
namespace {

// Larger requests are cut to this without an error: a `max_increase` of 3.5 works as 2, and the
// report shows 200%.
constexpr double LARGEST_INCREASE = 2;

/// Reports every fault, and returns the code of the last.
int check_attr(FrontEnd& call, const DensityAttr& attr) {
    // The tests below are negated so that a NaN, which fails every comparison, is reported as a
    // fault.
    int code = API_OK;
    if (!(attr.max_increase >= 0)) {
        code = call.fail(API_NEGATIVE_DISTANCE,
                         "Maximum increase in number of points is %.2f, positive value expected.",
                         attr.max_increase);
    }
    if (!(attr.cone_angle > 0 && attr.cone_angle <= 90)) {
        code = call.fail(API_BAD_ARGUMENT, "Cone angle (%.2f) must be between 0 and 90 degrees.",
                         attr.cone_angle);
    }
    if (!(attr.grid_max_distance > 0 && attr.grid_max_distance <= 0.5)) {
        code = call.fail(API_NEGATIVE_DISTANCE,
                         "Maximum distance to grid points (%.2f) must be between 0 and 0.5.",
                         attr.grid_max_distance);
    }
    return code;
}

/// Gives a new point the fields of its source.
void copy_fields(const PointFields& fields, ptrdiff_t source, ptrdiff_t target) {
    // A set need not have all of its fields; the absent ones are null and are skipped.
    for (double* const field : {fields.Value, fields.Accuracy, fields.Lower, fields.Upper}) {
        if (field) field[target] = field[source];
    }
    if (fields.Gradient) Vec3_Copy(fields.Gradient + 3 * source, fields.Gradient + 3 * target);
}

// Makes all the room and the value field first and only then adds points, so a failure leaves
// `Length` as it was.
int append_points(PointList& list, int alt, const OffSurfacePoints& added) {
    // Never shrinks the list. With capacity 100 and length 80, adding 10 points keeps 100 and
    // adding 30 asks for 110.
    const int capacity = std::max(list.Capacity, list.Length + static_cast<int>(added.size()));
    if (const int code = PointList3_Resize(&list, capacity)) return code;
    if (const int code = PointList3_EnsureFields(&list, alt, {.value = FIELD_WANTED})) return code;

    // Fetched after the two calls above, which may move or create the array.
    double* const values = PointList_Value(&list, alt);
    // The old points lie on the surface, so their value is zero; values they had in this set are
    // overwritten.
    std::fill_n(values, list.Length, 0.0);
    for (const OffSurfacePoint& point : added) {
        const ptrdiff_t index = list.Length++;
        // Goes through the main fields and each alternative set, so that a new point has data
        // wherever its source has.
        for (int set = MAIN_FIELDS; set < list.NumAltArrays; ++set) {
            copy_fields(*PointList_Fields(&list, set), point.source, index);
        }
        Vec3_Copy(point.location, list.Location + 3 * index);
        // Has to follow `copy_fields`, which has just put the source's value, zero in this set, in
        // the same place.
        values[index] = point.value;
    }
    return API_OK;
}

/// Gets the new points, which it may take, and returns an `ApiCode`.
using Receiver = std::function<int(OffSurfacePoints& added)>;

/// One call, on a list and attributes that have been checked. Its steps return an `ApiCode`.
///
/// Points of another size than ordinary are worked on at their own scale (see
/// `Points_ScaleExponent`): the list, and so the lengths, are times 2^-`exponent`, and the new
/// points are scaled back.
class DensityRun {
public:
    // Takes lengths in the caller's units and stores them at the list's scale: with exponent 3, a
    // length of 4 is kept as 0.5, and `length` turns it back into 4. `list` must already be scaled
    // by the same exponent, and it is held by reference, so it must outlive the run.
    DensityRun(FrontEnd& call, const PointList& list, int exponent, int alt, double max_length,
               double min_length, const DensityAttr& attr, Feedback* feedback)
        : call_(call),
          list_(list),
          exponent_(exponent),
          alt_(alt),
          attr_(attr),
          offsets_{std::ldexp(max_length, -exponent), attr.one_sided != 0,
                   std::min(attr.max_increase, LARGEST_INCREASE)},
          min_length_(std::ldexp(min_length, -exponent)),
          feedback_(feedback) {}

    /// Sets `total` to the number of points, old and new, once `receive` has accepted them.
    int run(const Receiver& receive, int* total) {
        // The length matters only if points are made along normals, so a call for grid points
        // alone may pass any value.
        if (has_offsets() && !(offsets_.length > 0 && std::isfinite(offsets_.length))) {
            return call_.fail(API_NEGATIVE_DISTANCE,
                              "Maximum normal length argument must be positive.");
        }
        if (!has_offsets() && !has_grid()) {
            return call_.fail(API_BAD_ARGUMENT,
                              "Number of normal and grid off-surface points to add is zero.");
        }
        report_settings();
        // Relies on the test above: `shortens` implies `has_offsets`, so the maximum is known to
        // be positive and finite by now.
        if (const int code = check_min_length()) return code;

        const int code = catch_no_memory([&]() -> int {
            if (const int failure = make_points()) return failure;
            // Must come before `receive`, since the receivers expect the caller's units and know
            // nothing of the exponent.
            scale_back(added_);
            // Added in 64 bits because the list counts in int: 1.5 billion old and 1 billion new
            // points would overflow. Testing before `receive` also keeps the cast of the size in
            // `append_points` within range.
            const int64_t count = list_.Length + std::ssize(added_);
            if (count > INT_MAX) return API_NO_MEMORY;
            if (const int failure = receive(added_)) return failure;
            *total = static_cast<int>(count);
            return API_OK;
        });
        // A total too large for an int ends here as well and gets the same message as a failed
        // allocation.
        if (code == API_NO_MEMORY) return call_.fail(code, "Memory allocation failed.");
        return code != API_OK ? code : call_.finish();
    }

private:
    /// A length in the caller's units.
    double length(double scaled) const { return std::ldexp(scaled, exponent_); }

    void scale_back(OffSurfacePoints& added) const {
        // An exponent of zero would multiply everything by one.
        if (exponent_ == 0) return;
        for (OffSurfacePoint& point : added) {
            for (double& coordinate : point.location) coordinate = length(coordinate);
            // The value is a distance from the surface, so it scales as the coordinates do.
            point.value = length(point.value);
        }
    }

    // Whether the increase allows at least one whole point: 3 points at 0.25 give 0.75 and so
    // none, while 4 give 1.
    bool has_offsets() const { return list_.Length * offsets_.increase >= 1; }
    bool has_grid() const { return attr_.grid_points > 0; }
    // Whether normal lengths are fitted, and so may end up below the maximum. With `use_values`
    // the length is fixed and the minimum plays no part.
    bool shortens() const { return has_offsets() && !attr_.use_values; }

    // Lengths are shown in the caller's units, through `length`, and the increase is shown after
    // it has been capped.
    void report_settings() const {
        Feedback_Report(feedback_, "Input Points", "%d", list_.Length);
        if (has_offsets()) {
            Feedback_Report(feedback_, "Validating", "%s",
                            shortens() ? "Projection Distance" : "Values");
            if (shortens()) {
                Feedback_Report(feedback_, "Normal Length", "%.2g to %.2g", length(min_length_),
                                length(offsets_.length));
            } else {
                Feedback_Report(feedback_, "Normal Length", "%.2g (fixed)",
                                length(offsets_.length));
            }
            Feedback_Report(feedback_, "Two-sided Normals", "%s",
                            offsets_.one_sided ? "No" : "Yes");
        }
        Feedback_Report(feedback_, "Maximum point increase", "%.0f%%", offsets_.increase * 100);
        // The cone angle is used by `OffSurface_Generate` and by the grid, but not by the fitting
        // of lengths, so it is left out when only that runs.
        if (attr_.use_values || has_grid()) {
            Feedback_Report(feedback_, "Cone Angle", "%.2g", attr_.cone_angle);
        }
        if (has_grid()) {
            Feedback_Report(feedback_, "Grid points", "%d", attr_.grid_points);
            Feedback_Report(feedback_, "Grid point max dist", "%.2g", attr_.grid_max_distance);
        }
    }

    int check_min_length() const {
        if (!shortens()) return API_OK;
        if (!(min_length_ >= 0)) {
            return call_.fail(API_NEGATIVE_DISTANCE, "Minimum normal length must not be negative.");
        }
        // Equal lengths are refused too, as they would leave no range to fit in.
        if (min_length_ >= offsets_.length) {
            return call_.fail(API_NEGATIVE_DISTANCE,
                              "Minimum normal length is larger than Maximum.");
        }
        return API_OK;
    }

    // Fills `added_` at the working scale. The tree comes first, because its bounding box lays out
    // the grid and both kinds of points are made from the same sampled surface.
    int make_points() {
        const int* const abort = abort_word(feedback_);
        SampledSurface surface = {
            list_.Length, list_.Location, PointList_Gradient(&list_, alt_), {}};
        if (const int status = surface.tree.build(surface.n, 3, surface.points, abort)) {
            return stop_offsets(status);
        }

        const GridLayout layout =
            OffSurface_GridLayout(attr_.grid_points, surface.tree.bounding_box().data());
        const SolverFeedback sf = forward_to(feedback_, LEVEL_NONE);
        // The meter's total has to cover both stages: one step for each grid node and, if there
        // are offsets, one for each point of the list.
        ProgressMeter progress(&sf, 1, layout.num_nodes + (has_offsets() ? surface.n : 0));
        if (has_offsets()) {
            if (const int status = make_offsets(surface, progress)) return stop_offsets(status);
        }
        return Status_ToApiCode(OffSurface_GridPoints(surface, layout, attr_.grid_max_distance,
                                                      attr_.cone_angle, added_, progress, abort));
    }

    /// Only an abort of the shortening has a message of its own.
    int stop_offsets(int status) const {
        if (status == STATUS_ABORTED && !attr_.use_values) Status_Report(feedback_, status);
        return Status_ToApiCode(status);
    }

    /// Returns an inner status.
    int make_offsets(SampledSurface& surface, ProgressMeter& progress) {
        // Both ways append to `added_`, but only the second can drop points again, so the final
        // number may be lower than the increase allows.
        const int* const abort = abort_word(feedback_);
        if (attr_.use_values) {
            return OffSurface_Generate(surface, offsets_, attr_.cone_angle, added_, progress,
                                       abort);
        }
        if (const int status =
                OffSurface_FitNormalLengths(surface, offsets_, added_, progress, abort)) {
            return status;
        }
        // Compares at the working scale, as `added_` has not been scaled back yet; only the
        // message converts the minimum.
        if (const int dropped = OffSurface_Prune(added_, min_length_)) {
            Feedback_Info(feedback_, "%d normals shorter than %g were removed.", dropped,
                          length(min_length_));
        }
        return STATUS_OK;
    }

    FrontEnd& call_;
    // The list as it was before the call. `append_points` changes the caller's own struct and not
    // this one, so `Length` here stays the number of old points.
    const PointList& list_;
    int exponent_;
    int alt_;
    DensityAttr attr_;
    Offsets offsets_;
    double min_length_;
    Feedback* feedback_;
    // At the working scale until `scale_back`, and in the caller's units from then on.
    OffSurfacePoints added_;
};

// Stops at the first check that fails, so faults in the attributes are reported only for a list
// that has passed. The gradient is required because it supplies the normals.
int check_arguments(FrontEnd& call, const PointList* points, int alt, const DensityAttr& attr,
                    Feedback* feedback) {
    if (const int code =
            PointList_CheckAlt(points, alt, "Input", 1, feedback, {.gradient = FIELD_WANTED})) {
        return code;
    }
    return PointList_CheckFinite(3, points, feedback) ? check_attr(call, attr) : API_BAD_ARGUMENT;
}

// The shared body of both entry points. `points` may be null on entry, so until `check_arguments`
// has passed it is read only behind a test.
int make_density(const PointList* points, int alt, double max_length, double min_length,
                 const DensityAttr* attr, Feedback* feedback, const Receiver& receive) {
    const TrackingScope tracking;
    FrontEnd call(feedback, FUNC_DENSITY_FROM_NORMALS3);
    const DensityAttr settings = attr ? *attr : DensityAttr();
    int code = check_arguments(call, points, alt, settings, feedback);
    // Starts as the old count and changes only when a run succeeds, so the report after a failure
    // still gives the list's true length.
    int total = points ? points->Length : 0;
    int exponent = 0;
    std::vector<double> scaled;
    // A shallow copy in which only `Location` is replaced. The fields are still the caller's
    // arrays, and the caller's coordinates are not touched by the scaling.
    PointList measured = points ? *points : PointList{};
    if (code == API_OK && catch_no_memory([&] {
                              // Runs inside `catch_no_memory` because the scaled copy takes
                              // memory. `scaled` is declared outside, since `measured` points into
                              // it until the run is over.
                              exponent = Points_ScaleExponent(points->Length, 3, points->Location);
                              if (exponent != 0)
                                  scaled =
                                      Points_Scaled(points->Length, 3, points->Location, exponent);
                              measured.Location = exponent != 0 ? scaled.data() : points->Location;
                              return STATUS_OK;
                          }) != STATUS_OK) {
        code = call.fail(API_NO_MEMORY, "Memory allocation failed.");
    }
    if (code == API_OK) {
        code = DensityRun(call, measured, exponent, alt, max_length, min_length, settings, feedback)
                   .run(receive, &total);
    }
    if (points) Feedback_Report(feedback, "Output Points", "%d", total);
    // A shift by 20 gives whole mebibytes, rounded down: 3,500,000 bytes show as 3.
    Feedback_Report(feedback, "Peak Memory Used", "%zuMb", Mem_PeakBytes() >> 20);
    return code;
}

}  // namespace

// Appends to `points` itself. The lambda dereferences the pointer only when the run calls it,
// which is after the arguments have been checked.
int Korvane_DensityFromNormals3(PointList* points, int alt, double max_length, double min_length,
                                const DensityAttr* attr, Feedback* feedback) {
    return make_density(
        points, alt, max_length, min_length, attr, feedback,
        [&](OffSurfacePoints& added) { return append_points(*points, alt, added); });
}

// Leaves the list as it is. `added` is replaced as a whole, not extended, and keeps its old
// contents if the call fails before the points are handed over.
int Density_MakePoints(const PointList* points, int alt, double max_length, double min_length,
                       const DensityAttr* attr, OffSurfacePoints* added, Feedback* feedback) {
    return make_density(points, alt, max_length, min_length, attr, feedback,
                        [&](OffSurfacePoints& made) {
                            *added = std::move(made);
                            return API_OK;
                        });
}

}  // namespace korvane
