#pragma once

// The binary partition of 3-D centres over which far-field series are formed and summed.
//
// The tree keeps its own copy of the centres, one array per coordinate, in which every panel is one
// range of positions. Each leaf's range is padded to whole blocks of `LANES` with copies of a
// centre that have the coefficient 0, so that no loop over centres needs a remainder.

#include <array>
#include <cmath>
#include <span>

#include "toolkit/core/kernel_loops.h"
#include "toolkit/core/memory.h"
#include "toolkit/eval/tree/point_block.h"

namespace korvane {

/// Panels of the last level are never split, which bounds the depth for coincident centres.
inline constexpr int MAX_PANEL_LEVELS = 40;

/// A series may be cut at up to this many orders, each in a slot; slot 0 is the longest.
inline constexpr int MAX_ORDER_SLOTS = 7;

struct Panel {
    double centre[3];
    double radius;  ///< of a sphere about `centre` that holds all the panel's centres
    int first;      ///< position
    int end;        ///< position, with the padding
    int count;      ///< of real centres
    int level;      ///< 0 for the root
    int next;       ///< the panel that follows this one's descendants
    bool leaf;
    bool silent;  ///< all its coefficients are 0

    /// Per slot, ascending, the squared distance from `centre` beyond which that order is accurate
    /// enough; infinite where it never is. The evaluator sets these.
    std::array<double, MAX_ORDER_SLOTS> thresholds;

    bool has_far_field() const { return thresholds[0] < INFINITY; }
};

enum class SphereRule {
    ANY_SMALLEST,    ///< `EnclosingSphere`
    WITHIN_DIAGONAL  ///< `EnclosingSphere3`, if smaller than the box's diagonal: 0 for one location
};

/// Panels are stored depth first: the root is panel 0, and a panel's first child follows it.
struct PanelTree {
    TrackedVector<Panel> panels;
    std::array<int, MAX_PANEL_LEVELS> level_counts = {};
    int deepest_level = 0;

    // By position.
    TrackedVector<double> axis[3];
    TrackedVector<int> permutation;  ///< the caller's index, or `PADDING`
    TrackedVector<double> coeffs;

    static constexpr int PADDING = -1;

    int num_panels() const { return static_cast<int>(panels.size()); }

    CentreBlock centres(int first, int end) const {
        return {{&axis[0][first], &axis[1][first], &axis[2][first]}, end - first};
    }
    std::span<const double> coeffs_of(const Panel& panel) const {
        return {&coeffs[panel.first], static_cast<size_t>(panel.end - panel.first)};
    }

    /// Takes coefficients in the caller's order, and resets each panel's `silent` and `thresholds`.
    void load_coefficients(const double* by_index);
};

/// Splits each panel of more than `most_in_leaf` centres, across the longest side of their box and
/// through the centre of their sphere. Where no sphere is found, it takes the middle of the box and
/// the whole diagonal.
PanelTree PanelTree_Build(int n, ConstRows centres, int most_in_leaf, SphereRule rule);

}  // namespace korvane
