#pragma once

#include <compare>
#include <cstddef>
#include <list>
#include <map>
#include <span>
#include <vector>

namespace korvane {

/// The greater a face's priority, the sooner it is tried.
struct FacePriority {
    bool on_box;
    double key;  ///< never NaN

    auto operator<=>(const FacePriority&) const = default;
};

/// The faces of a mesh in one sequence of ascending priority, with a cursor that works from the
/// back to the front. Faces behind the cursor have been passed over.
///
/// A face that has changed goes back in by the rule of an insertion sort, walking from the cursor.
/// To make that walk short, the sequence is a search tree followed by a list: the list starts at
/// the cursor, or before it for as long as faces are out of order there.
class FaceQueue {
public:
    struct Item {
        size_t face;
        FacePriority priority;
    };

    /// Takes the faces 0 to n - 1, at least one, in any order. The cursor starts on the last.
    explicit FaceQueue(std::vector<Item> items);

    size_t cursor() const { return cursor_->face; }
    bool cursor_is_first() const { return sorted_.empty() && cursor_ == tail_.begin(); }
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
    using Sorted = std::multimap<FacePriority, size_t>;
    using Tail = std::list<Item>;

    struct Place {
        bool in_tail;
        Sorted::iterator sorted;
        Tail::iterator tail;
    };

    void take_out(size_t face, bool prefer_backward);
    void insert(const Item& item);
    Tail::iterator insert_in_tail(Tail::iterator before, const Item& item);
    void insert_sorted(Sorted::iterator before, const Item& item);
    void shorten_tail();

    Sorted sorted_;
    Tail tail_;
    Tail::iterator cursor_;  ///< the tail's end only while the queue is empty
    std::vector<Place> places_;
};

}  // namespace korvane
