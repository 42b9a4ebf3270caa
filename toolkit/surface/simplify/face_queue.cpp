/*
 * Holds the faces in two parts: a four-way heap for the sorted front, and a linked list around the
 * cursor. `slots_` tells which part has a face, and each move between them updates it, so a face
 * is found without a search. Stepping back past the list's start pulls the heap's greatest entry
 * into the list, while an insertion that outranks the cursor lets leading list entries flow back
 * into the heap. Stamps keep equal priorities in sequence within the heap.
 */
#include "toolkit/surface/simplify/face_queue.h"

#include <algorithm>
#include <iterator>

#include "toolkit/core/memory.h"
#include "toolkit/core/sort.h"

namespace korvane {
namespace {

/// More than two children make the heap shallower, and lie side by side in memory.
constexpr size_t ARITY = 4;

constexpr auto Simplify_CompareEdges = [](const FaceQueue::Item& a, const FaceQueue::Item& b,
                                          std::nullptr_t) {
    return (a.priority > b.priority) - (a.priority < b.priority);
};

}  // namespace

FaceQueue::FaceQueue(std::vector<Item> items) : cursor_(tail_.end()) {
    reserve_in_huge_pages(slots_, items.size());
    slots_.resize(items.size());
    reserve_in_huge_pages(tail_places_, items.size());
    tail_places_.resize(items.size());
    sort_with_context(items.data(), std::ssize(items), Simplify_CompareEdges, nullptr);
    reserve_in_huge_pages(heap_, items.size());
    // The greatest goes in first with stamp -1, the next with -2, and so on. Each new entry thus
    // ranks below all before it and settles without moving, and equal priorities keep their sorted
    // order.
    for (auto item = items.rbegin(); item != items.rend(); ++item) push({*item, -++num_stamps_});
    step_back();
}

void FaceQueue::step_back() {
    if (cursor_ == tail_.begin()) {
        const Item last = heap_.front();
        insert_in_tail(cursor_, last);
        erase_slot(0);
    }
    --cursor_;
}

void FaceQueue::remove(size_t face) { take_out(face, true); }

void FaceQueue::reinsert(std::span<const Item> changed) {
    for (const Item& item : changed) prefetch_family(slots_[item.face]);
    // All changed faces leave before any goes back, so that the walk in `insert` meets none with
    // an outdated priority.
    for (const Item& item : changed) take_out(item.face, false);
    for (const Item& item : changed) insert(item);
}

std::vector<size_t> FaceQueue::faces() const {
    std::vector<Entry> sorted = heap_;
    std::sort(sorted.begin(), sorted.end());
    std::vector<size_t> faces;
    faces.reserve(sorted.size() + tail_.size());
    for (const Item& item : sorted) faces.push_back(item.face);
    for (const Item& item : tail_) faces.push_back(item.face);
    return faces;
}

void FaceQueue::take_out(size_t face, bool prefer_backward) {
    if (slots_[face] != IN_TAIL) return erase_slot(slots_[face]);
    // The cursor has to leave the node before it is erased. If the face is the only one left, the
    // cursor becomes the list's end, and the next `insert` sets it anew.
    if (tail_places_[face] == cursor_) {
        const bool is_last = std::next(cursor_) == tail_.end();
        if (!cursor_is_first() && (prefer_backward || is_last)) {
            step_back();
        } else {
            ++cursor_;
        }
    }
    tail_.erase(tail_places_[face]);
}

void FaceQueue::insert(const Item& item) {
    if (tail_.empty()) {
        cursor_ = insert_in_tail(tail_.end(), item);
    } else if (item.priority > cursor_->priority) {
        cursor_ = insert_in_tail(std::next(cursor_), item);
        shorten_tail();
    } else {
        // Equal priorities are walked past as well: with 3 and 5 before a cursor at 6, a new 5
        // lands between the 3 and the old 5.
        auto before = cursor_;
        while (before != tail_.begin() && !(std::prev(before)->priority < item.priority)) --before;
        if (before == tail_.begin()) {
            push({item, -++num_stamps_});  // before its equals
        } else {
            insert_in_tail(before, item);
        }
    }
}

FaceQueue::Tail::iterator FaceQueue::insert_in_tail(Tail::iterator before, const Item& item) {
    tail_places_[item.face] = tail_.insert(before, item);
    slots_[item.face] = IN_TAIL;
    return tail_places_[item.face];
}

/// Hands the heap those faces before the cursor that continue its order.
void FaceQueue::shorten_tail() {
    // With 5 on top of the heap and 5, 7, 6 before the cursor, the 5 and the 7 move over, and the
    // 6 stays because it is below the new top.
    while (tail_.begin() != cursor_ &&
           (heap_.empty() || heap_.front().priority <= tail_.front().priority)) {
        push({tail_.front(), ++num_stamps_});  // after its equals
        tail_.pop_front();
    }
}

// The heap has its greatest entry first.

bool FaceQueue::Entry::operator<(const Entry& other) const {
    return priority == other.priority ? stamp < other.stamp : priority < other.priority;
}

void FaceQueue::push(const Entry& entry) {
    heap_.push_back(entry);
    settle(entry, heap_.size() - 1);
}

// A large heap has only its top in cache, so entries are asked for before they are compared.

void FaceQueue::prefetch_children(size_t slot) const {
    if (ARITY * slot + ARITY >= heap_.size()) return;
    prefetch(&heap_[ARITY * slot + 1]);
    prefetch(&heap_[ARITY * slot + ARITY]);
}

void FaceQueue::prefetch_family(size_t slot) const {
    if (slot == IN_TAIL) return;
    prefetch(&heap_[slot]);
    prefetch(&heap_[slot / ARITY]);
    prefetch_children(slot);
}

void FaceQueue::erase_slot(size_t slot) {
    const Entry last = heap_.back();
    heap_.pop_back();
    if (slot < heap_.size()) settle(last, slot);
}

/// Puts `entry` into the vacant `slot`, or as far above or below it as the order demands.
void FaceQueue::settle(const Entry& entry, size_t slot) {
    const auto fill_slot = [&](const Entry& filler) {
        heap_[slot] = filler;
        slots_[filler.face] = slot;
    };
    // The vacancy moves and the entry is written once, at the end. After a climb the second loop
    // stops at once, since the children of the vacancy are then the old parent and entries no
    // greater than it.
    while (slot > 0 && heap_[(slot - 1) / ARITY] < entry) {
        fill_slot(heap_[(slot - 1) / ARITY]);
        slot = (slot - 1) / ARITY;
    }
    while (ARITY * slot + 1 < heap_.size()) {
        for (size_t child = 1; child <= ARITY; ++child) prefetch_children(ARITY * slot + child);
        const Entry* const children = &heap_[ARITY * slot + 1];
        // In a heap of 11 entries, slot 2 has only the children 9 and 10.
        const size_t num_children = std::min(ARITY, heap_.size() - (ARITY * slot + 1));
        const Entry* const greatest = std::max_element(children, children + num_children);
        if (*greatest < entry) break;
        fill_slot(*greatest);
        slot = greatest - heap_.data();
    }
    fill_slot(entry);
}

}  // namespace korvane
