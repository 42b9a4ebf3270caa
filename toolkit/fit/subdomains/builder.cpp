// Both methods picture the inner points as a regular lattice filling their bounding box, and aim
// for as many outer points as `NumLayers` further layers of that lattice would hold.

#include "toolkit/fit/subdomains/builder.h"

#include "toolkit/core/status.h"
#include "toolkit/fit/dense/rbf_chol.h"

namespace korvane {
namespace {

constexpr double ORTHANT_GROWTH = 1.5;
/// Of the basic function's width: how far the outer layer reaches at least. Points within about
/// that width of each other shape each other's coefficients; a thinner layer leaves each inner
/// coefficient so far from the global one that the coarser levels cannot make up for it. A thicker
/// layer costs much time in 3-D, so only a width that the usual layers miss by far sets it.
constexpr double WIDTHS_REACHED = 2;
constexpr double LAYERS_MISSED = 2;
/// Of the layer's thickness: takes the points on a box's upper faces into a query.
constexpr double ORTHANT_MARGIN = 1e-10;
/// The same for slabs, of the box's largest extent.
constexpr double SLAB_MARGIN = 1e-8;

/// trunc(x) within 0 to `cap`; `cap` for a NaN.
int capped(double x, int cap) { return x < cap ? static_cast<int>(std::max(x, 0.0)) : cap; }

bool on_upper_side(int orthant, int axis) { return (orthant >> axis & 1) != 0; }

/// Where a slab lies along one axis of the inner box.
enum Reach { BOX, BELOW, ABOVE, BOX_AND_BELOW, BOX_AND_ABOVE, BOX_AND_BOTH };
using Slab = std::array<Reach, MAX_DIM>;

// Slabs that surround a box like the blades of a windmill, so that no corner is covered twice.
constexpr Slab SLABS_2D[] = {
    {BOX_AND_ABOVE, BELOW}, {ABOVE, BOX_AND_ABOVE}, {BOX_AND_BELOW, ABOVE}, {BELOW, BOX_AND_BELOW}};
constexpr Slab SLABS_3D[] = {
    {BOX, BOX, BELOW},
    {BOX, BOX, ABOVE},
    {BOX_AND_ABOVE, BELOW, BOX_AND_BOTH},
    {BOX_AND_BELOW, ABOVE, BOX_AND_BOTH},
    {BELOW, BOX_AND_BELOW, BOX_AND_BOTH},
    {ABOVE, BOX_AND_ABOVE, BOX_AND_BOTH},
};
constexpr Slab WHOLE_NEIGHBOURHOOD[] = {{BOX_AND_BOTH, BOX_AND_BOTH, BOX_AND_BOTH, BOX_AND_BOTH}};

std::span<const Slab> slabs_around(int dim) {
    if (dim == 2) return SLABS_2D;
    if (dim == 3) return SLABS_3D;
    return WHOLE_NEIGHBOURHOOD;
}

Box slab_box(const Slab& slab, const Box& inner, const double* thickness) {
    const double margin = inner.largest_extent() * SLAB_MARGIN;
    Box box = inner;
    for (int axis = 0; axis < inner.dim; ++axis) {
        const Reach reach = slab[axis];
        if (reach == BELOW) box.hi[axis] = inner.lo[axis] + margin;
        if (reach == ABOVE) box.lo[axis] = inner.hi[axis] - margin;
        if (reach == BELOW || reach == BOX_AND_BELOW || reach == BOX_AND_BOTH) {
            box.lo[axis] -= thickness[axis];
        }
        if (reach == ABOVE || reach == BOX_AND_ABOVE || reach == BOX_AND_BOTH) {
            box.hi[axis] += thickness[axis];
        }
    }
    return box;
}

}  // namespace

/// The lattice that a set of inner points is taken for.
struct SubdomainBuilder::Layout {
    Box box;
    int count = 0;
    double spacing[MAX_DIM] = {};
    double across[MAX_DIM] = {};  ///< points along each axis, at least 1
    double layers = 0;            ///< of outer points, in spacings
};

struct SubdomainBuilder::OrthantTargets {
    int per_face[MAX_DIM] = {};  ///< outer points beyond each face across the axis
    int base = 0;                ///< an orthant's share of them all
};

int SubdomainBuilder::take_points(int n, int dim, ConstRows points) {
    double bounds[2 * MAX_DIM];
    if (const int status = KdTreeN_Build(n, dim, points, &tree_, bounds, abort_)) return status;
    points_ = points;
    bounds_ = Box::unpack(dim, bounds);
    target_cap_ = std::min(n, options_.MaxTotalPts);
    orthant_quota_ = target_cap_ / (2 * dim);
    return STATUS_OK;
}

int SubdomainBuilder::build(std::span<const int> inner, const Box& cell, Subdomain* subdomain) {
    if (const int status = select_outer(inner, &outer_)) return status;
    subdomain->NumOuter = static_cast<int>(outer_.size());
    IndexList& indices = subdomain->Indices;
    indices.reserve(
        with_headroom(static_cast<int>(outer_.size() + inner.size()), options_.MallocRatio));
    indices.assign(outer_.begin(), outer_.end());
    indices.insert(indices.end(), inner.begin(), inner.end());
    subdomain->InnerBox = subdomain->ExtentBox = cell;
    subdomain->ExtentBox.include(points_, outer_);
    return STATUS_OK;
}

int SubdomainBuilder::select_outer(std::span<const int> inner, IndexList* outer) {
    const Layout layout = layout_of(inner);
    return options_.SubdomainMethod == SUBDOMAINS_BY_LAYERS
               ? select_in_layers(layout, inner, outer)
               : select_in_orthants(layout, inner, outer);
}

SubdomainBuilder::Layout SubdomainBuilder::layout_of(std::span<const int> inner) const {
    const int dim = bounds_.dim;
    Layout layout = {Box::around(dim, points_, inner), static_cast<int>(inner.size())};

    double volume = 1;
    int open_axes = 0;
    for (int axis = 0; axis < dim; ++axis) {
        if (layout.box.extent(axis) == 0) continue;
        volume *= layout.box.extent(axis) * options_.Scale[axis];
        ++open_axes;
    }
    // A lone point has no spacing of its own.
    const double spacing = open_axes > 0
                               ? std::pow(volume / layout.count, 1.0 / open_axes)
                               : bounds_.largest_extent() / std::pow(tree_.size(), 1.0 / dim);
    double reach = 0;
    for (int axis = 0; axis < dim; ++axis) {
        layout.spacing[axis] = spacing / options_.Scale[axis];
        layout.across[axis] = layout.box.extent(axis) / layout.spacing[axis];
        reach = std::max(reach, WIDTHS_REACHED * options_.KernelWidth / layout.spacing[axis]);
    }
    layout.layers = reach > LAYERS_MISSED * options_.NumLayers ? reach : options_.NumLayers;

    // An axis too thin for one point still has one, at the expense of the others.
    for (int axis = 0; axis < dim; ++axis) {
        const double across = layout.across[axis];
        if (across >= 1) continue;
        const double shrink = across > 0 ? std::pow(across, 1.0 / (dim - 1)) : 1;
        for (double& other : layout.across) other *= shrink;
        layout.across[axis] = 1;
    }
    return layout;
}

/// Valid until the next query.
std::span<int> SubdomainBuilder::query(const Box& box) {
    return std::span(tree_.found).first(KdTreeN_QueryBox(&tree_, box.packed().data()));
}

/// Moves the `count` candidates that are nearest to the box to the front.
void SubdomainBuilder::keep_nearest(const Box& box, std::span<int> candidates, int count) {
    by_distance_.clear();
    for (const int index : candidates) {
        by_distance_.emplace_back(box.distance(points_[index]), index);
    }
    std::nth_element(by_distance_.begin(), by_distance_.begin() + count, by_distance_.end());
    for (int i = 0; i < count; ++i) candidates[i] = by_distance_[i].second;
}

int SubdomainBuilder::select_in_orthants(const Layout& layout, std::span<const int> inner,
                                         IndexList* outer) {
    const int dim = bounds_.dim;
    const int orthants = 1 << dim;
    OrthantTargets targets;
    int one_face_of_each = 0;
    for (int axis = 0; axis < dim; ++axis) {
        double count = layout.layers;
        for (int other = 0; other < dim; ++other) {
            if (other != axis) count *= layout.across[other] + layout.layers;
        }
        targets.per_face[axis] = capped(count, target_cap_);
        one_face_of_each += targets.per_face[axis];
    }
    targets.base = (1 + one_face_of_each) / (orthants / 2);

    int total = 0;
    for (int orthant = 0; orthant < orthants; ++orthant) {
        total += orthant_target(layout.box, targets, orthant);
    }
    const int required =
        std::max(capped(std::min(total, target_cap_) * options_.TooSmallFact, target_cap_),
                 options_.MinNumOuter);

    while (!aborted(abort_)) {
        outer->clear();
        int exhausted = 0;
        for (int orthant = 0; orthant < orthants; ++orthant) {
            const int target = orthant_target(layout.box, targets, orthant);
            if (target > orthant_quota_) orthant_quota_ = std::min(target, target_cap_);
            if (target > 0) exhausted += !gather_orthant(layout, orthant, target, outer);
        }
        IntList_SortSubtract(*outer, inner);

        // Exhausted orthants may have been trimmed, so larger targets can still find more.
        const int found = static_cast<int>(outer->size());
        const int available = tree_.size() - layout.count;
        const int enough = exhausted == orthants ? options_.MinNumOuter : required;
        if (found >= std::min(enough, available) ||
            targets.base > orthants * int64_t{tree_.size()}) {
            return STATUS_OK;
        }
        const int increase = (enough - found) / orthants + 1;
        for (int& count : targets.per_face) count += increase;
        targets.base += increase * dim;
    }
    return STATUS_ABORTED;
}

/// The orthant's share, less the layers on faces that have no points beyond them.
int SubdomainBuilder::orthant_target(const Box& inner_box, const OrthantTargets& targets,
                                     int orthant) const {
    const int dim = bounds_.dim;
    int target = targets.base;
    for (int axis = 0; axis < dim; ++axis) {
        const double near = inner_box.extent(axis) / 4;
        const bool at_boundary = on_upper_side(orthant, axis)
                                     ? bounds_.hi[axis] <= inner_box.hi[axis] + near
                                     : inner_box.lo[axis] - near <= bounds_.lo[axis];
        if (at_boundary) target -= targets.per_face[axis] >> (dim - 1);
    }
    return target;
}

/// Appends the orthant's part of the inner box and about `target` points beyond it. Returns whether
/// the region that was searched could still grow.
bool SubdomainBuilder::gather_orthant(const Layout& layout, int orthant, int target,
                                      IndexList* outer) {
    const int dim = bounds_.dim;
    const Box& inner = layout.box;
    double margin = 0;
    for (int axis = 0; axis < dim; ++axis) {
        margin += layout.layers * layout.spacing[axis] * ORTHANT_MARGIN / dim;
    }
    Box region = inner;
    for (int axis = 0; axis < dim; ++axis) {
        const double middle = (inner.lo[axis] + inner.hi[axis]) / 2;
        const bool upper = on_upper_side(orthant, axis);
        region.lo[axis] = upper ? middle : inner.lo[axis];
        region.hi[axis] = upper ? inner.hi[axis] + margin : middle;
    }
    const int inside = static_cast<int>(query(region).size());

    const int least =
        std::max(static_cast<int>(target * options_.TooSmallFact), options_.MinNumOuter);
    std::span<int> found;
    bool can_grow = true;
    for (double layers = layout.layers; can_grow; layers *= ORTHANT_GROWTH) {
        can_grow = false;
        for (int axis = 0; axis < dim; ++axis) {
            const double reach = layers * layout.spacing[axis];
            if (on_upper_side(orthant, axis)) {
                region.hi[axis] = inner.hi[axis] + reach;
                can_grow |= reach > 0 && region.hi[axis] <= bounds_.hi[axis];
            } else {
                region.lo[axis] = inner.lo[axis] - reach;
                can_grow |= reach > 0 && bounds_.lo[axis] < region.lo[axis];
            }
        }
        found = query(region);
        if (std::ssize(found) - inside >= least) break;
    }

    const int most = capped(target * options_.TooBigFact + 1, orthant_quota_);
    if (std::ssize(found) > inside + std::max(most, target)) {
        keep_nearest(inner, found, inside + target);
        found = found.first(inside + target);
    }
    outer->insert(outer->end(), found.begin(), found.end());
    return can_grow;
}

int SubdomainBuilder::select_in_layers(const Layout& layout, std::span<const int> inner,
                                       IndexList* outer) {
    const int target = layer_target(layout, layout.layers);
    for (double layers = layout.layers;; layers *= 2) {
        if (aborted(abort_)) return STATUS_ABORTED;
        const bool can_grow = gather_layers(layout, layers, outer);
        IntList_SortSubtract(*outer, inner);
        const int found = static_cast<int>(outer->size());
        const bool enough =
            found >= target * options_.TooSmallFact && found >= options_.MinNumOuter;
        if (enough || !can_grow) break;
    }
    const int most = capped(target * options_.TooBigFact, tree_.size());
    if (std::ssize(*outer) > most) {
        keep_nearest(layout.box, *outer, most);
        outer->resize(most);
    }
    return STATUS_OK;
}

int SubdomainBuilder::layer_target(const Layout& layout, double layers) const {
    const Box& inner = layout.box;
    double with_layers = 1;
    for (int axis = 0; axis < inner.dim; ++axis) {
        const double near = inner.extent(axis) / 3;
        const int open_faces =
            (bounds_.lo[axis] < inner.lo[axis] - near) + (inner.hi[axis] + near < bounds_.hi[axis]);
        with_layers *= layout.across[axis] + layers * open_faces;
    }
    return std::max(capped(with_layers - layout.count, target_cap_ - layout.count),
                    static_cast<int>(options_.MinNumOuter / options_.TooSmallFact));
}

/// Finds the points in the slabs around the inner box, some of them twice. Returns whether thicker
/// slabs could hold more.
bool SubdomainBuilder::gather_layers(const Layout& layout, double layers, IndexList* found) {
    const Box& inner = layout.box;
    double thickness[MAX_DIM] = {};
    bool can_grow = false;
    for (int axis = 0; axis < inner.dim; ++axis) {
        thickness[axis] = layers * layout.spacing[axis];
        can_grow |= thickness[axis] > 0 && (bounds_.lo[axis] < inner.lo[axis] - thickness[axis] ||
                                            inner.hi[axis] + thickness[axis] <= bounds_.hi[axis]);
    }
    found->clear();
    for (const Slab& slab : slabs_around(inner.dim)) {
        const std::span<int> points = query(slab_box(slab, inner, thickness));
        found->insert(found->end(), points.begin(), points.end());
    }
    if (can_grow && std::ssize(*found) < tree_.size()) return true;
    *found = all_indices(tree_.size());
    return false;
}

}  // namespace korvane
