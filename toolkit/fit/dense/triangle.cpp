#include "toolkit/fit/dense/triangle.h"

#include <algorithm>

namespace korvane {

std::shared_ptr<TriangleBlock> TriangleBlock::make(size_t entries) {
    auto block = std::make_shared<TriangleBlock>();
    block->data_ = make_tracked_array<double>(entries);
    block->entries_ = entries;
    request_huge_pages(block->data_.get(), block->bytes());
    return block;
}

Triangle::Triangle(int order, std::shared_ptr<TriangleBlock> block)
    : block_(std::move(block)), rows_(order) {
    double* const first = block_->take(entries(order));
    for (int i = 0; i < order; ++i) rows_[i] = first + entries(i);
}

void Triangle::reserve(int order, int kept) {
    if (order <= capacity()) return;
    Triangle larger(order, TriangleBlock::make(entries(order)));
    if (kept > 0) std::copy_n(rows_[0], entries(kept), larger.rows_[0]);
    *this = std::move(larger);
}

void Triangle::move_to(int order, std::shared_ptr<TriangleBlock> block) {
    Triangle moved(order, std::move(block));
    if (order > 0) std::copy_n(rows_[0], entries(order), moved.rows_[0]);
    *this = std::move(moved);
}

size_t Triangle::release() {
    const Triangle old = std::exchange(*this, {});
    return old.rows_.size() * sizeof(double*) +
           (old.block_.use_count() == 1 ? old.block_->bytes() : 0);
}

}  // namespace korvane
