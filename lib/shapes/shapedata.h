/// What the data shapes share in taking over their callers' arrays.
#pragma once

#include <new>
#include <optional>
#include <span>

#include "lib/base/tovelnumpy.h"
#include "lib/base/toveltypes.h"
#include "lib/geometry/packing.h"

namespace tovel {

/// Runs `work`; if memory runs out, logs `message` as a critical and returns false.
template <typename Work>
bool try_allocating(const char* message, Work work) {
    try {
        work();
        return true;
    } catch (const std::bad_alloc&) {
        g_critical("%s", message);
        return false;
    }
}

/// Whether every element of a 2-D array of three or four columns lies in [0, n_vertices).
bool indices_in_range(const TovelNumpyArray& faces, int n_vertices);

/// Whether no element of a 1-D array is below `shortest`, and their sum is at most `n_vertices`.
bool lengths_fit(const TovelNumpyArray& lengths, int shortest, int n_vertices);

/// The range of the first column.
ValueRange range_of(const TovelNumpyArray& array, ReadAs scale);

/// The box of the points that are finite; none if there are no such points.
class Bounds {
public:
    void include(const Vector3d& point) {
        if (is_finite(point)) box_.include(point);
    }
    std::optional<Box3d> box() const {
        return box_.min.x <= box_.max.x ? std::optional(box_) : std::nullopt;
    }

private:
    Box3d box_{{HUGE_VAL, HUGE_VAL, HUGE_VAL}, {-HUGE_VAL, -HUGE_VAL, -HUGE_VAL}};
};

/// Where a shape's data lie: their box, if they have one, and the origin they are relative to.
struct Placement {
    std::optional<Box3d> box;
    Vector3d origin{};
};

/// Subtracts the centre of their box from the points.
Placement recentre(std::span<Vector3f> points);

/// Gives the shape this origin, and this box or none.
void place(TovelShape* shape, const Placement& placement);

}  // namespace tovel
