// The sweep takes one layer of cubes at a time. Positions are in grid units until it ends. Each cut
// edge gets one vertex, which is remembered at the edge's lower node for the cubes that share it.

#include "toolkit/surface/mcubes/mcubes.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <span>
#include <tuple>
#include <vector>

#include "toolkit/core/grid.h"
#include "toolkit/core/memory.h"
#include "toolkit/core/status.h"
#include "toolkit/core/vec3.h"
#include "toolkit/core/vectors.h"
#include "toolkit/surface/mcubes/cases.h"
#include "toolkit/surface/mesh_builder.h"

namespace korvane {
namespace {

using mcubes::CORNERS;
using mcubes::MAX_POLYGON_SIZE;
using Node = std::array<int, 3>;
using Vec3 = std::array<double, 3>;

constexpr int NO_VERTEX = -1;
constexpr uint8_t ALL_BELOW = 255;
constexpr int64_t MAX_INITIAL_CAPACITY = 1 << 21;
/// A difference quotient reads this many nodes.
constexpr int MIN_NODES_PER_AXIS = 3;
/// The gradients on the two slices of a layer need one more slice on each side.
constexpr int VALUE_SLICES = 4;
constexpr int LAYER_SLICES = 2;

Node step(Node node, int axis, int distance = 1) {
    node[axis] += distance;
    return node;
}

Vec3 position_of(const Node& node) { return {1.0 * node[0], 1.0 * node[1], 1.0 * node[2]}; }

double* location(const Mesh3& mesh, int vertex) { return mesh.Location + size_t{3} * vertex; }

double distance_sq(const Mesh3& mesh, int a, int b) {
    return Vec_DistanceSq(location(mesh, a), location(mesh, b), 3);
}

int add_vertex(Mesh3& mesh, const Vec3& position, const Vec3& normal) {
    if (append_vertex(mesh, position.data(), normal.data()) != API_OK) throw std::bad_alloc();
    return mesh.Length - 1;
}

/// Adds a triangle or a quad as it is, and cuts a larger polygon along its shortest diagonal.
void mcubes_emit_polygon(Mesh3& mesh, std::span<int> polygon) {
    const size_t size = polygon.size();
    if (size <= 4) {
        if (append_face(mesh, polygon) != API_OK) throw std::bad_alloc();
        return;
    }
    size_t from = 0, to = 2;
    double shortest = distance_sq(mesh, polygon[from], polygon[to]);
    for (size_t i = 0; i < size; ++i) {
        for (size_t j = i + 2; j < (i == 0 ? size - 1 : size); ++j) {
            const double length = distance_sq(mesh, polygon[i], polygon[j]);
            if (length < shortest) std::tie(shortest, from, to) = std::tuple(length, i, j);
        }
    }
    int rest[MAX_POLYGON_SIZE];
    const size_t rest_size = size - (to - from) + 1;
    for (size_t n = 0; n < rest_size; ++n) rest[n] = polygon[(to + n) % size];
    mcubes_emit_polygon(mesh, polygon.subspan(from, to - from + 1));
    mcubes_emit_polygon(mesh, {rest, rest_size});
}

/// One item per node of the latest `Depth` slices; slice z takes the place of slice z - `Depth`.
template <class Item, int Depth>
class SliceRing {
public:
    SliceRing(int nx, int ny) : nx_(nx), area_(nx_ * ny), items_(area_ * Depth) {}

    std::span<Item> slice(int z) { return {&(*this)[{0, 0, z}], area_}; }
    Item& operator[](const Node& node) {
        return items_[static_cast<unsigned>(node[2]) % Depth * area_ + node[1] * nx_ + node[0]];
    }

private:
    size_t nx_;
    size_t area_;
    std::vector<Item> items_;
};

/// The vertices on a node's edges in +x, +y and +z. A cap keeps the node's own vertex in the place
/// of the axis that it faces along.
struct NodeVertices {
    int along[3] = {NO_VERTEX, NO_VERTEX, NO_VERTEX};
};

/// The surface within the grid.
class Sweep {
public:
    Sweep(const int* size, double threshold, const double* spacing, int steps, Mesh3& mesh)
        : size_{size[0], size[1], size[2]},
          threshold_(threshold),
          spacing_(spacing),
          steps_(steps),
          mesh_(mesh),
          values_(size[0], size[1]),
          below_(size[0], size[1]),
          vertices_(size[0], size[1]),
          row_cases_(size[0]) {}

    const Node& size() const { return size_; }
    double* values(int z) { return values_.slice(z).data(); }
    bool below(const Node& node) { return below_[node]; }
    int vertex_on(const Node& node, int axis) { return vertices_[node].along[axis]; }

