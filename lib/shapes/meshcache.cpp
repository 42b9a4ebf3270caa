/*
 * Keeps the costly results that depend on the view or on a cutting plane, so that redrawing an
 * unchanged mesh need not compute them again. Each slot holds one result beside the view or plane
 * it was made for, and a request that differs replaces it. The mesh is not part of that key, so
 * whoever changes it must have the stale results dropped. Slices can carry texture values, which
 * ties them to the generated pairs: new pairs discard such a slice. When memory runs out, callers
 * get the unsorted or ungenerated data, an empty order or null.
 */
#include "lib/shapes/meshcache.h"

#include "lib/base/toveldebug.h"
#include "lib/geometry/ordering.h"

namespace tovel {
namespace {

/// Sorts unless `cached` is for this view already; returns whether it then holds the result.
template <typename Cached, typename Sort>
bool sort_for_view(Cached& cached, const Vector3d& view, Sort sort) {
    if (cached.view == view) return true;
    // Cleared before sorting, so that a sort that fails halfway does not leave a broken result
    // marked as good for the old view.
    cached.view.reset();
    if (!try_allocating("could not allocate memory to sort mesh", sort)) return false;
    cached.view = view;
    return true;
}

template <typename T>
void copy_in_order(const std::vector<T>& from, std::span<const uint32_t> order,
                   std::vector<T>& to) {
    // Sized from the source and not from the order, so primitives without normals yield no normals
    // and the order is not read.
    to.resize(from.size());
    for (size_t i = 0; i < from.size(); ++i) to[i] = from[order[i]];
}

double depth_of(const MeshGeometry& mesh, size_t vertex, const Vector3d& view) {
    return dot(view, vector_cast<double>(mesh.positions[vertex]));
}

/// 1 for the nearest vertex and 0 for the farthest.
void generate_from_depth(const MeshGeometry& mesh, const Vector3d& view,
                         std::vector<VertexPair>& pairs) {
    ValueRange depths;
    for (size_t i = 0; i < pairs.size(); ++i) depths.include(depth_of(mesh, i, view));
    // Seen face on, a flat mesh has only the rounding of its float positions for a depth range.
    constexpr double ROUNDING = 2 * std::numeric_limits<float>::epsilon();
    const std::optional<Box3d>& box = mesh.placement.box;
    // Without this, the noise would be stretched over the whole texture range. The bound grows
    // with the box because float rounding grows with the size of the coordinates.
    if (box && depths.max - depths.min <= ROUNDING * box->radius()) depths = {};
    for (size_t i = 0; i < pairs.size(); ++i) {
        pairs[i].value = pack_texture_value(1 - depths.ratio(depth_of(mesh, i, view)));
    }
}

/// 1 where the normal faces the viewer and 0 where it faces away.
void generate_from_normals(const MeshGeometry& mesh, const Vector3d& view,
                           std::vector<VertexPair>& pairs) {
    for (size_t i = 0; i < pairs.size(); ++i) {
        const double away = dot(vector_cast<double>(mesh.normals[i]), view);
        // A unit normal straight at the viewer has away = -1 and gives 1, one at right angles
        // gives 0.5, and one pointing away gives 0.
        pairs[i].value = pack_texture_value((1 - away) / 2);
    }
}

void log_slicer_message(SliceLogLevel level, const char* message) {
    const bool is_warning = level == SliceLogLevel::WARNING;
    // The message goes in as an argument, so a percent sign in it is not taken for a format.
    g_log(LOG_DOMAIN, is_warning ? G_LOG_LEVEL_WARNING : G_LOG_LEVEL_CRITICAL, "%s", message);
}

}  // namespace

template <size_t N>
const Primitives<N>& MeshCache::back_to_front(const MeshGeometry& mesh,
                                              const Primitives<N>& primitives,
                                              const Vector3d& view) {
    auto& sorted = std::get<ForView<Primitives<N>>>(sorted_);
    const auto nearness = [&](size_t i) {
        // The sum orders as the mean would, because all primitives of one kind have N corners. It
        // is negated for the ascending sort: depths of 5 and 2 become -5 and -2, and the farther
        // comes first.
        double depth = 0;
        for (int32_t vertex : primitives.corners[i]) depth += depth_of(mesh, vertex, view);
        return -depth;
    };
    const auto sort = [&] {
        const std::vector<uint32_t> order = ascending_order(primitives.corners.size(), nearness);
        copy_in_order(primitives.corners, order, sorted.result.corners);
        copy_in_order(primitives.normals, order, sorted.result.normals);
    };
    return sort_for_view(sorted, view, sort) ? sorted.result : primitives;
}

// The template's body is visible only here, so each size that other sources use needs its own
// instantiation.
template const Primitives<2>& MeshCache::back_to_front(const MeshGeometry&, const Primitives<2>&,
                                                       const Vector3d&);
template const Primitives<3>& MeshCache::back_to_front(const MeshGeometry&, const Primitives<3>&,
                                                       const Vector3d&);
template const Primitives<4>& MeshCache::back_to_front(const MeshGeometry&, const Primitives<4>&,
                                                       const Vector3d&);

std::span<const uint32_t> MeshCache::points_back_to_front(const MeshGeometry& mesh,
                                                          const Vector3d& view) {
    const auto nearness = [&](size_t vertex) { return -depth_of(mesh, vertex, view); };
    const auto sort = [&] {
        point_order_.result = ascending_order(mesh.positions.size(), nearness);
    };
    if (!sort_for_view(point_order_, view, sort)) return {};
    return point_order_.result;
}

const std::vector<VertexPair>& MeshCache::generated_pairs(const MeshGeometry& mesh,
                                                          TovelTexgen texgen,
                                                          const Vector3d& view) {
    std::vector<VertexPair>& pairs = generated_.result;
    if (generated_.view == view && generated_by_ == texgen) return pairs;
    // The copy is made once and then reused, as the generators overwrite only `value` and leave
    // the rest of each pair as the mesh has it.
    if (pairs.empty() && !try_allocating("out of memory", [&] { pairs = mesh.vertex_pairs; })) {
        return mesh.vertex_pairs;
    }
    if (texgen == TOVEL_TEXGEN_DEPTH) {
        generate_from_depth(mesh, view, pairs);
    } else {
        generate_from_normals(mesh, view, pairs);
    }
    generated_.view = view;
    generated_by_ = texgen;
    // A kept slice has values interpolated from the old pairs, and slice() compares only the
    // plane, not the pairs.
    forget_slice_values();
    return pairs;
}

const PlaneSlice<float>* MeshCache::slice(const MeshGeometry& mesh, const Plane3d& plane,
                                          const VertexPair* pairs) {
    const Vector3f normal = vector_cast<float>(plane.normal);
    const std::array<float, 4> equation{normal.x, normal.y, normal.z,
                                        static_cast<float>(plane.offset)};
    const bool with_values = pairs != nullptr;
    // A slice with values also serves a request without them, but not the reverse. Planes are
    // compared as floats, so two that differ by less than float precision share a slice.
    if (slice_ && slice_->plane == equation && (slice_->has_values || !with_values)) {
        return &*slice_;
    }

    TOVEL_DEBUG_MESSAGE("generating slice %s values", with_values ? "with" : "without");
    const SliceInput<float> input{
        .n_vertices = mesh.n_vertices(),
        .n_triangles = mesh.tris.size(),
        .vertices = reinterpret_cast<const float*>(mesh.positions.data()),
        .values = with_values ? &pairs->value : nullptr,
        .value_stride = sizeof(VertexPair),
        .triangles = reinterpret_cast<const int*>(mesh.tris.corners.data()),
    };
    // Frees the old slice before the new one is built, and makes a failure return null instead of
    // a slice of another plane.
    slice_.reset();
    try_allocating("out of memory",
                   [&] { slice_ = slice_triangles(input, equation, log_slicer_message); });
    return slice_ ? &*slice_ : nullptr;
}

void MeshCache::forget_depth_orders() {
    sorted_ = {};
    point_order_ = {};
}

void MeshCache::forget_slice_values() {
    // A slice without values depends on positions and plane alone, so it stays.
    if (slice_ && slice_->has_values) slice_.reset();
}

}  // namespace tovel
