// Every edge with its ends on different sides of the plane yields one point, and every cut triangle
// links the points of its two cut edges; the links are then walked into polylines. An edge keeps
// its first two links, so where the mesh is not manifold a polyline just ends.
#include "lib/shapes/tovelmeshslice.h"

#include <algorithm>
#include <bit>
#include <unordered_map>
#include <vector>

#include "lib/gl/tessellator.h"
#include "lib/gl/tovelopengl.h"
#include "lib/shapes/shapedata.h"
#include "lib/shapes/vshapeparts.h"

namespace tovel {
namespace {

using Polyline = std::vector<uint32_t>;

// Turns a plane and a set of triangles into polylines, a filled cap and the GL calls that draw
// them. The borrowed arrays of a SliceSource go through a Cutter, made anew for each run, which
// appends to the SliceResult; the cap is then built from the polylines, and drawing reads the
// result alone. Polylines and cap are indices into one list of points, so points may be appended
// but not reordered.
struct SliceSource {
    std::span<const Vector3f> vertices;
    const float* values = nullptr;
    std::span<const Corners<3>> triangles;
};

struct SliceResult {
    std::vector<Vector3f> points;
    std::vector<float> values;  ///< one for each point, if the source has them
    std::vector<Polyline> polylines;
    std::vector<uint32_t> cap;  ///< three points for each triangle
    Vector3f cap_normal{};
    bool is_capped = false;  ///< whether `cap` is that of the present polylines

    // Runs add up, so a result may mix points with and without values: 10 with and then 5 without
    // make 10 values for 15 points, and the values are then ignored for the whole result.
    bool has_values() const { return values.size() == points.size(); }
};

class Cutter {
public:
    Cutter(const SliceSource& source, const Plane3f& plane, SliceResult& result)
        : source_(source), result_(result), first_point_(result.points.size()) {
        distances_.reserve(source.vertices.size());
        for (const Vector3f& vertex : source.vertices) distances_.push_back(plane.distance(vertex));
    }

    void run() {
        for (const Corners<3>& triangle : source_.triangles) {
            if (has_vertices_of(triangle, source_.vertices.size())) cut(triangle);
        }
        // Chaining waits until every triangle is cut, as a crossing has both its links only then.
        // A chain marks its members, so none of them starts a second one.
        for (int start = 0; start < static_cast<int>(crossings_.size()); ++start) {
            if (!crossings_[start].visited) result_.polylines.push_back(chain_through(start));
        }
    }

private:
    static constexpr int NONE = -1;

    /// Crossing i has the point `first_point_` + i.
    struct Crossing {
        int links[2] = {NONE, NONE};
        bool visited = false;

        void link(int other) {
            int* free = std::ranges::find(links, NONE);
            if (free != std::end(links)) *free = other;
        }
    };

    void cut(const Corners<3>& triangle) {
        int found[2] = {NONE, NONE};  // the signs round a triangle change twice or never
        int count = 0;
        for (int k = 0; k < 3; ++k) {
            const int from = triangle[k], to = triangle[(k + 1) % 3];
            // Distances of -1, 2 and 3 change sign on the first and the third edge. Round a closed
            // triangle the changes are even in number, so `found` cannot overflow.
            if ((distances_[from] < 0) != (distances_[to] < 0)) found[count++] = crossing(from, to);
        }
        // A triangle with corners a, b, b meets the same edge twice; going on would link that
        // crossing to itself.
        if (found[0] == found[1]) return;  // not cut, or it repeats a corner
        crossings_[found[0]].link(found[1]);
        crossings_[found[1]].link(found[0]);
    }

    int crossing(int from, int to) {
        const auto [low, high] = std::minmax(from, to);
        const uint64_t edge = uint64_t(high) << 32 | uint32_t(low);
        // The smaller index goes into the low half, so two triangles that run along an edge as 3
        // to 7 and 7 to 3 share one crossing. The size is the index that a new crossing is about
        // to get; for a known edge it is ignored. An index is returned, as references would not
        // survive the vector's growth.
        const auto [entry, is_new] = crossing_of_edge_.try_emplace(edge, crossings_.size());
        if (is_new) {
            crossings_.emplace_back();
            // Must go with the line above: crossing i finds its point by position.
            add_point(low, high);
        }
        return entry->second;
    }

