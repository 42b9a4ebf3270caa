/*
 * Settles how a sum over n centres at m points is carried out: directly or by a fast evaluator,
 * and with what panel size and series length. A constant table ties a basic function and dimension
 * to its break-even point, panel rule and factory. The resolver finds that row once, then fills in
 * what the caller left automatic, in an order that matters because later steps read what earlier
 * ones set.
 */
#include "toolkit/eval/fast_methods.h"

#include <algorithm>
#include <cmath>

#include "toolkit/eval/biharm2/fast_biharm2.h"
#include "toolkit/eval/biphi3/fast_biphi3.h"
#include "toolkit/eval/treecode/tree_code.h"

namespace korvane {
namespace {

/// With so few centres no number of points pays for a tree.
constexpr int MOST_CENTRES_ALWAYS_DIRECT = 10;

/// 2-D products of fewer pairs than this store their near kernel values.
constexpr double MOST_STORED_PAIRS = 1e7;

/// The more points there are per centre, the more a fine quadtree pays.
double biharm2_panel(double centres, double points) {
    // With equally many centres and points this is floor(43.67 - 3.67) = 40; at 12 points per
    // centre the difference is negative and the result is held at 1.
    return std::max(std::floor(43.67 - 33 * points / (9 * centres)), 1.0);
}

double biphi3_panel(double centres, double /*points*/) {
    if (centres > 200000) return 400;
    return centres > 60000 ? 200 : 100;
}

double tree_code_panel(double centres, double points) { return centres * points > 1e7 ? 200 : 100; }

template <class Evaluator>
std::unique_ptr<FastEvaluator> create(const BasicFunction& bf) {
    return std::make_unique<Evaluator>(bf);
}

constexpr FastMethod FAST_METHODS[] = {
    {TYPE_BIHARMONIC, 2, false, 32400, 0, biharm2_panel, create<FastBiharm2>},
    {TYPE_BIHARMONIC, 3, true, 4e6, 0, biphi3_panel, create<FastBiphi3>},
    {TYPE_TRIHARMONIC, 3, true, 250000, 10, tree_code_panel, create<FastMQ3>},
    {TYPE_MULTIQUADRIC, 3, true, 250000, 10, tree_code_panel, create<FastMQ3>},
    {TYPE_APPROX_SPHERICAL, 3, true, 250000, 10, tree_code_panel, create<FastASphere3>},
};

double RbfEval_DefaultNumInPanel(const FastMethod* method, int n, double points) {
    return method ? method->default_num_in_panel(n, points < 2 ? n : points) : -1;
}

// The product is formed in double, so it cannot overflow an int. For the planar biharmonic, 180
// centres at 180 points make 32400 pairs and stay direct, while 181 at 181 do not.
bool RbfEval_UseDirect(const FastMethod* method, int n, double points) {
    return !method || n <= MOST_CENTRES_ALWAYS_DIRECT || n * points <= method->most_direct_pairs;
}

}  // namespace

const FastMethod* find_fast_method(int type, int dim) {
    for (const FastMethod& method : FAST_METHODS) {
        if (method.type == type && method.dim == dim) return &method;
    }
    return nullptr;
}

RbfEvalOptions RbfEval_ResolveOptions(const RbfEvalOptions* options, int n, int m,
                                      const BasicFunction& bf) {
    RbfEvalOptions resolved = options ? *options : RbfEvalOptions();
    const FastMethod* method = find_fast_method(bf.Type, bf.Dimension);
    const double points = resolved.NumEvals >= 1 ? resolved.NumEvals : m;

    if (!(resolved.NumInPanel >= 1)) {
        resolved.NumInPanel = RbfEval_DefaultNumInPanel(method, n, points);
    }
    if (resolved.Method < 0) {
        resolved.Method = RbfEval_UseDirect(method, n, points) ? METHOD_DIRECT : METHOD_FAST;
    }
    // This must follow the choice of method, and it overrides a caller's own size too. With n =
    // 150 and a size of 100, two panels would need 200 centres, so the size drops to 30.
    if (resolved.Method == METHOD_FAST && 2 * resolved.NumInPanel > n) {
        resolved.NumInPanel = std::trunc(n / 5.0);
    }
    if (resolved.SeriesLength < 1 && bf.Dimension == 3) {
        resolved.SeriesLength = method ? method->series_length : 0;
    }
    if (resolved.SkipFirstTune < 0 && is_planar_biharmonic(bf)) {
        resolved.SkipFirstTune = n * points < MOST_STORED_PAIRS;
    }
    resolved.MaxTunes = std::max(resolved.MaxTunes, 0);
    return resolved;
}

}  // namespace korvane
