#include "toolkit/surface/points/off_surface.h"

#include <algorithm>
#include <array>
#include <cfloat>
#include <numbers>
#include <optional>

#include "toolkit/core/status.h"
#include "toolkit/core/vec3.h"

namespace korvane {
namespace {

constexpr int NO_POINT = -1;
constexpr int PREFETCH_AHEAD = 8;

/// The search about an offset point reaches this many times the normal length.
constexpr double SEARCH_MARGIN = 1.1;
/// A shortened normal keeps this share of the length at which another point would be as near.
constexpr double SHORTENING = 0.75;
/// A box counts as flat when spacing nodes evenly in it gives this many times the number wanted.
constexpr double MAX_NODE_EXCESS = 64;

bool unit_normal(const SampledSurface& surface, int index, double* unit) {
    const double* const normal = surface.normal(index);
    return Vec3_Normalize(normal, unit);
}

bool has_normal(const SampledSurface& surface, int index) {
    double unit[3];
    return unit_normal(surface, index, unit);
}

/// The nearest surface point at a squared distance below `limit_sq`, or `NO_POINT`.
int OffSurface_NearestCandidate(SampledSurface& surface, const double* query, double limit_sq) {
    Neighbour nearest[1];
    const bool found =
        Vec_AllFinite(query, 3) && surface.tree.find_nearest(query, nearest, limit_sq) == 1;
    return found ? nearest[0].index : NO_POINT;
}

/// Accepts locations in the double cone about the normal line of their nearest surface point.
class ConeTest {
public:
    ConeTest(SampledSurface& surface, double radius, double angle)
        : surface_(surface),
          limit_sq_(std::nextafter(radius * radius, INFINITY)),
          cosine_(std::cos(angle * std::numbers::pi / 180)) {}

