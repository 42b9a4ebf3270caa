#pragma once

// Storage for packed lower triangles. A fit may store gigabytes of them, and having the system map
// that much memory in small pages takes longer than factoring does. So triangles can share large
// blocks, for which huge pages are requested. A triangle holds doubles, or floats where it is kept
// only to be solved with (`CompactTriangle`), which halves its memory.

#include <utility>

#include "toolkit/core/memory.h"
#include "toolkit/core/vectors.h"

namespace korvane {

/// Uninitialised tracked memory, which lives as long as any triangle in it.
template <class Entry>
class PackedBlock {
public:
    /// Throws `std::bad_alloc`.
    static std::shared_ptr<PackedBlock> make(size_t entries);

    /// The next `entries`, which must be left.
    Entry* take(size_t entries) {
        ++triangles_;
        return data_.get() + std::exchange(taken_, taken_ + entries);
    }
    size_t bytes() const { return entries_ * sizeof(Entry); }
    /// How many triangles have been laid out in it, some of which may have left since.
    int triangles() const { return triangles_; }

private:
    TrackedArray<Entry> data_;
    size_t entries_ = 0;
    size_t taken_ = 0;
    int triangles_ = 0;
};

/// Row i has i + 1 entries. Whatever allocates may throw `std::bad_alloc`.
template <class Entry>
class PackedTriangle {
public:
    using Block = PackedBlock<Entry>;

    static size_t entries(size_t order) { return order * (order + 1) / 2; }

    PackedTriangle() = default;
    /// In the next entries of `block`.
    PackedTriangle(int order, std::shared_ptr<Block> block);
    PackedTriangle(PackedTriangle&&) = default;
    PackedTriangle& operator=(PackedTriangle&&) = default;

    /// How many rows there is room for.
    int capacity() const { return static_cast<int>(rows_.size()); }
    Entry* const* rows() const { return rows_.data(); }

    /// If the room is less than `order`, moves to a block of its own with the first `kept` rows.
    void reserve(int order, int kept);
    /// Moves to the next entries of `block` with its first `order` rows, and room for no more.
    void move_to(int order, std::shared_ptr<Block> block);
    /// Takes the first `order` rows of `source`, rounded to its own entries, with room for `room`
    /// rows in all, in the next entries of `block`, or of a block of its own where that is null.
    template <class Source>
    void copy_from(const PackedTriangle<Source>& source, int order, int room,
                   std::shared_ptr<Block> block);

    /// The block that it lies in; null while it has no room.
    const std::shared_ptr<Block>& block() const { return block_; }

    /// Returns the bytes that this frees: the block's count only if no other triangle is in it.
    size_t release();

private:
    std::shared_ptr<Block> block_;
    TrackedVector<Entry*> rows_;
};

using TriangleBlock = PackedBlock<double>;
using Triangle = PackedTriangle<double>;
using CompactBlock = PackedBlock<float>;
using CompactTriangle = PackedTriangle<float>;

template <class Entry>
template <class Source>
void PackedTriangle<Entry>::copy_from(const PackedTriangle<Source>& source, int order, int room,
                                      std::shared_ptr<Block> block) {
    if (!block) block = Block::make(entries(room));
    PackedTriangle copy(room, std::move(block));
    if (order > 0) {
        const Source* from = source.rows()[0];
        Entry* to = copy.rows_[0];
        for (size_t k = 0; k < entries(order); ++k) to[k] = static_cast<Entry>(from[k]);
    }
    *this = std::move(copy);
}

}  // namespace korvane
