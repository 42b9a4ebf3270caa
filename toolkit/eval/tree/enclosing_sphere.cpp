// Welzl's move-to-front recursion inside a pivoting loop. Each round finds the point farthest from
// the present sphere, and solves again for that point and the present support points alone, which
// moving to the front keeps at the head of the order list.

#include "toolkit/eval/tree/enclosing_sphere.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "toolkit/core/small_solvers.h"
#include "toolkit/core/status.h"

namespace korvane {
namespace {

// Times the largest coordinate, these are added to squared radii.
constexpr double INNER_TOLERANCE = 100 * DBL_EPSILON;
constexpr double OUTER_TOLERANCE = 1000 * DBL_EPSILON;

enum class Variant { GENERAL, SPATIAL };

template <int Dim>
class SphereSearch {
public:
    SphereSearch(int n, ConstRows points, int* order, Variant variant, BoundingSphere& sphere)
        : n_(n), points_(points), order_(order), variant_(variant), sphere_(sphere) {
        for (int i = 0; i < n; ++i) {
            for (int axis = 0; axis < Dim; ++axis) {
                scale_ = std::max(scale_, std::abs(points[order[i]][axis]));
            }
        }
    }

    int run() {
        const double tolerance = OUTER_TOLERANCE * scale_;
        support_[0] = order_[0];
        int status = enclose(0, 1);
        for (int round = 1, enclosed = 1; status == STATUS_OK; ++round) {
            if (variant_ == Variant::SPATIAL && round >= n_) return STATUS_MAX_ITERATIONS;

            const Farthest pivot = farthest_from(enclosed);
            const bool settled = pivot.distance2 - sphere_.radius2 <= tolerance;
            if (settled || round >= n_) {
                sphere_.radius2 += tolerance;
                return settled ? STATUS_OK : STATUS_FAILED;
            }
            support_[0] = order_[pivot.position];
            enclosed = sphere_.num_support + 1;
            status = enclose(sphere_.num_support, 1);
            move_to_front(pivot.position);
        }
        return status;
    }

private:
    struct Farthest {
        int position;
        double distance2;
    };

    double distance2(int position) const {
        return Vec_DistanceSq(points_[order_[position]], sphere_.centre, Dim);
    }

    /// Among the positions from `first` on; at distance 0 if there are none.
    Farthest farthest_from(int first) const {
        Farthest farthest = {first, 0};
        for (int position = first; position < n_; ++position) {
            const double d2 = distance2(position);
            if (d2 > farthest.distance2) farthest = {position, d2};
        }
        return farthest;
    }

    void move_to_front(int position) {
        std::rotate(order_, order_ + position, order_ + position + 1);
    }

    /// The smallest sphere around the first `m` positions that passes through `k` support points.
    int enclose(int m, int k) {
        if (const int status = pass_through(k)) return status;
        if (k > Dim) return STATUS_OK;
        for (int position = 0; position < std::min(m, n_); ++position) {
            if (!(distance2(position) > sphere_.radius2 + INNER_TOLERANCE * scale_)) continue;
            support_[k] = order_[position];
            if (const int status = enclose(position, k + 1)) return status;
            move_to_front(position);
        }
        return STATUS_OK;
    }

    /// The sphere through `k` support points whose centre lies in their affine hull. With q the
    /// last of them and d_i the offsets of the others, the centre is q + sum of w_i d_i, where sum
    /// over j of (d_i . d_j) w_j = |d_i|^2 / 2.
    int pass_through(int k) {
        const double* last = points_[support_[k - 1]];
        double offsets[Dim][Dim];
        double gram[Dim][Dim];
        double* gram_rows[Dim];
        double weights[Dim];
        int unknowns = k - 1;
        for (int i = 0; i < unknowns; ++i) {
            for (int a = 0; a < Dim; ++a) offsets[i][a] = points_[support_[i]][a] - last[a];
            for (int j = 0; j <= i; ++j) gram[i][j] = dot(offsets[i], offsets[j]);
            gram_rows[i] = gram[i];
            weights[i] = gram[i][i] / 2;
        }

        if (unknowns == 1) {
            weights[0] = 0.5;
        } else if (unknowns > 1) {
            if (LinAlg_CholeskyFactor(unknowns, gram_rows) != STATUS_OK) {
                if (variant_ != Variant::SPATIAL || unknowns != 3) return STATUS_NOT_DEFINITE;
                // The factor of the first two offsets is complete, or gives a non-finite sphere.
                --unknowns;
            }
            LinAlg_CholeskySolve(unknowns, gram_rows, weights);
        }

        double to_centre[Dim] = {};
        for (int i = 0; i < unknowns; ++i) {
            for (int a = 0; a < Dim; ++a) to_centre[a] += weights[i] * offsets[i][a];
        }
        for (int a = 0; a < Dim; ++a) sphere_.centre[a] = last[a] + to_centre[a];
        sphere_.radius2 = dot(to_centre, to_centre);
        sphere_.num_support = k;
        const bool finite = std::isfinite(sphere_.radius2) && Vec_AllFinite(sphere_.centre, Dim);
        return finite ? STATUS_OK : STATUS_NOT_DEFINITE;
    }

    static double dot(const double* a, const double* b) {
        double sum = 0;
        for (int axis = 0; axis < Dim; ++axis) sum += a[axis] * b[axis];
        return sum;
    }

    int n_;
    ConstRows points_;
    int* order_;
    Variant variant_;
    BoundingSphere& sphere_;
    double scale_ = 0;
    int support_[Dim + 1] = {};
};

int find_sphere(int dim, int n, ConstRows points, int* order, Variant variant,
                BoundingSphere* sphere) {
    if (n < 1 || dim < 1 || dim > MAX_DIM) return STATUS_BAD_ARGUMENT;
    if (!points || !order || !sphere) return STATUS_BAD_WORKSPACE;
    switch (dim) {
        case 1: return SphereSearch<1>(n, points, order, variant, *sphere).run();
        case 2: return SphereSearch<2>(n, points, order, variant, *sphere).run();
        case 3: return SphereSearch<3>(n, points, order, variant, *sphere).run();
        default: return SphereSearch<4>(n, points, order, variant, *sphere).run();
    }
}

}  // namespace

int EnclosingSphere(int dim, int n, ConstRows points, int* order, BoundingSphere* sphere) {
    return find_sphere(dim, n, points, order, Variant::GENERAL, sphere);
}

int EnclosingSphere3(int n, ConstRows points, int* order, BoundingSphere* sphere) {
    return find_sphere(3, n, points, order, Variant::SPATIAL, sphere);
}

}  // namespace korvane