    /// Weighting both ends, rather than stepping from one, gives a vertex on the plane exactly.
    void add_point(int low, int high) {
        const float to_low = std::abs(distances_[low]);
        // Distances of -1 at `low` and 3 at `high` give t = 1 / (1 + 3) = 0.25, a quarter of the
        // way to `high`. The sum is not 0, since one end is strictly behind the plane.
        const float t = to_low / (to_low + std::abs(distances_[high]));
        result_.points.push_back(source_.vertices[high] * t + source_.vertices[low] * (1 - t));
        if (source_.values != nullptr) {
            result_.values.push_back(source_.values[high] * t + source_.values[low] * (1 - t));
        }
    }

    void walk(int previous, int current, Polyline& chain) {
        while (current != NONE && !crossings_[current].visited) {
            Crossing& crossing = crossings_[current];
            chain.push_back(first_point_ + current);
            crossing.visited = true;
            // Goes on by the link that does not lead back. At the end of an open line that link is
            // NONE, which stops the loop.
            const int next = crossing.links[crossing.links[0] == previous ? 1 : 0];
            previous = std::exchange(current, next);
        }
    }

    /// The start is marked last, so that the walk round a loop takes it in again.
    Polyline chain_through(int start) {
        Polyline chain{first_point_ + start};
        walk(start, crossings_[start].links[0], chain);
        std::ranges::reverse(chain);
        walk(start, crossings_[start].links[1], chain);
        crossings_[start].visited = true;
        return chain;
    }

    const SliceSource& source_;
    SliceResult& result_;
    uint32_t first_point_;
    std::vector<float> distances_;
    std::vector<Crossing> crossings_;
    std::unordered_map<uint64_t, int> crossing_of_edge_;
};

/// Adds a point where the outline crosses itself, with the weighted value of its neighbours.
uint32_t add_combined_point(SliceResult& slice, const Vector3d& point,
                            std::span<const Tessellator::Share> shares) {
    // Asked before the point is added, since has_values() compares the two lengths.
    if (slice.has_values()) {
        float value = 0;
        for (const auto& [index, weight] : shares) value += weight * slice.values[index];
        slice.values.push_back(value);
    }
    slice.points.push_back(vector_cast<float>(point));
    return slice.points.size() - 1;
}

void tessellate_cap(SliceResult& slice) {
    bool failed = false;
    Tessellator tess({
        [&](uint32_t index, bool) { slice.cap.push_back(index); },
        [&](const Vector3d& at, auto shares) { return add_combined_point(slice, at, shares); },
        [&](GLenum code) { failed |= code == GLU_OUT_OF_MEMORY; },
    });
    if (!tess.is_valid()) throw std::bad_alloc();
    tess.begin_polygon();
    for (const Polyline& loop : slice.polylines) {
        tess.begin_contour();
        // A contour closes itself, so the repeated last point of the loop is left out.
        for (uint32_t index : std::span(loop).first(loop.size() - 1)) {
            tess.vertex(vector_cast<double>(slice.points[index]), index);
        }
        tess.end_contour();
    }
    tess.end_polygon();
    if (failed) throw std::bad_alloc();
}

/// All the triangles are wound alike, but any one of them may be too thin to tell which way.
void orient_cap(SliceResult& slice) {
    const auto corner = [&](size_t i) { return vector_cast<double>(slice.points[slice.cap[i]]); };
    Vector3d area{};
    for (size_t i = 0; i < slice.cap.size(); i += 3) {
        area += cross(corner(i + 1) - corner(i), corner(i + 2) - corner(i));
    }
    // The cross products add up to twice the cap's area as a vector, in which thin triangles weigh
    // little. Reversing the whole list turns a b c d e f into f e d c b a, which flips the winding
    // of each triangle.
    if (dot(area, vector_cast<double>(slice.cap_normal)) < 0) std::ranges::reverse(slice.cap);
}

}  // namespace
}  // namespace tovel

