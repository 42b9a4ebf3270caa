// The pot is a surface of revolution and its handle and spout are symmetric tubes, so the patches
// follow from a few profiles. Consecutive patches of a profile share a row.
#include "lib/geometry/teapot.h"

#include <algorithm>

namespace tovel {
namespace {

using Row = BezierPatch::value_type;

/// A quarter of a circle about the z axis, from +x to -y.
struct Arc {
    float radius, z;

    static constexpr bool MIRRORS_IN_X = true;

    Row row() const {
        const float bulge = 0.56F * radius;
        return {{{radius, 0, z}, {radius, -bulge, z}, {bulge, -radius, z}, {0, -radius, z}}};
    }
};

/// Half the cross-section of a tube, from a to b in the plane y = 0 by way of y < 0.
struct HalfSection {
    float xa, za, xb, zb, width;

    static constexpr bool MIRRORS_IN_X = false;

    Row row() const { return {{{xa, 0, za}, {xa, -width, za}, {xb, -width, zb}, {xb, 0, zb}}}; }
};

// clang-format off
constexpr Arc RIM_AND_BODY[] = {
    {1.4, 2.4}, {1.3375, 2.53125}, {1.4375, 2.53125}, {1.5, 2.4}, {1.75, 1.875}, {2, 1.35},
    {2, 0.9}, {2, 0.45}, {1.5, 0.225}, {1.5, 0.15}};
constexpr Arc BOTTOM[] = {{1.5, 0.15}, {1.5, 0.075}, {1.425, 0}, {0, 0}};
constexpr Arc LID[] = {
    {0, 3.15}, {0.8, 3.15}, {0, 2.85}, {0.2, 2.7}, {0.4, 2.55}, {1.3, 2.55}, {1.3, 2.4}};
constexpr HalfSection HANDLE[] = {
    {-1.6, 2.025, -1.5, 2.25, 0.3}, {-2.3, 2.025, -2.5, 2.25, 0.3}, {-2.7, 2.025, -3, 2.25, 0.3},
    {-2.7, 1.8, -3, 1.8, 0.3}, {-2.7, 1.575, -3, 1.35, 0.3}, {-2.5, 1.125, -2.65, 0.9375, 0.3},
    {-2, 0.9, -1.9, 0.6, 0.3}};
constexpr HalfSection SPOUT[] = {
    {1.7, 1.425, 1.7, 0.6, 0.66}, {2.6, 1.425, 3.1, 0.825, 0.66}, {2.3, 2.1, 2.4, 2.025, 0.25},
    {2.7, 2.4, 3.3, 2.4, 0.25}, {2.8, 2.475, 3.525, 2.49375, 0.25},
    {2.9, 2.475, 3.45, 2.5125, 0.15}, {2.8, 2.4, 3.2, 2.4, 0.15}};
// clang-format on

/// The mirror image along an axis, its rows reversed so that it still faces outwards.
BezierPatch mirrored(BezierPatch patch, int axis) {
    for (Row& row : patch) {
        std::ranges::reverse(row);
        for (Vector3f& point : row) point[axis] = -point[axis];
    }
    return patch;
}

template <typename Section, size_t N>
void add_patches(std::vector<BezierPatch>& patches, const Section (&profile)[N]) {
    for (size_t i = 0; i + 3 < N; i += 3) {
        const BezierPatch patch = {profile[i].row(), profile[i + 1].row(), profile[i + 2].row(),
                                   profile[i + 3].row()};
        const BezierPatch other_side = mirrored(patch, 1);
        patches.insert(patches.end(), {patch, other_side});
        if (Section::MIRRORS_IN_X) {
            patches.insert(patches.end(), {mirrored(patch, 0), mirrored(other_side, 0)});
        }
    }
}

}  // namespace

const std::vector<BezierPatch>& teapot_patches() {
    static const std::vector<BezierPatch> patches = [] {
        std::vector<BezierPatch> all;
        add_patches(all, RIM_AND_BODY);
        add_patches(all, LID);
        add_patches(all, BOTTOM);
        add_patches(all, HANDLE);
        add_patches(all, SPOUT);
        return all;
    }();
    return patches;
}

}  // namespace tovel
