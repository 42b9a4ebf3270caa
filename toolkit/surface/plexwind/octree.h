#pragma once

// A sparse store of records under three integer indices. The root covers a cube of 2^depth indices
// a side; it grows toward an index outside the cube and shrinks while it has only one child, so a
// look-up costs one step per bit of the extent that is in use. Leaves hang from panels of level 1,
// and no panel but the root is ever empty.

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>

#include "toolkit/surface/plexwind/pool.h"

namespace korvane::plexwind {

using Index3 = std::array<int, 3>;

struct Octree_panel {
    Octree_panel* parent;
    /// Panels one level down, or leaves. Bits 0, 1 and 2 of a slot select the upper x, y, z half.
    std::array<void*, 8> children;

    int num_children() const { return 8 - std::ranges::count(children, nullptr); }
};

/// A tree is created at most this deep, and grows to one level less.
inline constexpr int OCTREE_MAX_DEPTH = 23;

template <class Leaf>
struct Octree {
    Pool<Leaf> leaves;
    Pool<Octree_panel> panels;
    Octree_panel* root = panels.take();
    int depth = 1;                       ///< the root's level
    std::array<int64_t, 3> offset = {};  ///< added to an index to give its place in the cube
};

/// An empty tree over the indices 0 to 2^depth - 1; none for a depth below 1.
template <class Leaf>
std::optional<Octree<Leaf>> Octree_create(int depth) {
    if (depth < 1) return std::nullopt;
    Octree<Leaf> tree;
    tree.depth = std::min(depth, OCTREE_MAX_DEPTH);
    return tree;
}

namespace octree_detail {

using Place = std::array<int64_t, 3>;

template <class Leaf>
Place place_of(const Octree<Leaf>& tree, const Index3& index) {
    return {index[0] + tree.offset[0], index[1] + tree.offset[1], index[2] + tree.offset[2]};
}

inline bool in_cube(const Place& place, int depth) {
    return (place[0] | place[1] | place[2]) >> depth == 0;
}

/// The slot that leads to `place` from a panel of this level.
inline int Octree_child_index(const Place& place, int level) {
    const auto bit = [&](int axis) { return static_cast<int>(place[axis] >> (level - 1)) & 1; };
    return bit(0) | bit(1) << 1 | bit(2) << 2;
}

/// The panel of level 1 over `place`, or null.
template <class Leaf>
Octree_panel* Octree_find_parent(const Octree<Leaf>& tree, const Place& place) {
    if (!in_cube(place, tree.depth)) return nullptr;
    Octree_panel* panel = tree.root;
    for (int level = tree.depth; level > 1 && panel; --level) {
        panel = static_cast<Octree_panel*>(panel->children[Octree_child_index(place, level)]);
    }
    return panel;
}

/// Doubles the cube, with the old one at `slot` of the new.
template <class Leaf>
void Octree_grow_root(Octree<Leaf>& tree, int slot) {
    if (tree.root->num_children() > 0) {
        Octree_panel* const root = tree.panels.take();
        root->children[slot] = tree.root;
        tree.root->parent = root;
        tree.root = root;
    }
    for (int axis = 0; axis < 3; ++axis) {
        tree.offset[axis] += static_cast<int64_t>((slot >> axis) & 1) << tree.depth;
    }
    ++tree.depth;
}

/// Fails when the tree may grow no further.
template <class Leaf>
bool Octree_ensure_contains(Octree<Leaf>& tree, const Index3& index) {
    while (true) {
        const Place place = place_of(tree, index);
        if (in_cube(place, tree.depth)) return true;
        if (tree.depth >= OCTREE_MAX_DEPTH - 1) return false;
        Octree_grow_root(tree, (place[0] < 0) | (place[1] < 0) << 1 | (place[2] < 0) << 2);
    }
}

/// Makes the root's only child the root, for as long as there is such a panel.
template <class Leaf>
void Octree_shrink_root(Octree<Leaf>& tree) {
    while (tree.depth > 1 && tree.root->num_children() == 1) {
        int slot = 0;
        while (!tree.root->children[slot]) ++slot;
        auto* const child = static_cast<Octree_panel*>(tree.root->children[slot]);
        tree.panels.give_back(tree.root);
        tree.root = child;
        child->parent = nullptr;
        --tree.depth;
        for (int axis = 0; axis < 3; ++axis) {
            tree.offset[axis] -= static_cast<int64_t>((slot >> axis) & 1) << tree.depth;
        }
    }
}

}  // namespace octree_detail

/// The leaf at `index`, or null.
template <class Leaf>
Leaf* Octree_find(const Octree<Leaf>& tree, const Index3& index) {
    using namespace octree_detail;
    const Place place = place_of(tree, index);
    const Octree_panel* const panel = Octree_find_parent(tree, place);
    return panel ? static_cast<Leaf*>(panel->children[Octree_child_index(place, 1)]) : nullptr;
}

/// The leaf at `index`, value-initialised if it is new; null if the tree cannot reach so far. Its
/// address holds until it is deleted. Throws `std::bad_alloc`.
template <class Leaf>
Leaf* Octree_insert(Octree<Leaf>& tree, const Index3& index) {
    using namespace octree_detail;
    if (!Octree_ensure_contains(tree, index)) return nullptr;
    const Place place = place_of(tree, index);

    Octree_panel* panel = tree.root;
    for (int level = tree.depth; level > 1; --level) {
        void*& slot = panel->children[Octree_child_index(place, level)];
        if (!slot) slot = tree.panels.take();
        auto* const child = static_cast<Octree_panel*>(slot);
        child->parent = panel;
        panel = child;
    }
    void*& leaf = panel->children[Octree_child_index(place, 1)];
    if (!leaf) leaf = tree.leaves.take();
    return static_cast<Leaf*>(leaf);
}

/// Whether there was a leaf at `index`.
template <class Leaf>
bool Octree_delete_leaf(Octree<Leaf>& tree, const Index3& index) {
    using namespace octree_detail;
    const Place place = place_of(tree, index);
    Octree_panel* panel = Octree_find_parent(tree, place);
    if (!panel) return false;
    void*& leaf = panel->children[Octree_child_index(place, 1)];
    if (!leaf) return false;
    tree.leaves.give_back(static_cast<Leaf*>(leaf));
    leaf = nullptr;

    for (int level = 2; panel->parent && panel->num_children() == 0; ++level) {
        Octree_panel* const parent = panel->parent;
        parent->children[Octree_child_index(place, level)] = nullptr;
        tree.panels.give_back(panel);
        panel = parent;
    }
    Octree_shrink_root(tree);
    return true;
}

}  // namespace korvane::plexwind
