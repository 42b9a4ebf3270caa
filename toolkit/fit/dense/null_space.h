#pragma once

namespace korvane {

/// row[j] += sum over k < `terms` of weights[k] vectors[k][j], for j < `length`. This is the whole
/// cost of taking the polynomial side conditions out of a row of a kernel matrix.
void add_combination(double* row, int length, const double* weights, const double* const* vectors,
                     int terms);

}  // namespace korvane
