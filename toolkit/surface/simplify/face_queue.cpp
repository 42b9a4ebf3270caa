#include "toolkit/surface/simplify/face_queue.h"

#include <iterator>

#include "toolkit/core/sort.h"

namespace korvane {
namespace {

int Simplify_CompareEdges(const FaceQueue::Item& a, const FaceQueue::Item& b, std::nullptr_t) {
    return (a.priority > b.priority) - (a.priority < b.priority);
}

}  // namespace

FaceQueue::FaceQueue(std::vector<Item> items) : cursor_(tail_.end()), places_(items.size()) {
    sort_with_context(items.data(), std::ssize(items), Simplify_CompareEdges, nullptr);
    for (const Item& item : items) insert_sorted(sorted_.end(), item);
    step_back();
}

void FaceQueue::step_back() {
    if (cursor_ == tail_.begin()) {
        const auto last = std::prev(sorted_.end());
        insert_in_tail(cursor_, {last->second, last->first});
        sorted_.erase(last);
    }
    --cursor_;
}

void FaceQueue::remove(size_t face) { take_out(face, true); }

void FaceQueue::reinsert(std::span<const Item> changed) {
    for (const Item& item : changed) take_out(item.face, false);
    for (const Item& item : changed) insert(item);
}

std::vector<size_t> FaceQueue::faces() const {
    std::vector<size_t> faces;
    faces.reserve(sorted_.size() + tail_.size());
    for (const auto& [priority, face] : sorted_) faces.push_back(face);
    for (const Item& item : tail_) faces.push_back(item.face);
    return faces;
}

void FaceQueue::take_out(size_t face, bool prefer_backward) {
    const Place place = places_[face];
    if (!place.in_tail) {
        sorted_.erase(place.sorted);
        return;
    }
    if (place.tail == cursor_) {
        const bool is_last = std::next(cursor_) == tail_.end();
        if (!cursor_is_first() && (prefer_backward || is_last)) {
            step_back();
        } else {
            ++cursor_;
        }
    }
    tail_.erase(place.tail);
}

void FaceQueue::insert(const Item& item) {
    if (tail_.empty()) {
        cursor_ = insert_in_tail(tail_.end(), item);
    } else if (item.priority > cursor_->priority) {
        cursor_ = insert_in_tail(std::next(cursor_), item);
        shorten_tail();
    } else {
        auto before = cursor_;
        while (before != tail_.begin() && !(std::prev(before)->priority < item.priority)) --before;
        if (before == tail_.begin()) {
            insert_sorted(sorted_.lower_bound(item.priority), item);
        } else {
            insert_in_tail(before, item);
        }
    }
}

FaceQueue::Tail::iterator FaceQueue::insert_in_tail(Tail::iterator before, const Item& item) {
    places_[item.face] = {true, {}, tail_.insert(before, item)};
    return places_[item.face].tail;
}

void FaceQueue::insert_sorted(Sorted::iterator before, const Item& item) {
    places_[item.face] = {false, sorted_.emplace_hint(before, item.priority, item.face), {}};
}

/// Hands the tree those faces before the cursor that continue its order.
void FaceQueue::shorten_tail() {
    while (tail_.begin() != cursor_ &&
           (sorted_.empty() || sorted_.rbegin()->first <= tail_.front().priority)) {
        insert_sorted(sorted_.end(), tail_.front());
        tail_.pop_front();
    }
}

}  // namespace korvane
