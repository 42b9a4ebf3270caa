/*
 * Makes triangle meshes of the unit sphere by dividing the faces of an icosahedron into smaller
 * triangles and pushing their corners out to the sphere. A map from corner weights to vertex
 * indices lets neighbouring faces share the vertices on their common edge. The finished meshes are
 * kept for the life of the program and handed out by reference.
 */
#include "lib/geometry/sphere.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <numbers>

namespace tovel {
namespace {

constexpr int RING_SIZE = 5;
constexpr int N_CORNERS = 2 * RING_SIZE + 2;
constexpr int NORTH = 0;
constexpr int SOUTH = N_CORNERS - 1;

using Face = std::array<int, 3>;

Vector3d icosahedron_corner(int index) {
    if (index == NORTH) return {0, 0, 1};
    if (index == SOUTH) return {0, 0, -1};
    const bool is_lower = index > RING_SIZE;
    const double steps = (index - 1) % RING_SIZE + (is_lower ? 0.5 : 0.0);
    const double azimuth = 2 * std::numbers::pi * steps / RING_SIZE;
    // Height 1 at radius 2 is the proportion that gives a regular icosahedron. The lower ring is
    // turned by half a step, 36 degrees, so its corners lie between the upper ones.
    return normalised(Vector3d{2 * std::cos(azimuth), 2 * std::sin(azimuth), is_lower ? -1. : 1.});
}

std::vector<Face> icosahedron_faces() {
    const auto upper = [](int i) { return 1 + i % RING_SIZE; };
    const auto lower = [](int i) { return 1 + RING_SIZE + i % RING_SIZE; };
    std::vector<Face> faces;
    faces.reserve(4 * RING_SIZE);
    for (int i = 0; i < RING_SIZE; ++i) faces.push_back({NORTH, upper(i), upper(i + 1)});
    for (int i = 0; i < RING_SIZE; ++i) {
        // All faces run anticlockwise when seen from outside, which is why the southern one names
        // its lower corners in reverse.
        faces.push_back({upper(i), lower(i), upper(i + 1)});
        faces.push_back({upper(i + 1), lower(i), lower(i + 1)});
        faces.push_back({SOUTH, lower(i + 1), lower(i)});
    }
    return faces;
}

class SphereBuilder {
public:
    explicit SphereBuilder(int frequency) : frequency_(frequency) {}

    SphereMesh build() {
        // The corners go first and so get indices 0 to 11. Naming one corner three times works
        // because the weights are added: the two zeros leave the full weight in place.
        for (int corner = 0; corner < N_CORNERS; ++corner) vertex({corner, corner, corner}, 0, 0);
        for (const Face& face : icosahedron_faces()) subdivide(face);
        return mesh_;
    }

private:
    /// A vertex is named by its whole-number weights on the twelve corners, which neighbouring
    /// faces agree on exactly.
    using Weights = std::array<int, N_CORNERS>;

    /// The vertex `i` steps from the face's first corner towards its second and `j` towards its
    /// third.
    uint16_t vertex(const Face& face, int i, int j) {
        // The weights sum to the frequency. At frequency 2, the middle of an edge has weight 1 on
        // both its ends, whichever face asks.
        Weights weights{};
        weights[face[0]] += frequency_ - i - j;
        weights[face[1]] += i;
        weights[face[2]] += j;
        // The size before the push is the index that a new vertex will get.
        const auto [entry, is_new] = index_of_.try_emplace(weights, mesh_.vertices.size());
        if (is_new) {
            Vector3d sum{};
            for (int k = 0; k < N_CORNERS; ++k) sum += icosahedron_corner(k) * weights[k];
            mesh_.vertices.push_back(vector_cast<float>(normalised(sum)));
        }
        return entry->second;
    }

    void subdivide(const Face& face) {
        const auto at = [&](int i, int j) { return vertex(face, i, j); };
        for (int i = 0; i < frequency_; ++i) {
            for (int j = 0; i + j < frequency_; ++j) {
                mesh_.triangles.push_back({at(i, j), at(i + 1, j), at(i, j + 1)});
                // The last triangle of a row has no inverted neighbour. Frequency 2 gives 3
                // upright triangles and 1 inverted, 4 to a face.
                if (i + j + 1 == frequency_) continue;
                mesh_.triangles.push_back({at(i + 1, j), at(i + 1, j + 1), at(i, j + 1)});
            }
        }
    }

    int frequency_;
    SphereMesh mesh_;
    std::map<Weights, uint16_t> index_of_;
};

}  // namespace

const SphereMesh& unit_sphere(int frequency) {
    // The first call builds every mesh; later calls only look one up, with the frequency limited
    // to the valid range.
    static const std::array<SphereMesh, MAX_SPHERE_FREQUENCY> spheres = {
        SphereBuilder(1).build(), SphereBuilder(2).build(), SphereBuilder(3).build()};
    return spheres[std::clamp(frequency, 1, MAX_SPHERE_FREQUENCY) - 1];
}

}  // namespace tovel
