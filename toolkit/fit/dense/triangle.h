#pragma once

// Storage for packed lower triangles. A fit may store gigabytes of them, and having the system map
// that much memory in small pages takes longer than factoring does. So triangles can share large
// blocks, for which huge pages are requested.

#include <utility>

#include "toolkit/core/memory.h"
#include "toolkit/core/vectors.h"

namespace korvane {

/// Uninitialised tracked memory, which lives as long as any triangle in it.
class TriangleBlock {
public:
    /// Throws `std::bad_alloc`.
    static std::shared_ptr<TriangleBlock> make(size_t entries);

    /// The next `entries`, which must be left.
    double* take(size_t entries) {
        ++triangles_;
        return data_.get() + std::exchange(taken_, taken_ + entries);
    }
    size_t bytes() const { return entries_ * sizeof(double); }
    /// How many triangles have been laid out in it, some of which may have left since.
    int triangles() const { return triangles_; }

private:
    TrackedArray<double> data_;
    size_t entries_ = 0;
    size_t taken_ = 0;
    int triangles_ = 0;
};

/// Row i has i + 1 entries. Whatever allocates may throw `std::bad_alloc`.
class Triangle {
public:
    static size_t entries(size_t order) { return order * (order + 1) / 2; }

    Triangle() = default;
    /// In the next entries of `block`.
    Triangle(int order, std::shared_ptr<TriangleBlock> block);
    Triangle(Triangle&&) = default;
    Triangle& operator=(Triangle&&) = default;

    /// How many rows there is room for.
    int capacity() const { return static_cast<int>(rows_.size()); }
    Rows rows() const { return rows_.data(); }

    /// If the room is less than `order`, moves to a block of its own with the first `kept` rows.
    void reserve(int order, int kept);
    /// Moves to the next entries of `block` with its first `order` rows, and room for no more.
    void move_to(int order, std::shared_ptr<TriangleBlock> block);

    /// The block that it lies in; null while it has no room.
    const std::shared_ptr<TriangleBlock>& block() const { return block_; }

    /// Returns the bytes that this frees: the block's count only if no other triangle is in it.
    size_t release();

private:
    std::shared_ptr<TriangleBlock> block_;
    TrackedVector<double*> rows_;
};

}  // namespace korvane