    /// The result's source is that nearest point.
    std::optional<OffSurfacePoint> operator()(const double* location) const {
        const int nearest = OffSurface_NearestCandidate(surface_, location, limit_sq_);
        double unit[3], offset[3];
        if (nearest == NO_POINT || !unit_normal(surface_, nearest, unit)) return {};
        Vec3_Sub(location, surface_.point(nearest), offset);
        const double along = Vec3_Dot(offset, unit);
        if (!(Vec3_Dot(offset, offset) * cosine_ * cosine_ < along * along)) return {};
        return OffSurfacePoint{{location[0], location[1], location[2]}, along, nearest};
    }

private:
    SampledSurface& surface_;
    double limit_sq_;
    double cosine_;
};

/// Whether a point has a nearest other point, and its normal does not oppose that one's.
bool agrees_with_neighbour(SampledSurface& surface, int index) {
    Neighbour nearest[2];
    if (surface.tree.find_nearest(surface.point(index), nearest) < 2) return false;
    const int other = nearest[nearest[0].index == index ? 1 : 0].index;
    return !(Vec3_Dot(surface.normal(index), surface.normal(other)) < 0);
}

/// The point at a signed `length` along a usable normal.
OffSurfacePoint point_along_normal(const SampledSurface& surface, int index, double length) {
    double unit[3];
    unit_normal(surface, index, unit);
    OffSurfacePoint point = {{}, length, index};
    Vec3_AddScaled(surface.point(index), length, unit, point.location);
    return point;
}

/// Reduces a signed `length` along a usable normal until no other surface point is nearer to its
/// end than its own.
double OffSurface_ShortenNormal(SampledSurface& surface, int index, double length) {
    const double* const foot = surface.point(index);
    double unit[3];
    unit_normal(surface, index, unit);
    while (true) {
        double end[3];
        Vec3_AddScaled(foot, length, unit, end);
        const int rival = OffSurface_NearestCandidate(surface, end, Vec_DistanceSq(end, foot, 3));
        if (rival == NO_POINT) return length;

        // With d from the foot to the rival and o the offset, both are equally far from
        // foot + t o at t = |d|^2 / (2 d.o).
        double to_rival[3];
        Vec3_Sub(surface.point(rival), foot, to_rival);
        const double projection = length * Vec3_Dot(to_rival, unit);
        if (projection < DBL_EPSILON) return length;
        const double factor = SHORTENING * Vec3_Dot(to_rival, to_rival) / (2 * projection);
        length *= factor < 1 ? factor : SHORTENING;
    }
}

/// Calls `visit(index, slot)` for the surface points whose slot is not `NO_POINT`. They come in the
/// tree's order, which is several times faster than the caller's for a large set.
template <class Visit>
int for_each_chosen(SampledSurface& surface, std::span<const int> slots, ProgressMeter& progress,
                    const int* abort, Visit visit) {
    for (int place = 0; place < surface.n; ++place) {
        if (aborted(abort)) return STATUS_ABORTED;
        // That order leaps about in the caller's arrays.
        const int coming = surface.tree.index_at(std::min(place + PREFETCH_AHEAD, surface.n - 1));
        __builtin_prefetch(&slots[coming]);
        __builtin_prefetch(surface.point(coming));
        __builtin_prefetch(surface.normal(coming));

        const int index = surface.tree.index_at(place);
        if (slots[index] != NO_POINT) visit(index, static_cast<size_t>(slots[index]));
        progress.advance();
    }
    return STATUS_OK;
}

/// Spreads up to `wanted` slots evenly over the points with a usable normal, in order. Returns the
/// number of slots.
int spread_slots(const SampledSurface& surface, int64_t wanted, std::span<int> slots) {
    int64_t num_usable = 0;
    for (int i = 0; i < surface.n; ++i) {
        slots[i] = has_normal(surface, i) ? static_cast<int>(num_usable++) : NO_POINT;
    }
    // Slot s goes to the first usable point k with k * num_slots / num_usable >= s.
    const int64_t num_slots = std::min(wanted, num_usable);
    int next = 0;
    for (int& slot : slots) {
        if (slot == NO_POINT) continue;
        const bool due = next < num_slots && slot * num_slots >= next * num_usable;
        slot = due ? next++ : NO_POINT;
    }
    return next;
}

/// Sets the half counts that space nodes evenly along the `spanned` axes, of which the first is the
/// longest. Returns false if the box is flat along one of them.
bool spread_nodes(int wanted, const double* extent, std::span<const int> spanned, int* half_count) {
    double volume = 1;
    for (const int axis : spanned) volume *= extent[axis];
    const double per_length = std::pow(wanted / volume, 1.0 / std::ssize(spanned)) / 2;
    double nodes = 1;
    for (const int axis : spanned) nodes *= 2 * std::trunc(per_length * extent[axis]) + 1;
    if (!(nodes <= MAX_NODE_EXCESS * wanted && per_length * extent[spanned[0]] < INT32_MAX)) {
        return false;
    }
    for (const int axis : spanned) half_count[axis] = static_cast<int>(per_length * extent[axis]);
    return true;
}

}  // namespace

int OffSurface_Generate(SampledSurface& surface, const Offsets& offsets, double cone_angle,
                        OffSurfacePoints& added, ProgressMeter& progress, const int* abort) {
    const int sides = offsets.one_sided ? 1 : 2;
    const double stride = std::max(sides / offsets.increase, 1.0);
    TrackedVector<int> slots(surface.n, NO_POINT);
    int num_slots = 0;
    for (double position = 0; position < surface.n;) {
        slots[static_cast<int>(position)] = num_slots++;
        position += stride;
    }

    const ConeTest cone_test(surface, SEARCH_MARGIN * offsets.length, cone_angle);
    const size_t first = added.size();
    const size_t end = first + static_cast<size_t>(num_slots) * sides;
    reserve_in_huge_pages(added, end);  // the slots are filled in no order
    added.resize(end, {{}, 0, NO_POINT});
    const int status =
        for_each_chosen(surface, slots, progress, abort, [&](int index, size_t slot) {
            if (!has_normal(surface, index) || !agrees_with_neighbour(surface, index)) return;
            for (int side = 0; side < sides; ++side) {
                const double length = side == sides - 1 ? offsets.length : -offsets.length;
                double location[3];
                Vec3_AddScaled(surface.point(index), length, surface.normal(index), location);
                if (auto point = cone_test(location)) {
                    point->source = index;
                    added[first + slot * sides + side] = *point;
                }
            }
        });
    std::erase_if(added, [](const OffSurfacePoint& point) { return point.source == NO_POINT; });
    return status;
}

int OffSurface_FitNormalLengths(SampledSurface& surface, const Offsets& offsets,
                                OffSurfacePoints& added, ProgressMeter& progress,
                                const int* abort) {
    const int sides = offsets.one_sided ? 1 : 2;
    TrackedVector<int> slots(surface.n);
    const size_t num_slots =
        spread_slots(surface, static_cast<int64_t>(surface.n * offsets.increase / sides), slots);

    // The searches come in no order of slots, so they leave only the lengths, which fit in cache.
    const auto lengths = make_tracked_array<double>(num_slots * sides);
    const int status =
        for_each_chosen(surface, slots, progress, abort, [&](int index, size_t slot) {
            for (int side = 0; side < sides; ++side) {
                lengths[slot * sides + side] = OffSurface_ShortenNormal(
                    surface, index, side == 0 ? offsets.length : -offsets.length);
            }
        });
    if (status != STATUS_OK) return status;

    reserve_in_huge_pages(added, added.size() + num_slots * sides);
    for (int side = 0; side < sides; ++side) {
        for (int i = 0; i < surface.n; ++i) {
            if (slots[i] == NO_POINT) continue;
            const double length = lengths[static_cast<size_t>(slots[i]) * sides + side];
            added.push_back(point_along_normal(surface, i, length));
        }
    }
    return STATUS_OK;
}

int OffSurface_Prune(OffSurfacePoints& added, double min_length) {
    const size_t before = added.size();
    for (size_t i = 0; i < added.size();) {
        if (added[i].value != 0 && std::abs(added[i].value) < min_length) {
            added[i] = added.back();
            added.pop_back();
        } else {
            ++i;
        }
    }
    return static_cast<int>(before - added.size());
}

GridLayout OffSurface_GridLayout(int wanted, const double* box) {
    GridLayout layout = {};
    if (wanted < 1) return layout;
    double extent[3];
    Vec3_Sub(box + 3, box, extent);
    layout.diagonal = std::sqrt(Vec3_Dot(extent, extent));

    std::array<int, 3> longest_first = {0, 1, 2};
    std::ranges::sort(longest_first, std::greater(), [&](int axis) { return extent[axis]; });
    for (int spanned = 3; spanned > 0; --spanned) {
        if (spread_nodes(wanted, extent, std::span(longest_first).first(spanned),
                         layout.half_count)) {
            break;
        }
    }

    layout.num_nodes = 1;
    for (int axis = 0; axis < 3; ++axis) {
        const int64_t steps = int64_t{2} * layout.half_count[axis];
        layout.centre[axis] = (box[axis] + box[3 + axis]) / 2;
        layout.spacing[axis] = steps > 0 ? extent[axis] / steps : 1;
        layout.num_nodes *= steps + 1;
    }
    return layout;
}

int OffSurface_GridPoints(SampledSurface& surface, const GridLayout& layout, double max_distance,
                          double cone_angle, OffSurfacePoints& added, ProgressMeter& progress,
                          const int* abort) {
    const ConeTest cone_test(surface, layout.diagonal * max_distance, cone_angle);
    for (int64_t node = 0; node < layout.num_nodes; ++node) {
        if (aborted(abort)) return STATUS_ABORTED;
        double location[3];
        int64_t rest = node;
        for (int axis = 2; axis >= 0; --axis) {
            const int64_t half = layout.half_count[axis];
            location[axis] =
                layout.centre[axis] + (rest % (2 * half + 1) - half) * layout.spacing[axis];
            rest /= 2 * half + 1;
        }
        if (const auto point = cone_test(location)) added.push_back(*point);
        progress.advance();
    }
    return STATUS_OK;
}

}  // namespace korvane
