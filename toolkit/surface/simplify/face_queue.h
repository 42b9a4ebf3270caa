#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <list>
#include <span>
#include <vector>

namespace korvane {

/// The greater a face's priority, the sooner it is tried.
struct FacePriority {
    bool on_box;
    double key;  ///< never NaN

    auto operator<=>(const FacePriority&) const = default;  // NOLINT(modernize-use-nullptr)
};

/// The faces of a mesh in one sequence of ascending priority, with a cursor that works from the
/// back to the front. Faces behind the cursor have been passed over.
///
/// A face that has changed goes back in where an insertion sort would put it, walking from the
/// cursor. To keep that walk short, only the sequence's tail is a list: from the cursor on, and
/// before it for as long as faces are out of order. The sorted part before that is only ever read
/// at its end, so it is a heap.
class FaceQueue {
public:
    struct Item {
        size_t face;
        FacePriority priority;
    };

    /// Takes the faces 0 to n - 1, at least one, in any order. The cursor starts on the last.
    explicit FaceQueue(std::vector<Item> items);

    size_t cursor() const { return cursor_->face; }
    bool cursor_is_first() const { return heap_.empty() && cursor_ == tail_.begin(); }
    /// The cursor must not be first.
    void step_back();

    /// Takes out a face that is gone. The cursor moves from it to the face before, else after.
    void remove(size_t face);

    /// Moves faces to the places for their new priorities. The cursor moves from any of them to the
    /// face after, else before; one that outranks the cursor follows it and becomes the cursor.
    void reinsert(std::span<const Item> changed);

    /// From front to back.
    std::vector<size_t> faces() const;

private:
    using Tail = std::list<Item>;

    struct Entry : Item {
        int64_t stamp;  ///< orders equal priorities

        bool operator<(const Entry& other) const;
    };

    static constexpr size_t IN_TAIL = SIZE_MAX;

    void take_out(size_t face, bool prefer_backward);
    void insert(const Item& item);
    Tail::iterator insert_in_tail(Tail::iterator before, const Item& item);
    void shorten_tail();

    void push(const Entry& entry);
    void erase_slot(size_t slot);
    void settle(const Entry& entry, size_t slot);
    void prefetch_children(size_t slot) const;
    void prefetch_family(size_t slot) const;

    std::vector<Entry> heap_;
    int64_t num_stamps_ = 0;
    Tail tail_;
    Tail::iterator cursor_;                    ///< the tail's end only while the queue is empty
    std::vector<size_t> slots_;                ///< per face: its place in the heap, or `IN_TAIL`
    std::vector<Tail::iterator> tail_places_;  ///< per face that is in the tail
};

}  // namespace korvane
