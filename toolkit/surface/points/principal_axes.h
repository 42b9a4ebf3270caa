#pragma once

#include <array>
#include <vector>

namespace korvane {

struct SingularPair {
    double value;
    double vector[3];  ///< the right singular vector: of unit length, and of either sign
};

/// The singular values of the `n` x 3 matrix with columns x, y and z, largest first. The columns
/// are overwritten. Two columns count as orthogonal when their cosine is within `tolerance`.
/// Returns false if the squares of the entries are not finite, or for want of convergence.
bool Svd3_Columns(int n, double* x, double* y, double* z, double tolerance,
                  std::array<SingularPair, 3>* pairs);

/// The line and the plane that fit a set of points best; both pass through the centroid.
struct PrincipalAxes {
    double centroid[3];
    double major_axis[3];
    double normal[3];
    // Root mean square distances of the points:
    double rms_radius;     ///< from the centroid
    double rms_off_axis;   ///< from the line
    double rms_off_plane;  ///< from the plane
};

/// Fits `n` packed points. Returns false for fewer than 3, and when `Svd3_Columns` does. `scratch`
/// grows as needed, which may throw `std::bad_alloc`; keep it between calls.
bool Pca3_Axes(int n, const double* points, PrincipalAxes* axes, std::vector<double>& scratch);

}  // namespace korvane