    /// Starts on a slice whose values are present.
    void classify(int z) {
        std::ranges::transform(
            values_.slice(z), below_.slice(z).begin(),
            [threshold = threshold_](double value) { return threshold >= value; });
        std::ranges::fill(vertices_.slice(z), NodeVertices());
    }

    void march_row(int y, int z) {
        const uint8_t* flags[8];
        for (int corner = 0; corner < 8; ++corner) {
            const auto [dx, dy, dz] = CORNERS[corner];
            flags[corner] = &below_[{dx, y + dy, z + dz}];
        }
        const int num_cubes = size_[0] - 1;
        uint8_t* const row_cases = row_cases_.data();
        uint8_t any_cut = 0;
#pragma omp simd reduction(| : any_cut)
        for (int x = 0; x < num_cubes; ++x) {
            uint8_t below_bits = 0;
            for (int corner = 7; corner >= 0; --corner) below_bits += below_bits + flags[corner][x];
            row_cases[x] = below_bits == ALL_BELOW ? 0 : below_bits;
            any_cut |= row_cases[x];
        }
        if (!any_cut) return;
        for (int x = 0; x < num_cubes; ++x) {
            if (row_cases[x]) mcubes_cube({x, y, z}, cases_[row_cases[x]]);
        }
    }

private:
    void mcubes_cube(const Node& origin, const mcubes::CubeCase& entry) {
        const mcubes::CubeEdge* edge = entry.edges.data();
        for (const int size : entry.sizes) {
            // Edges may share a vertex that lies on their common node.
            int polygon[MAX_POLYGON_SIZE];
            size_t count = 0;
            for (int n = 0; n < size; ++n, ++edge) {
                const auto [dx, dy, dz] = CORNERS[edge->corner];
                const Node node = {origin[0] + dx, origin[1] + dy, origin[2] + dz};
                int& vertex = vertices_[node].along[edge->axis];
                if (vertex == NO_VERTEX) vertex = mcubes_cut_edge(node, edge->axis);
                if (count == 0 || polygon[count - 1] != vertex) polygon[count++] = vertex;
            }
            while (count > 1 && polygon[count - 1] == polygon[0]) --count;
            if (count >= 3) mcubes_emit_polygon(mesh_, {polygon, count});
        }
    }

    int mcubes_cut_edge(const Node& from, int axis) {
        const Node to = step(from, axis);
        double t = (threshold_ - values_[from]) / (values_[to] - values_[from]);
        if (steps_ > 0) t = std::floor(steps_ * t + 0.5) / steps_;
        if (t == 0 || t == 1) {
            const int shared = vertex_at_node(t == 0 ? from : to, axis);
            if (shared != NO_VERTEX) return shared;
        }

        Vec3 position = position_of(from);
        position[axis] += t;
        Vec3 normal;
        for (int i = 0; i < 3; ++i) {
            const double start = slope(from, i);
            normal[i] = start + t * (slope(to, i) - start);
        }
        Vec3_Normalize(normal.data(), normal.data());
        return add_vertex(mesh_, position, normal);
    }

    /// A vertex that lies on the node itself, from one of its edges other than that along `axis`.
    int vertex_at_node(const Node& node, int axis) {
        for (int other = 0; other < 3; ++other) {
            const int vertex = vertex_on(node, other);
            if (other == axis || vertex == NO_VERTEX) continue;
            if (location(mesh_, vertex)[other] == node[other]) return vertex;
        }
        return NO_VERTEX;
    }

    /// A difference quotient of second order, one-sided at the ends of the grid.
    double slope(const Node& node, int axis) {
        const auto value = [&](int distance) { return values_[step(node, axis, distance)]; };
        const double span = 2 * spacing_[axis];
        if (node[axis] == 0) return (4 * value(1) - 3 * value(0) - value(2)) / span;
        if (node[axis] == size_[axis] - 1) return (3 * value(0) - 4 * value(-1) + value(-2)) / span;
        return (value(1) - value(-1)) / span;
    }

