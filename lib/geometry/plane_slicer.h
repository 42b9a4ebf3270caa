// Cuts a set of triangles with a plane, in single or double precision.
//
// A vertex is above the plane when its signed distance is greater than 0; one on the plane counts
// as below. Every edge with one end on each side yields one crossing point, every cut triangle
// links its two crossed edges, and the links are then walked into polylines. Edges are walked in
// the order in which the triangles first name them, so equal input gives equal output.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

namespace tovel {

/// The polylines in which a plane meets a set of triangles.
///
/// An open chain appears once, from end to end. A closed loop of n crossed edges has n + 3 points:
/// the loop, followed by its first three points again.
template <typename Real>
struct PlaneSlice {
    std::array<Real, 4> plane{};              ///< a, b, c, d of a x + b y + c z + d = 0
    std::vector<std::array<Real, 3>> points;  ///< polyline after polyline
    std::vector<int16_t> values;              ///< one per point; empty without values
    std::vector<int> lengths;                 ///< points per polyline
    bool has_values = false;                  ///< whether the mesh carried values
};

/// A view of the triangles to cut. Every index must lie in [0, n_vertices).
template <typename Real>
struct SliceInput {
    int n_vertices = 0;
    int n_triangles = 0;
    const Real* vertices = nullptr;
    std::size_t vertex_stride = 3 * sizeof(Real);  ///< in bytes
    const int16_t* values = nullptr;               ///< optional; interpolated along the edges
    std::size_t value_stride = sizeof(int16_t);    ///< in bytes
    const int* triangles = nullptr;                ///< three indices each
};

enum class SliceLogLevel { WARNING, CRITICAL };

/// Hears of a mesh that is not manifold. Slicing goes on; the affected chain ends early.
using SliceLog = void (*)(SliceLogLevel level, const char* message);

namespace detail {

template <typename Real>
class PlaneSlicer {
public:
    PlaneSlicer(const SliceInput<Real>& mesh, const std::array<Real, 4>& plane, SliceLog log)
        : mesh_(mesh), plane_(plane), log_(log) {}

    PlaneSlice<Real> run() {
        cut_triangles();
        PlaneSlice<Real> slice;
        slice.plane = plane_;
        slice.has_values = mesh_.values != nullptr;
        for (int edge = 0; edge < static_cast<int>(edges_.size()); ++edge) {
            if (!edges_[edge].visited) emit_chain(edge, slice);
        }
        return slice;
    }

private:
    static constexpr int NO_EDGE = -1;

    /// A crossed edge, linked to the other crossed edge of each triangle that shares it.
    struct MeshEdge {
        int low;
        int high;
        int link_a = NO_EDGE;
        int link_b = NO_EDGE;
        bool visited = false;
    };

    template <typename T>
    static const T* element(const T* base, std::size_t stride, int index) {
        return reinterpret_cast<const T*>(reinterpret_cast<const char*>(base) + stride * index);
    }

    const Real* vertex(int index) const {
        return element(mesh_.vertices, mesh_.vertex_stride, index);
    }

    Real distance(int index) const {
        const Real* p = vertex(index);
        return plane_[0] * p[0] + plane_[1] * p[1] + plane_[2] * p[2] + plane_[3];
    }

    void cut_triangles() {
        // One byte per vertex keeps the pass over the triangles within the cache.
        std::vector<uint8_t> above(mesh_.n_vertices);
        for (int i = 0; i < mesh_.n_vertices; ++i) above[i] = distance(i) > 0;

        const int* corner = mesh_.triangles;
        for (int i = 0; i < mesh_.n_triangles; ++i, corner += 3) {
            const uint8_t s0 = above[corner[0]], s1 = above[corner[1]], s2 = above[corner[2]];
            if (s0 == s1 && s0 == s2) continue;
            if (s1 == s2) {
                cross(corner[0], corner[1], corner[2]);
            } else if (s0 == s2) {
                cross(corner[1], corner[0], corner[2]);
            } else {
                cross(corner[2], corner[0], corner[1]);
            }
        }
    }

