// Times the two ways in which the toolkit itself evaluates a 3-D biharmonic function over and over:
// the fitter's products on one tree, and the surface follower's calls for one point each, made on
// their own or through one prepared evaluation.
//
// Usage: warm_evaluation CENTRES

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "bench/timing.h"
#include "tests/toolkit/support.h"
#include "toolkit/core/vec3.h"
#include "toolkit/eval/dispatcher.h"
#include "toolkit/eval/evaluate.h"

namespace {

using namespace korvane;
using testing::Table;

constexpr double RADIUS = 0.5;
constexpr double ACCURACY = 1e-5;

/// Like the fit of a scan: centres on a sphere and just off it, with opposite coefficients.
struct ScanLike {
    explicit ScanLike(int n)
        : centres(testing::uniform_numbers(3 * size_t(n), 1, -1, 1), 3),
          coeffs(testing::uniform_numbers(n + 1, 2, -1, 1)) {
        for (int i = 0; i + 1 < n; i += 2) {
            Vec3_Normalize(centres[i], centres[i]);
            Vec3_Scale(centres[i], RADIUS, centres[i]);
            Vec3_Scale(centres[i], 1.01, centres[i + 1]);
            coeffs[i + 1] = -coeffs[i];
        }
    }

    Table centres;
    std::vector<double> coeffs;  ///< with a constant
};

double seconds_per_product(const ScanLike& function) {
    const int n = function.centres.size();
    BasicFunction bf;
    BasicFunc_Init(TYPE_BIHARMONIC, 3, 0, 0, 0, &bf, nullptr);
    OwnedRbfEvalWorkspace workspace;
    std::vector<double> values(n);
    const double origin[3] = {};
    const auto multiply = [&] {
        RbfEval_Multiply(n, &bf, function.centres.rows(), function.coeffs.data(), origin, nullptr,
                         &workspace, ACCURACY, values.data(), nullptr, 1);
    };
    return best_seconds(multiply, 4);
}

/// Seconds per point along a spiral on the surface, one point a call: through a call of its own
/// each time when `prepared` is false, else through one prepared evaluation.
double seconds_per_point(ScanLike& function, bool prepared) {
    Solution3 solution = {};
    solution.NumCentres = function.centres.size();
    solution.NumCoeffs = solution.NumCentres + 1;
    solution.centres = function.centres.data();
    solution.coeffs = function.coeffs.data();

    double point[3];
    double value;
    PointList list = {};
    list.Location = point;
    list.Value = &value;
    list.Length = list.Capacity = 1;

    constexpr int POINTS = 20000;
    const EvalAttr attr = {.accuracy = ACCURACY, .repeated = 1};
    OwnedEvalSlot slot;
    PreparedPointEval once(&solution, &attr, slot.get(), nullptr);
    const auto follow_spiral = [&] {
        for (int i = 0; i < POINTS; ++i) {
            const double height = 2 * (i + 0.5) / POINTS - 1;
            const double ring = std::sqrt(1 - height * height);
            point[0] = RADIUS * ring * std::cos(0.02 * i);
            point[1] = RADIUS * ring * std::sin(0.02 * i);
            point[2] = RADIUS * height;
            const int code = prepared ? once.evaluate(1, point, &value, nullptr)
                                      : Korvane_PointEval3(&solution, &attr, slot.get(), &list,
                                                           MAIN_FIELDS, false, nullptr);
            if (code != 0) std::abort();
        }
    };
    return best_seconds(follow_spiral) / POINTS;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) return EXIT_FAILURE;
    ScanLike function(std::atoi(argv[1]));
    std::printf("product %g\n", seconds_per_product(function));
    std::printf("point %g\n", seconds_per_point(function, false));
    std::printf("prepared_point %g\n", seconds_per_point(function, true));
}
