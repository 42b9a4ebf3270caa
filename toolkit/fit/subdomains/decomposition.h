#pragma once

// The domain decomposition of one level of the fitter. The points are divided into small boxes. A
// subdomain is the points of one box (its inner points) with a layer of their neighbours (its outer
// points), which makes its own interpolant a good local copy of the global one.
//
// Every point is an inner point of exactly one subdomain. Records hold indices, never coordinates.

#include "toolkit/core/solver_feedback.h"
#include "toolkit/fit/dense/rbf_system.h"
#include "toolkit/fit/subdomains/box.h"
#include "toolkit/fit/subdomains/index_list.h"

namespace korvane {

/// How axes are weighted when boxes and layers are shaped.
enum AxisScaling : int {
    SCALING_NONE = 0,
    SCALING_AUTOMATIC = 1,  ///< as if the bounding box were a cube
    SCALING_GIVEN = 2,
};

enum SubdomainMethodKind : int {
    /// Outer points come from a region per orthant, which grows until it holds enough.
    SUBDOMAINS_BY_ORTHANTS = 0,
    /// They come from slabs of equal thickness on every face, and updates keep the extent.
    SUBDOMAINS_BY_LAYERS = 1,
};

struct SDDataOptions {
    int MaxPoints = -1;        ///< the most inner points; below 1 means automatic
    int MaxTotalPts = 1000;    ///< caps the number of outer points aimed for
    double NumLayers = -1;     ///< of outer points, in mean spacings; negative means automatic
    double MallocRatio = 1.4;  ///< room for updates of the point lists and of the subdomain count
    int MinNumOuter = 0;
    int Scaling = SCALING_NONE;
    double Scale[MAX_DIM] = {1, 1, 1, 1};  ///< multiplies each coordinate
    double TooBigFact = 1.1;    ///< an outer set beyond this multiple of its target is trimmed
    double TooSmallFact = 0.9;  ///< and one below this multiple is enlarged
    int SubdomainMethod = SUBDOMAINS_BY_ORTHANTS;
    /// How far the basic function couples points, in the units of the coordinates; 0 for a function
    /// without a width of its own. The outer layer reaches at least twice as far.
    double KernelWidth = 0;
};

/// `NumUnisolvent` is 0 until the unisolvent points have been chosen.
struct Subdomain : RbfFactor {
    /// The outer points, the unisolvent ones first, and then the inner points.
    IndexList Indices;
    int NumOuter = 0;
    Box InnerBox;   ///< its cell of the division
    Box ExtentBox;  ///< the cell, grown over the outer points

    int NumPoints() const { return static_cast<int>(Indices.size()); }
    int NumInner() const { return NumPoints() - NumOuter; }
    std::span<const int> outer() const { return std::span(Indices).first(NumOuter); }
    std::span<const int> inner() const { return std::span(Indices).subspan(NumOuter); }
    bool has_factor() const { return is_compact() || ReducedFactor.capacity() > 0; }
};

inline constexpr int NO_SUBDOMAIN = -1;

struct SDData {
    SDDataOptions Options;  ///< with the automatic values resolved
    TrackedVector<Subdomain> Subdomains;
    int Capacity = 0;                 ///< splits may not take the count beyond this
    int BadSubdomain = NO_SUBDOMAIN;  ///< whose factorisation or update failed
    Box BoundingBox;
    bool Transposed = false;  ///< which form of the preconditioner is applied

    int NumSubdomains() const { return static_cast<int>(Subdomains.size()); }
    /// The most points that a subdomain has.
    int MaxSize() const;
    /// How many subdomains have their factor stored.
    int NumCholeskys() const;
};

/// Whether the options are valid; if not, an error has been sent.
bool SDData_CheckOptions(const SDDataOptions& options, const SolverFeedback* sf);

/// Replaces what `data` holds by unfactored subdomains of the points; `options` may be null.
/// Returns an inner status and does not throw; after a failure the record is empty.
int SDData_Init(int n, int dim, ConstRows points, const SDDataOptions* options, SDData* data,
                const SolverFeedback* sf);

void SDData_Free(SDData* data);
void SDData_FreeFactors(SDData* data);

/// Reports the number and the sizes of the subdomains.
void SDData_Stats(const SDData& data, const SolverFeedback* sf);

}  // namespace korvane
