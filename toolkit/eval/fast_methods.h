#pragma once

// Which basic functions have a fast evaluator, and when it pays.

#include <memory>

#include "toolkit/eval/fast_evaluator.h"

namespace korvane {

struct FastMethod {
    int type;  ///< a `BasicFuncType`
    int dim;
    bool has_gradients;
    double most_direct_pairs;  ///< centres times points up to which a direct sum is cheaper
    int series_length;         ///< the default of that option
    double (*default_num_in_panel)(double centres, double points);
    std::unique_ptr<FastEvaluator> (*create)(const BasicFunction& bf);
};

/// Its evaluator is the only one that is confined to a box, and that tunes itself.
inline bool is_planar_biharmonic(const BasicFunction& bf) {
    return bf.Type == TYPE_BIHARMONIC && bf.Dimension == 2;
}

/// Null if the basic function is always summed directly.
const FastMethod* find_fast_method(int type, int dim);

/// The options (null for the defaults) with every automatic choice made for n centres and m points.
RbfEvalOptions RbfEval_ResolveOptions(const RbfEvalOptions* options, int n, int m,
                                      const BasicFunction& bf);

}  // namespace korvane