    const std::array<mcubes::CubeCase, 256>& cases_ = mcubes::cube_cases();
    Node size_;
    double threshold_;
    const double* spacing_;
    int steps_;
    Mesh3& mesh_;
    SliceRing<double, VALUE_SLICES> values_;
    SliceRing<uint8_t, LAYER_SLICES> below_;
    SliceRing<NodeVertices, LAYER_SLICES> vertices_;
    std::vector<uint8_t> row_cases_;  ///< 0 for a cube that is not cut
};

/// The polygons that cover the part of a square that is below, by the bits of its corners. Points
/// 0 to 3 are the corners, and 4 + n lies on the side from corner n to the next.
struct SquareCase {
    int sizes[2];
    int points[7];
};
constexpr SquareCase SQUARE_CASES[16] = {
    {},
    {{3}, {0, 4, 7}},
    {{3}, {1, 5, 4}},
    {{4}, {0, 1, 5, 7}},
    {{3}, {2, 6, 5}},
    {{3, 3}, {0, 4, 7, 2, 6, 5}},
    {{4}, {1, 2, 6, 4}},
    {{4, 3}, {0, 2, 6, 7, 0, 1, 2}},
    {{3}, {3, 7, 6}},
    {{4}, {0, 4, 6, 3}},
    {{3, 3}, {1, 5, 4, 3, 7, 6}},
    {{4, 3}, {1, 5, 6, 3, 0, 1, 3}},
    {{4}, {2, 3, 7, 5}},
    {{4, 3}, {0, 4, 5, 2, 0, 2, 3}},
    {{4, 3}, {1, 3, 7, 4, 1, 2, 3}},
    {{4}, {0, 1, 2, 3}},
};

/// The cap on one of the grid's six faces.
class Cap {
public:
    Cap(Sweep& sweep, Mesh3& mesh, int axis, bool at_max)
        : sweep_(sweep),
          mesh_(mesh),
          axis_(axis),
          u_((axis + (at_max ? 1 : 2)) % 3),
          v_((axis + (at_max ? 2 : 1)) % 3),
          level_(at_max ? sweep.size()[axis] - 1 : 0),
          vertices_(axis == 0 ? 1 : sweep.size()[0], axis == 1 ? 1 : sweep.size()[1]) {
        normal_[axis] = at_max ? 1 : -1;
    }

    /// Caps the square of this face whose lowest node is `origin`, moved onto the face.
    void mcubes_cap_square(Node origin) {
        origin[axis_] = level_;
        const Node corners[4] = {origin, step(origin, u_), step(step(origin, u_), v_),
                                 step(origin, v_)};
        int below_bits = 0;
        for (int n = 0; n < 4; ++n) below_bits |= sweep_.below(corners[n]) << n;

        const int* point = SQUARE_CASES[below_bits].points;
        for (const size_t size : SQUARE_CASES[below_bits].sizes) {
            int polygon[4];
            for (size_t n = 0; n < size; ++n, ++point) {
                const int side = *point - 4;
                polygon[n] = side < 0 ? vertex(corners[*point], axis_)
                                      : vertex(std::min(corners[side], corners[(side + 1) % 4]),
                                               side % 2 == 0 ? u_ : v_);
            }
            if (size > 0) mcubes_emit_polygon(mesh_, {polygon, size});
        }
    }

    void forget_slice(int z) { std::ranges::fill(vertices_.slice(z), NodeVertices()); }

private:
    /// The vertex on the node's edge along `axis`; for the face's own axis, on the node.
    int vertex(const Node& node, int axis) {
        Node in_face = node;
        in_face[axis_] = 0;
        int& vertex = vertices_[in_face].along[axis];
        if (vertex != NO_VERTEX) return vertex;
        Vec3 position = position_of(node);
        if (axis != axis_) {
            Vec3_Copy(location(mesh_, sweep_.vertex_on(node, axis)), position.data());
        }
        return vertex = add_vertex(mesh_, position, normal_);
    }

    Sweep& sweep_;
    Mesh3& mesh_;
    int axis_;
    int u_;  ///< with `v_`, the axes within the face; u x v is the outward normal
    int v_;
    int level_;
    Vec3 normal_ = {};
    SliceRing<NodeVertices, LAYER_SLICES> vertices_;
};

class Caps {
public:
    Caps(Sweep& sweep, Mesh3& mesh)
        : sweep_(sweep),
          mesh_(mesh),
          sides_{{sweep, mesh, 0, false},
                 {sweep, mesh, 0, true},
                 {sweep, mesh, 1, false},
                 {sweep, mesh, 1, true}} {}

    /// Follows the cubes of layer z.
    void cap_layer(int z) {
        const auto [nx, ny, nz] = sweep_.size();
        if (z == 0) cap_end(false);
        if (z == nz - 2) cap_end(true);
        for (int x = 0; x + 1 < nx; ++x) {
            for (Cap& side : std::span(sides_).last(2)) side.mcubes_cap_square({x, 0, z});
        }
        for (int y = 0; y + 1 < ny; ++y) {
            for (Cap& side : std::span(sides_).first(2)) side.mcubes_cap_square({0, y, z});
        }
        for (Cap& side : sides_) side.forget_slice(z);
    }

private:
    void cap_end(bool at_max) {
        Cap end(sweep_, mesh_, 2, at_max);
        for (int y = 0; y + 1 < sweep_.size()[1]; ++y) {
            for (int x = 0; x + 1 < sweep_.size()[0]; ++x) end.mcubes_cap_square({x, y, 0});
        }
    }