struct TovelMeshSlice::Private {
    tovel::SliceSource source;
    // Kept in double, as the caller gave it, for tovel_mesh_slice_plane_equal(); generating rounds
    // it to float.
    tovel::Plane3d plane{};
    tovel::SliceResult result;
};

G_DEFINE_TYPE(TovelMeshSlice, tovel_mesh_slice, G_TYPE_OBJECT)

static void tovel_mesh_slice_init(TovelMeshSlice* slice) {
    slice->priv = new TovelMeshSlice::Private;
}

static void tovel_mesh_slice_class_init(TovelMeshSliceClass* klass) {
    G_OBJECT_CLASS(klass)->finalize = tovel::finalize_private<TovelMeshSlice>;
}

TovelMeshSlice* tovel_mesh_slice_new() { return tovel::new_object<TovelMeshSlice>(); }

void tovel_mesh_slice_set_vertices(TovelMeshSlice* slice, guint n_vertices,
                                   const tovel::Vector3f* vertices, const float* values) {
    TOVEL_RETURN_IF_FAIL(TOVEL_IS_MESH_SLICE(slice));
    slice->priv->source.vertices = {vertices, n_vertices};
    slice->priv->source.values = values;
}

void tovel_mesh_slice_set_triangles(TovelMeshSlice* slice, guint n_triangles,
                                    const tovel::Corners<3>* triangles) {
    TOVEL_RETURN_IF_FAIL(TOVEL_IS_MESH_SLICE(slice));
    slice->priv->source.triangles = {triangles, n_triangles};
}

void tovel_mesh_slice_set_plane(TovelMeshSlice* slice, const double plane[4]) {
    TOVEL_RETURN_IF_FAIL(TOVEL_IS_MESH_SLICE(slice));
    TOVEL_RETURN_IF_FAIL(plane != nullptr);
    slice->priv->plane = tovel::Plane3d::load(plane);
}

gboolean tovel_mesh_slice_plane_equal(TovelMeshSlice* slice, const double plane[4]) {
    TOVEL_RETURN_VAL_IF_FAIL(TOVEL_IS_MESH_SLICE(slice), FALSE);
    TOVEL_RETURN_VAL_IF_FAIL(plane != nullptr, FALSE);
    using Bits = std::array<uint64_t, 4>;
    // Comparing bits makes 0.0 and -0.0 different, and a NaN equal to itself.
    return std::bit_cast<Bits>(slice->priv->plane) ==
           std::bit_cast<Bits>(tovel::Plane3d::load(plane));
}

void tovel_mesh_slice_generate(TovelMeshSlice* slice) {
    TOVEL_RETURN_IF_FAIL(TOVEL_IS_MESH_SLICE(slice));
    TovelMeshSlice::Private& priv = *slice->priv;
    const tovel::Plane3f plane{tovel::vector_cast<float>(priv.plane.normal),
                               static_cast<float>(priv.plane.offset)};
    priv.result.is_capped = false;
    const auto cut = [&] { tovel::Cutter(priv.source, plane, priv.result).run(); };
    // A run that stops halfway leaves points without polylines, so everything is dropped,
    // including the polylines of earlier runs.
    if (!tovel::try_allocating("out of memory", cut)) priv.result = {};
}

gboolean tovel_mesh_slice_generate_face(TovelMeshSlice* slice) {
    TOVEL_RETURN_VAL_IF_FAIL(TOVEL_IS_MESH_SLICE(slice), FALSE);
    tovel::SliceResult& result = slice->priv->result;
    if (result.is_capped) return TRUE;
    result.cap.clear();
    const auto is_closed = [](const tovel::Polyline& line) { return line.front() == line.back(); };
    // all_of() is true of an empty list, hence the separate test.
    if (result.polylines.empty() || !std::ranges::all_of(result.polylines, is_closed)) return FALSE;

    if (!tovel::try_allocating("out of memory", [&] { tovel::tessellate_cap(result); })) {
        result.cap.clear();
        return FALSE;
    }
    // orient_cap() reads this normal, so it has to be set first.
    result.cap_normal = tovel::vector_cast<float>(slice->priv->plane.normal);
    tovel::orient_cap(result);
    result.is_capped = true;
    return TRUE;
}

