#pragma once

#include <cstddef>
#include <memory>
#include <vector>

namespace korvane::plexwind {

/// Hands out records at fixed addresses without a heap call for each. Their memory goes back to the
/// heap only with the pool.
template <class Record>
class Pool {
public:
    /// A value-initialised record. Throws `std::bad_alloc`.
    Record* take() {
        if (free_.empty()) add_chunk();
        Record* const record = free_.back();
        free_.pop_back();
        return record;
    }

    /// Never allocates.
    void give_back(Record* record) {
        *record = Record{};
        free_.push_back(record);
    }

    size_t in_use() const { return chunks_.size() * CHUNK_SIZE - free_.size(); }

private:
    static constexpr size_t CHUNK_SIZE = 1024;

    void add_chunk() {
        const size_t total = (chunks_.size() + 1) * CHUNK_SIZE;
        if (free_.capacity() < total) free_.reserve(2 * total);
        chunks_.push_back(std::make_unique<Record[]>(CHUNK_SIZE));
        for (size_t i = CHUNK_SIZE; i-- > 0;) free_.push_back(&chunks_.back()[i]);
    }

    std::vector<std::unique_ptr<Record[]>> chunks_;
    std::vector<Record*> free_;
};

}  // namespace korvane::plexwind
