// Counts the iterations of a direct 3-D fit, which Python cannot see.
//
//     fit_iterations FILE ACCURACY MEGABYTES
//
// The file holds x, y and z of each point and then each point's value, as raw doubles.

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <vector>

#include "toolkit/fit/multilevel/fitter.h"

using namespace korvane;

int main(int argc, char** argv) {
    if (argc != 4) return 2;
    std::vector<double> numbers(std::filesystem::file_size(argv[1]) / sizeof(double));
    std::ifstream(argv[1], std::ios::binary)
        .read(reinterpret_cast<char*>(numbers.data()), std::ssize(numbers) * sizeof(double));
    const int n = static_cast<int>(numbers.size() / 4);
    std::vector<const double*> points(n);
    for (int i = 0; i < n; ++i) points[i] = &numbers[3 * i];

    const TrackingScope tracking;
    BasicFunction bf;
    BasicFunc_Init(TYPE_BIHARMONIC, 3, 1, 0, 0, &bf, nullptr);
    FitterWorkspace workspace;
    TrackedVector<double> coeffs;
    double origin[3];
    const int status =
        Fitter_Fit(n, points.data(), &numbers[3 * n], &bf, std::atof(argv[2]),
                   std::atoi(argv[3]) * MEGABYTE, nullptr, &workspace, &coeffs, origin, nullptr, 1);
    std::printf("iterations %d\n", workspace.iterations());
    return status;
}
