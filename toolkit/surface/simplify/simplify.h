#pragma once

// Simplifies the mesh of a level set by collapsing edges, and judges each collapse against the
// function itself, so that errors do not add up. A face's error is the distance of its centroid
// from the surface, estimated as |f - threshold| / |grad f|.
//
// Vertices on a face of the input's bounding box stay on it, so that caps and cut rims stay flat;
// other open boundaries do not move. The topology never changes.

#include "toolkit/core/mesh.h"
#include "toolkit/eval/evaluate.h"

namespace korvane {

/// A null record stands for these defaults.
struct SimplifyAttr {
    int points_limit = 0;   ///< if positive, stop at this many points
    int faces_limit = 0;    ///< if positive, stop at this many faces
    double min_angle = 10;  ///< in degrees, between 0 and 90; reported, but not enforced
    int inverted = 0;       ///< non-zero: the faces point toward decreasing values
    /// Output: the largest error of a face; 0 if the run did not finish, and -1 if it did not
    /// start.
    double result_error = -1;
};

void SimplifyAttr_SetDefaults(SimplifyAttr* attr);

/// A positive `error_limit` refuses collapses that raise a face's error above it; without one, a
/// points or faces limit is needed. Returns an `ApiCode`.
///
/// If all three colour solutions are given, edges within one colour go first, and a positive
/// `rgb_step_limit` refuses collapses that raise the distance between the colours of an edge's ends
/// above it. `colour_attrs` is null or holds three records.
///
/// Whatever `output` held is forgotten, and the caller frees it. It gets no normals. A run that is
/// aborted or fails still delivers the mesh as far as it got. A limit above the input's size gives
/// a warning and `API_OK`, and leaves `output` untouched.
int Korvane_Simplify3(const Mesh3* input, Mesh3* output, const Solution3* solution,
                      const EvalAttr* evalattr, double error_limit, double threshold,
                      const Solution3* red, const Solution3* green, const Solution3* blue,
                      const EvalAttr* colour_attrs, double rgb_step_limit, SimplifyAttr* attr,
                      Feedback* feedback);

inline int Simplify_WithoutColour(const Mesh3* input, Mesh3* output, const Solution3* solution,
                                  const EvalAttr* evalattr, double error_limit, double threshold,
                                  SimplifyAttr* attr, Feedback* feedback) {
    return Korvane_Simplify3(input, output, solution, evalattr, error_limit, threshold, nullptr,
                             nullptr, nullptr, nullptr, 0, attr, feedback);
}

}  // namespace korvane
