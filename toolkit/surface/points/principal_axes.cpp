// The singular value decomposition of a tall matrix A of three columns. Modified Gram-Schmidt
// reduces A to a 3 x 3 triangle R with the same singular values and right vectors; plane rotations
// V then make the columns of R V orthogonal (one-sided Jacobi), and their lengths are the values.
// A'A is never formed, so the smallest value, which measures flatness, keeps its accuracy. Zero and
// dependent columns need no special treatment.

#include "toolkit/surface/points/principal_axes.h"

#include <algorithm>
#include <cfloat>

#include "toolkit/core/vec3.h"
#include "toolkit/core/vectors.h"

namespace korvane {
namespace {

constexpr int MAX_SWEEPS = 30;
constexpr double ORTHOGONALITY_TOLERANCE = 10 * DBL_EPSILON;

/// A column of R V, with the same column of V.
struct Column {
    double image[3];
    double direction[3];

    double length_sq() const { return Vec3_Dot(image, image); }
};
using Columns = std::array<Column, 3>;

/// R, with the identity for V.
Columns reduce_to_triangle(int n, const std::array<double*, 3>& tall) {
    Columns columns = {};
    for (int i = 0; i < 3; ++i) {
        columns[i].direction[i] = 1;
        const double length_sq = Vec_Dot(tall[i], tall[i], n);
        const double length = columns[i].image[i] = std::sqrt(length_sq);
        if (length == 0) continue;
        for (int j = i + 1; j < 3; ++j) {
            const double share = Vec_Dot(tall[i], tall[j], n) / length_sq;
            columns[j].image[i] = share * length;
            Vec_AddScaled(tall[j], -share, tall[i], n);
        }
    }
    return columns;
}

void rotate(double* a, double* b, double cosine, double sine) {
    for (int i = 0; i < 3; ++i) {
        const double rotated = cosine * a[i] - sine * b[i];
        b[i] = sine * a[i] + cosine * b[i];
        a[i] = rotated;
    }
}

/// Makes two columns orthogonal. Returns false if they already were, or if one is only rounding.
bool orthogonalise(Column& a, Column& b, double tolerance, double negligible_sq) {
    const double aa = a.length_sq();
    const double bb = b.length_sq();
    const double ab = Vec3_Dot(a.image, b.image);
    if (std::min(aa, bb) <= negligible_sq) return false;
    if (std::abs(ab) <= tolerance * std::sqrt(aa) * std::sqrt(bb)) return false;

    // The smaller root of t^2 + 2 z t = 1 is the tangent of the angle.
    const double z = (bb - aa) / (2 * ab);
    const double tangent = std::copysign(1.0, z) / (std::abs(z) + std::sqrt(1 + z * z));
    const double cosine = 1 / std::sqrt(1 + tangent * tangent);
    rotate(a.image, b.image, cosine, cosine * tangent);
    rotate(a.direction, b.direction, cosine, cosine * tangent);
    return true;
}

bool orthogonalise_all(Columns& columns, double tolerance) {
    auto& [a, b, c] = columns;
    const double norm_sq = a.length_sq() + b.length_sq() + c.length_sq();
    if (!std::isfinite(norm_sq)) return false;
    const double negligible_sq = DBL_EPSILON * DBL_EPSILON * norm_sq;
    for (int sweep = 0; sweep < MAX_SWEEPS; ++sweep) {
        bool rotated = orthogonalise(a, b, tolerance, negligible_sq);
        rotated |= orthogonalise(a, c, tolerance, negligible_sq);
        rotated |= orthogonalise(b, c, tolerance, negligible_sq);
        if (!rotated) return true;
    }
    return false;
}

}  // namespace

bool Svd3_Columns(int n, double* x, double* y, double* z, double tolerance,
                  std::array<SingularPair, 3>* pairs) {
    Columns columns = reduce_to_triangle(n, {x, y, z});
    if (!orthogonalise_all(columns, tolerance)) return false;
    for (int i = 0; i < 3; ++i) {
        (*pairs)[i].value = std::sqrt(columns[i].length_sq());
        Vec3_Copy(columns[i].direction, (*pairs)[i].vector);
    }
    std::ranges::sort(*pairs, std::greater(), &SingularPair::value);
    return true;
}

bool Pca3_Axes(int n, const double* points, PrincipalAxes* axes, std::vector<double>& scratch) {
    if (n < 3) return false;
    scratch.resize(std::max(scratch.size(), size_t{3} * n));
    double* const x = scratch.data();
    double* const y = x + n;
    double* const z = y + n;

    double centroid[3];
    Vec3_Centroid(points, n, centroid);
    for (ptrdiff_t i = 0; i < n; ++i) {
        x[i] = points[3 * i] - centroid[0];
        y[i] = points[3 * i + 1] - centroid[1];
        z[i] = points[3 * i + 2] - centroid[2];
    }
    std::array<SingularPair, 3> pairs;
    if (!Svd3_Columns(n, x, y, z, ORTHOGONALITY_TOLERANCE, &pairs)) return false;

    Vec3_Copy(centroid, axes->centroid);
    Vec3_Copy(pairs[0].vector, axes->major_axis);
    Vec3_Copy(pairs[2].vector, axes->normal);
    const auto variance = [&](int i) { return pairs[i].value * pairs[i].value / n; };
    axes->rms_radius = std::sqrt(variance(0) + variance(1) + variance(2));
    axes->rms_off_axis = std::sqrt(variance(1) + variance(2));
    axes->rms_off_plane = std::sqrt(variance(2));
    return true;
}

}  // namespace korvane
