/*
 * Builds the decomposition of a point set. SDData_Init checks the options, resolves their
 * automatic values, settles the axis scales, and only then divides the points into boxes and grows
 * each box into a subdomain. The order matters, because the division and the builder read
 * MaxPoints and Scale as final values. Errors come back as inner statuses, and the finished record
 * is moved to the caller only on success. The other functions measure that record, report on it or
 * release what it holds.
 */
#include "toolkit/fit/subdomains/decomposition.h"

#include "toolkit/core/status.h"
#include "toolkit/fit/dense/rbf_chol.h"
#include "toolkit/fit/reporting.h"
#include "toolkit/fit/subdomains/builder.h"
#include "toolkit/fit/subdomains/spatial_division.h"

namespace korvane {
namespace {

// Planar sets get 70 whatever their size. In higher dimensions 100,000 points still give 30, and
// 100,001 give 50.
int automatic_max_points(int n, int dim) {
    if (dim == 2) return 70;
    return n > 100'000 ? 50 : 30;
}

// Passing 10,000 points thins the layer in 2D, from 2.8 to 1.8 spacings, but thickens it in higher
// dimensions, as from 1.6 to 1.8 in 3D.
double automatic_num_layers(int n, int dim) {
    const bool large = n > 10'000;
    if (dim == 2) return large ? 1.8 : 2.8;
    if (dim == 3) return large ? 1.8 : 1.6;
    return large ? 1.6 : 1.4;
}

void SDData_AutoOptions(int n, int dim, SDDataOptions& options, const SolverFeedback* sf) {
    if (options.MaxPoints < 1) options.MaxPoints = automatic_max_points(n, dim);
    // The negated test also treats a NaN as automatic, which a test for a negative value would let
    // through.
    if (!(options.NumLayers >= 0)) options.NumLayers = automatic_num_layers(n, dim);

    sf = in_category(sf, CATEGORY_DECOMPOSITION);
    SolverFeedback_Verbose(sf, "MallocRatio = %.1f", options.MallocRatio);
    SolverFeedback_Verbose(sf, "MaxPoints   = %d", options.MaxPoints);
    SolverFeedback_Verbose(sf, "NumLayers   = %.1f", options.NumLayers);
    SolverFeedback_Verbose(sf, "MaxTotalPts = %d", options.MaxTotalPts);
    SolverFeedback_Verbose(sf, "MinNumOuter = %d", options.MinNumOuter);
    SolverFeedback_Verbose(sf, "TooBigFact  = %.2f", options.TooBigFact);
    SolverFeedback_Verbose(sf, "TooSmallFact= %.2f", options.TooSmallFact);
    SolverFeedback_Verbose(sf, "Scaling     = %d", options.Scaling);
}

int SDData_ScalePoints(int n, int dim, ConstRows points, SDDataOptions& options) {
    if (options.Scaling == SCALING_GIVEN) {
        for (double& scale : std::span(options.Scale, dim)) {
            // Only the size of a given scale counts, not its sign. Zero and NaN both fail the test
            // that follows.
            scale = std::abs(scale);
            if (!(scale > 0)) return STATUS_ZERO_SCALE;
        }
        return STATUS_OK;
    }
    std::ranges::fill(options.Scale, 1.0);
    if (options.Scaling == SCALING_AUTOMATIC) {
        double bounds[2 * MAX_DIM];
        Points_BoundingBox(n, dim, points, bounds);
        const Box box = Box::unpack(dim, bounds);
        for (int axis = 0; axis < dim; ++axis) {
            // Stretches every axis to the longest one: extents of 10 and 2 give scales of 1 and 5,
            // so both become 10. An axis on which all points agree keeps its 1, which avoids a
            // division by zero.
            if (box.extent(axis) > 0) options.Scale[axis] = box.largest_extent() / box.extent(axis);
        }
    }
    return STATUS_OK;
}

int build_subdomains(int n, int dim, ConstRows points, SDData& data, const int* abort) {
    const SDDataOptions& options = data.Options;
    SpatialDivision division;
    int status = SpatialDiv_Build(n, points, dim, options.MaxPoints, &division,
                                  {.scale = options.Scale, .abort = abort});
    if (status) return status;
    data.BoundingBox = division.root;

    SubdomainBuilder builder(options, abort);
    status = builder.take_points(n, dim, points);
    // The added 1 leaves room for a split even if with_headroom adds nothing.
    data.Capacity = with_headroom(division.size(), options.MallocRatio) + 1;
    data.Subdomains.resize(division.size());
    // A failure in take_points or in any box ends the loop and is returned; SDData_Init then drops
    // the partly filled record.
    for (int box = 0; box < division.size() && !status; ++box) {
        status = builder.build(division.points_of(box), division.boxes[box].bounds,
                               &data.Subdomains[box]);
    }
    return status;
}

}  // namespace

// 0 if there are no subdomains.
int SDData::MaxSize() const {
    int largest = 0;
    for (const Subdomain& subdomain : Subdomains) {
        largest = std::max(largest, subdomain.NumPoints());
    }
    return largest;
}

int SDData::NumCholeskys() const {
    return static_cast<int>(std::ranges::count_if(Subdomains, &Subdomain::has_factor));
}

bool SDData_CheckOptions(const SDDataOptions& options, const SolverFeedback* sf) {
    return all_met(
        {
            {options.MallocRatio >= 1, "MallocRatio must be greater than 1"},
            {in_range(options.Scaling, 0, 2), "Scaling value out of range"},
            {options.TooBigFact >= 1, "TooBigFactor value must be greater than 1"},
            {in_range(options.TooSmallFact, 0.5, 1),
             "TooSmallFactor value must be between 0.5 and 1"},
        },
        sf);
}

int SDData_Init(int n, int dim, ConstRows points, const SDDataOptions* options, SDData* data,
                const SolverFeedback* sf) {
    if (n < 1 || !points) {
        return refuse(sf, STATUS_BAD_ARGUMENT, "Invalid points array or number of points");
    }
    if (dim < 2 || dim > MAX_DIM) {
        return refuse(sf, STATUS_BAD_DIMENSION, "Dimension argument out of range");
    }
    if (!data) return refuse(sf, STATUS_BAD_WORKSPACE, "SDData argument is NULL");

    SDData built;
    // Copied before the old record is freed, because the options may be those inside `data`
    // itself.
    if (options) built.Options = *options;
    // From here on a failure leaves the caller's record empty. Freeing first also keeps the old
    // and the new subdomains from taking up memory together.
    SDData_Free(data);
    if (!SDData_CheckOptions(built.Options, sf)) return STATUS_BAD_ARGUMENT;
    SDData_AutoOptions(n, dim, built.Options, sf);
    if (const int status = SDData_ScalePoints(n, dim, points, built.Options)) return status;
    const int status =
        catch_no_memory([&] { return build_subdomains(n, dim, points, built, abort_word(sf)); });
    if (status) return status;
    *data = std::move(built);
    SDData_Stats(*data, sf);
    return STATUS_OK;
}

void SDData_Free(SDData* data) {
    // Assigning a fresh record also puts the options back to their defaults. Null is allowed.
    if (data) *data = SDData();
}

void SDData_FreeFactors(SDData* data) {
    // Only the factor base of each subdomain is released, so the point lists and boxes stay.
    // Unlike SDData_Free, this needs a record.
    for (Subdomain& subdomain : data->Subdomains) subdomain.release();
}

void SDData_Stats(const SDData& data, const SolverFeedback* sf) {
    sf = in_category(sf, CATEGORY_DECOMPOSITION);
    if (!SolverFeedback_Wants(sf, LEVEL_INFO)) return;
    int smallest = data.Options.MaxTotalPts;
    // Outer points count once for every subdomain that holds them, so the total can far exceed the
    // number of points.
    int64_t total = 0;
    for (const Subdomain& subdomain : data.Subdomains) {
        smallest = std::min(smallest, subdomain.NumPoints());
        total += subdomain.NumPoints();
    }
    SolverFeedback_Verbose(sf, "NumSubdomains = %d, NumCholeskys = %d", data.NumSubdomains(),
                           data.NumCholeskys());
    // The average is rounded down: sizes of 50 and 61 give 55. The divisor is at least 1 for the
    // sake of an empty record.
    SolverFeedback_Verbose(sf, "Subdomain sizes: Min = %d, Max = %d, Avg = %d", smallest,
                           data.MaxSize(),
                           static_cast<int>(total / std::max(data.NumSubdomains(), 1)));
}

}  // namespace korvane