    Sweep& sweep_;
    Mesh3& mesh_;
    Cap sides_[4];  ///< low x, high x, low y, high y
};

int sweep_layers(Sweep& sweep, Caps* caps, MCubesSliceFn slice, void* data, double* progress,
                 const int* abort) {
    const int ny = sweep.size()[1], nz = sweep.size()[2];
    int num_fetched = 0;
    for (int z = 0; z + 1 < nz; ++z) {
        for (const int needed = std::max(VALUE_SLICES, std::min(z + 3, nz)); num_fetched < needed;
             ++num_fetched) {
            if (const int status = slice(num_fetched, sweep.values(num_fetched), data)) {
                return status;
            }
        }
        if (z == 0) sweep.classify(0);
        sweep.classify(z + 1);
        for (int y = 0; y + 1 < ny; ++y) {
            if (aborted(abort)) return MCUBES_ABORTED;
            sweep.march_row(y, z);
        }
        if (caps) caps->cap_layer(z);
        if (progress) store_shared(*progress, (z + 1.0) / nz);
    }
    return MCUBES_OK;
}

/// Generous, since room that is never written costs nothing, while growing may copy.
bool allocate(Mesh3& mesh, const int* size) {
    const auto room =
        static_cast<int>(std::min(grid_node_count(3, size) / 8, MAX_INITIAL_CAPACITY));
    if (Mesh_Alloc(&mesh, room, room, room) != API_OK ||
        PointList_EnsureFields(3, &mesh, MAIN_FIELDS, {.gradient = FIELD_WANTED}) != API_OK) {
        return false;
    }
    request_huge_pages(mesh.Location, sizeof(Vec3) * mesh.Capacity);
    request_huge_pages(mesh.Gradient, sizeof(Vec3) * mesh.Capacity);
    request_huge_pages(mesh.Tri, sizeof(int[3]) * mesh.MaxTri);
    request_huge_pages(mesh.Quad, sizeof(int[4]) * mesh.MaxQuad);
    return true;
}

bool shrink_to_fit(Mesh3& mesh) {
    return PointList3_Resize(&mesh, mesh.Length) == API_OK &&
           FaceList_Resize(&mesh, mesh.NumTri, mesh.NumQuad) == API_OK;
}

void move_to_world(Mesh3& mesh, const double* min, const double* spacing) {
    for (int vertex = 0; vertex < mesh.Length; ++vertex) {
        double* const point = location(mesh, vertex);
        for (int axis = 0; axis < 3; ++axis) point[axis] = spacing[axis] * point[axis] + min[axis];
    }
}

}  // namespace

int mcubes_extract(const int* size, double threshold, MCubesSliceFn slice, void* data,
                   const double* min, const double* spacing, bool cap, int steps, double* progress,
                   const int* abort, MCubesMesh* mesh) {
    mcubes_init_mesh(mesh);
    if (*std::min_element(size, size + 3) < MIN_NODES_PER_AXIS) return MCUBES_FAILED;

    int status = MCUBES_FAILED;
    catch_no_memory([&] {
        if (!allocate(*mesh, size)) return STATUS_NO_MEMORY;
        Sweep sweep(size, threshold, spacing, steps, *mesh);
        Caps caps(sweep, *mesh);
        status = sweep_layers(sweep, cap ? &caps : nullptr, slice, data, progress, abort);
        return STATUS_OK;
    });
    move_to_world(*mesh, min, spacing);
    return shrink_to_fit(*mesh) ? status : MCUBES_FAILED;
}

int mcubes_split_quads(MCubesMesh* mesh) {
    const int64_t total = mesh->NumTri + int64_t{2} * mesh->NumQuad;
    if (total > INT_MAX ||
        FaceList_Resize(mesh, static_cast<int>(total), mesh->MaxQuad) != API_OK) {
        return MCUBES_FAILED;
    }
    request_huge_pages(mesh->Tri, sizeof(int[3]) * total);
    for (size_t n = 0; n < static_cast<size_t>(mesh->NumQuad); ++n) {
        const int* const quad = mesh->Quad + 4 * n;
        const int a = quad[0], b = quad[1], c = quad[2], d = quad[3];
        const bool along_ac = distance_sq(*mesh, b, d) >= distance_sq(*mesh, a, c);
        append_face(*mesh, std::array{a, b, along_ac ? c : d});
        append_face(*mesh, std::array{along_ac ? a : b, c, d});
    }
    FaceList_Resize(mesh, mesh->MaxTri, 0);
    return MCUBES_OK;
}

}  // namespace korvane