gboolean tovel_mesh_slice_has_lines(TovelMeshSlice* slice) {
    TOVEL_RETURN_VAL_IF_FAIL(TOVEL_IS_MESH_SLICE(slice), FALSE);
    return !slice->priv->result.polylines.empty();
}

gboolean tovel_mesh_slice_has_face(TovelMeshSlice* slice) {
    TOVEL_RETURN_VAL_IF_FAIL(TOVEL_IS_MESH_SLICE(slice), FALSE);
    // Can be FALSE after a successful tovel_mesh_slice_generate_face(), if the outline encloses no
    // area.
    return !slice->priv->result.cap.empty();
}

void tovel_mesh_slice_clear(TovelMeshSlice* slice) {
    TOVEL_RETURN_IF_FAIL(TOVEL_IS_MESH_SLICE(slice));
    slice->priv->result = {};
}

// The plane survives a reset, so tovel_mesh_slice_plane_equal() still compares with the last one
// set.
void tovel_mesh_slice_reset(TovelMeshSlice* slice) {
    TOVEL_RETURN_IF_FAIL(TOVEL_IS_MESH_SLICE(slice));
    slice->priv->source = {};
    slice->priv->result = {};
}

void tovel_mesh_slice_draw_begin(TovelMeshSlice* slice, const TovelDrawParams* params) {
    TOVEL_RETURN_IF_FAIL(TOVEL_IS_MESH_SLICE(slice));
    const tovel::SliceResult& result = slice->priv->result;
    // tovel_mesh_slice_draw_end() makes the same test, which keeps push and pop in pairs. GL holds
    // pointers into the result from here on, so nothing may be generated or cleared until then.
    if (result.points.empty()) return;
    glPushClientAttrib(GL_CLIENT_VERTEX_ARRAY_BIT);
    tovel::gl_enable_only_arrays({GL_VERTEX_ARRAY});
    glVertexPointer(3, GL_FLOAT, 0, result.points.data());
    glTexCoordPointer(1, GL_FLOAT, 0, result.values.data());
    tovel::gl_set_array_enabled(GL_TEXTURE_COORD_ARRAY, result.has_values());
    tovel_gl_lock_arrays(0, static_cast<int>(result.points.size()), params);
}

void tovel_mesh_slice_draw_lines(TovelMeshSlice* slice, gboolean use_values) {
    TOVEL_RETURN_IF_FAIL(TOVEL_IS_MESH_SLICE(slice));
    const tovel::SliceResult& result = slice->priv->result;
    if (result.polylines.empty()) return;
    // Set on each call, because tovel_mesh_slice_draw_face() leaves the array off; lines and face
    // can thus be drawn in either order.
    tovel::gl_set_array_enabled(GL_TEXTURE_COORD_ARRAY, use_values && result.has_values());
    for (const tovel::Polyline& line : result.polylines) {
        tovel::gl_draw_indexed(GL_LINE_STRIP, line);
    }
}

void tovel_mesh_slice_draw_face(TovelMeshSlice* slice) {
    TOVEL_RETURN_IF_FAIL(TOVEL_IS_MESH_SLICE(slice));
    const tovel::SliceResult& result = slice->priv->result;
    if (result.cap.empty()) return;
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    tovel::gl_normal(result.cap_normal);
    tovel::gl_draw_indexed(GL_TRIANGLES, result.cap);
}

void tovel_mesh_slice_draw_end(TovelMeshSlice* slice, const TovelDrawParams* params) {
    TOVEL_RETURN_IF_FAIL(TOVEL_IS_MESH_SLICE(slice));
    if (slice->priv->result.points.empty()) return;
    tovel_gl_unlock_arrays(params);
    glPopClientAttrib();
}
