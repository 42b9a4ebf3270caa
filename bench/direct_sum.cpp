// Times the direct 3-D biharmonic sum against a bare vectorised loop over the same pairs, and the
// tracked allocator's frees at two table sizes.

#include <cmath>
#include <cstdio>

#include "bench/timing.h"
#include "tests/toolkit/support.h"
#include "toolkit/core/basic_function.h"
#include "toolkit/core/hot_loop.h"
#include "toolkit/core/memory.h"

namespace {

using namespace korvane;
using testing::Table;

// Takes one coordinate array per axis, so that successive j read consecutive memory. The reduction
// allows partial sums in separate lanes, so the rounding can differ slightly from a strictly
// sequential loop.
HOT_LOOP double bare_sum(int n, ConstRows axes, const double* coeffs, const double* point) {
    const double *x = axes[0], *y = axes[1], *z = axes[2];
    double sum = 0;
#pragma omp simd reduction(+ : sum)
    for (int j = 0; j < n; ++j) {
        const double dx = point[0] - x[j], dy = point[1] - y[j], dz = point[2] - z[j];
        sum += coeffs[j] * std::sqrt(dx * dx + dy * dy + dz * dz);
    }
    return sum;
}

void time_sums() {
    constexpr int N = 8000;
    const Table centres = Table::random(N, 3, 1), points = Table::random(N, 3, 2);
    const Table axes(3, N), values(1, N), coeffs = Table::random(1, N, 3);
    for (int j = 0; j < N; ++j) {
        // Turns one row per centre into one row per axis, the layout that bare_sum reads, before
        // any timing starts.
        for (int axis = 0; axis < 3; ++axis) axes[axis][j] = centres[j][axis];
    }
    BasicFunction bf;
    BasicFunc_Init(TYPE_BIHARMONIC, 3, 0, 0, 0, &bf, nullptr);

    const double toolkit = best_seconds([&] {
        bf.PointEval(&bf, N, centres.rows(), coeffs[0], N, points.rows(), values[0], nullptr, 1);
    });
    const double bare = best_seconds([&] {
        for (int i = 0; i < N; ++i) values[0][i] = bare_sum(N, axes.rows(), coeffs[0], points[i]);
    });
    // Each run covers N * N = 64,000,000 pairs, so these are seconds per pair.
    std::printf("pair %g\nbare_pair %g\n", toolkit / N / N, bare / N / N);
}

double seconds_per_block(int count) {
    const TrackingScope tracking;
    std::vector<void*> blocks(count);
    return best_seconds([&] {
               // Every block is live before the first is freed, so the frees begin with all
               // `count` blocks outstanding. The result covers one allocation and one free
               // together.
               for (void*& block : blocks) block = Mem_Malloc(64);
               for (void* block : blocks) Mem_Free(block);
           }) /
           count;
}

}  // namespace

int main() {
    time_sums();
    // The two calls may run in either order; each opens its own tracking scope.
    std::printf("block_of_few %g\nblock_of_many %g\n", seconds_per_block(5000),
                seconds_per_block(50000));
}