    /// Records a triangle whose corner `lone` is on one side and `a` and `b` on the other.
    void cross(int lone, int a, int b) {
        const int first = edge_between(lone, a);
        const int second = edge_between(lone, b);
        link(first, second);
        link(second, first);
    }

    int edge_between(int i, int j) {
        const auto [low, high] = std::minmax(i, j);
        const uint64_t key = static_cast<uint64_t>(low) << 32 | static_cast<uint32_t>(high);
        const auto [entry, is_new] = edge_of_pair_.try_emplace(key, edges_.size());
        if (is_new) edges_.push_back({low, high});
        return entry->second;
    }

    void link(int from, int to) {
        MeshEdge& edge = edges_[from];
        if (edge.link_a == NO_EDGE) {
            edge.link_a = to;
        } else if (edge.link_b == NO_EDGE) {
            edge.link_b = to;
        } else if (!reported_not_manifold_) {
            reported_not_manifold_ = true;
            log_(SliceLogLevel::WARNING, "mesh is not manifold");
        }
    }

    int next(int current, int previous) const {
        const MeshEdge& edge = edges_[current];
        if (edge.link_a == previous) return edge.link_b;
        if (edge.link_b == previous) return edge.link_a;
        log_(SliceLogLevel::CRITICAL, "link consistancy failure");
        return NO_EDGE;
    }

    /// Appends the edges from `current` on, up to an end or the first one visited before.
    void walk(int previous, int current) {
        while (current != NO_EDGE) {
            chain_.push_back(current);
            if (edges_[current].visited) return;
            edges_[current].visited = true;
            const int following = next(current, previous);
            previous = current;
            current = following;
        }
    }

    void emit_chain(int start, PlaneSlice<Real>& slice) {
        chain_.assign(1, start);
        walk(start, edges_[start].link_b);
        std::reverse(chain_.begin(), chain_.end());
        walk(start, edges_[start].link_a);
        for (int edge : chain_) emit_crossing(edges_[edge], slice);
        slice.lengths.push_back(static_cast<int>(chain_.size()));
    }

    /// Weighting both ends, rather than stepping from one, returns an on-plane vertex exactly.
    void emit_crossing(const MeshEdge& edge, PlaneSlice<Real>& slice) const {
        const Real to_low = std::abs(distance(edge.low)), to_high = std::abs(distance(edge.high));
        const Real t = to_high / (to_low + to_high);
        const auto blend = [t](Real low, Real high) { return low * t + high * (1 - t); };

        const Real *p = vertex(edge.low), *q = vertex(edge.high);
        slice.points.push_back({blend(p[0], q[0]), blend(p[1], q[1]), blend(p[2], q[2])});
        if (slice.has_values) {
            slice.values.push_back(to_value(blend(unit_value(edge.low), unit_value(edge.high))));
        }
    }

    Real unit_value(int index) const {
        return (*element(mesh_.values, mesh_.value_stride, index) + 32768) / Real{65535};
    }

    static int16_t to_value(Real unit) {
        const Real clamped = unit > 0 ? std::min(unit, Real{1}) : 0;  // NaN becomes 0
        return static_cast<int16_t>(clamped * 65535 - 32768);
    }

    const SliceInput<Real> mesh_;
    const std::array<Real, 4> plane_;
    const SliceLog log_;
    std::vector<MeshEdge> edges_;
    std::unordered_map<uint64_t, int> edge_of_pair_;
    std::vector<int> chain_;
    bool reported_not_manifold_ = false;
};

}  // namespace detail

/// Cuts `mesh` with the plane a x + b y + c z + d = 0, in time linear in the size of the mesh.
/// Reentrant. Throws `std::bad_alloc` when memory runs out.
template <typename Real>
PlaneSlice<Real> slice_triangles(const SliceInput<Real>& mesh, const std::array<Real, 4>& plane,
                                 SliceLog log) {
    return detail::PlaneSlicer<Real>(mesh, plane, log).run();
}

}  // namespace tovel
