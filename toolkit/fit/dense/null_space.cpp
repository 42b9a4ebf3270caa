#include "toolkit/fit/dense/null_space.h"

#include "toolkit/core/hot_loop.h"

namespace korvane {
namespace {

/// Takes the terms in groups of `Group`, each in one pass over the row; returns how many it took.
template <int Group>
int add_groups(double* row, int length, const double* weights, const double* const* vectors,
               int terms) {
    int taken = 0;
    for (; taken + Group <= terms; taken += Group) {
        double weight[Group];
        const double* vector[Group];
        for (int k = 0; k < Group; ++k) {
            weight[k] = weights[taken + k];
            vector[k] = vectors[taken + k];
        }
#pragma omp simd
        for (int j = 0; j < length; ++j) {
            double sum = row[j];
            for (int k = 0; k < Group; ++k) sum += weight[k] * vector[k][j];
            row[j] = sum;
        }
    }
    return taken;
}

}  // namespace

// Linear polynomials give eight terms in three dimensions and six in two.
HOT_LOOP void add_combination(double* row, int length, const double* weights,
                              const double* const* vectors, int terms) {
    int done = add_groups<8>(row, length, weights, vectors, terms);
    done += add_groups<3>(row, length, weights + done, vectors + done, terms - done);
    add_groups<1>(row, length, weights + done, vectors + done, terms - done);
}

}  // namespace korvane
