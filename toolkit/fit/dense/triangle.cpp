/*
 * Lays out packed triangles row after row in blocks that several can share, each taking the
 * block's next entries. Growing or moving builds a second triangle, copies the kept rows and only
 * then replaces the old one, so a failed allocation leaves the old one intact.
 */
#include "toolkit/fit/dense/triangle.h"

#include <algorithm>

namespace korvane {

template <class Entry>
std::shared_ptr<PackedBlock<Entry>> PackedBlock<Entry>::make(size_t entries) {
    auto block = std::make_shared<PackedBlock>();
    block->data_ = make_tracked_array<Entry>(entries);
    block->entries_ = entries;
    request_huge_pages(block->data_.get(), block->bytes());
    return block;
}

template <class Entry>
PackedTriangle<Entry>::PackedTriangle(int order, std::shared_ptr<Block> block)
    : block_(std::move(block)), rows_(order) {
    Entry* const first = block_->take(entries(order));
    // Row 3 starts at entry 6, after rows of 1, 2 and 3 entries.
    for (int i = 0; i < order; ++i) rows_[i] = first + entries(i);
}

template <class Entry>
void PackedTriangle<Entry>::reserve(int order, int kept) {
    if (order <= capacity()) return;
    PackedTriangle larger(order, Block::make(entries(order)));
    if (kept > 0) std::copy_n(rows_[0], entries(kept), larger.rows_[0]);
    *this = std::move(larger);
}

template <class Entry>
void PackedTriangle<Entry>::move_to(int order, std::shared_ptr<Block> block) {
    PackedTriangle moved(order, std::move(block));
    if (order > 0) std::copy_n(rows_[0], entries(order), moved.rows_[0]);
    *this = std::move(moved);
}

template <class Entry>
size_t PackedTriangle<Entry>::release() {
    const PackedTriangle old = std::exchange(*this, {});
    // `old` still holds its block here, so a count of 1 means that its end frees the block.
    return old.rows_.size() * sizeof(Entry*) +
           (old.block_.use_count() == 1 ? old.block_->bytes() : 0);
}

template class PackedBlock<double>;
template class PackedBlock<float>;
template class PackedTriangle<double>;
template class PackedTriangle<float>;

}  // namespace korvane
