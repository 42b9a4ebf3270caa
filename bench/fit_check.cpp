// Times a direct fit and, apart, the sums with which its end is confirmed at every point: one in
// double precision and one in extended precision, both over all centres.
//
//     fit_check FILE DIMENSION TYPE C K DEGREE ACCURACY
//
// The file holds the coordinates of each point and then each point's value, as raw doubles. The
// output gives the times in seconds (of the fit, and of each sum at every point) and the fit's
// status.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

#include "toolkit/core/direct_sums.h"
#include "toolkit/fit/multilevel/fitter.h"

using namespace korvane;

namespace {

template <class Action>
double seconds(Action action) {
    const auto start = std::chrono::steady_clock::now();
    action();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 8) return 2;
    const int dim = std::atoi(argv[2]);
    std::vector<double> numbers(std::filesystem::file_size(argv[1]) / sizeof(double));
    std::ifstream(argv[1], std::ios::binary)
        .read(reinterpret_cast<char*>(numbers.data()), std::ssize(numbers) * sizeof(double));
    const int n = static_cast<int>(numbers.size()) / (dim + 1);
    std::vector<const double*> points(n);
    for (int i = 0; i < n; ++i) points[i] = &numbers[dim * i];

    const TrackingScope tracking;
    BasicFunction bf;
    if (BasicFunc_Init(std::atoi(argv[3]), dim, std::atoi(argv[6]), std::atof(argv[4]),
                       std::atoi(argv[5]), &bf, nullptr)) {
        return 2;
    }
    FitterWorkspace workspace;
    TrackedVector<double> coeffs;
    double origin[MAX_DIM];
    int status = 0;
    const double fit = seconds([&] {
        status = Fitter_Fit(n, points.data(), &numbers[dim * n], &bf, std::atof(argv[7]),
                            4000 * MEGABYTE, nullptr, &workspace, &coeffs, origin, nullptr, 1);
    });
    std::vector<double> rounded(n);
    std::vector<long double> exact(n);
    std::vector<long double> magnitudes(n);
    const double in_double = seconds([&] {
        direct::PointEval(&bf, n, points.data(), coeffs.data(), n, points.data(), rounded.data(),
                          nullptr, 0);
    });
    const double extended = seconds([&] {
        direct::ExtendedPointEval(&bf, n, points.data(), coeffs.data(), n, points.data(),
                                  exact.data(), magnitudes.data(), nullptr, 0);
    });
    std::printf("fit %.6f\ndouble %.6f\nextended %.6f\nstatus %d\n", fit, in_double, extended,
                status);
    return 0;
}
