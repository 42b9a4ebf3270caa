// The octree and the face queue, each against a plain model under random operations, and the
// simplifier's store of its latest evaluations.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <span>

#include "toolkit/surface/plexwind/octree.h"
#include "toolkit/surface/simplify/face_queue.h"
#include "toolkit/surface/simplify/recent_evaluations.h"

namespace korvane {
namespace {

using namespace plexwind;

// The map holds the leaf address for each index, so the test also demands that leaves stay where
// they are while the tree changes around them.
TEST(Octree, AgreesWithAMapAsItGrowsAndShrinks) {
    auto tree = *Octree_create<int>(3);
    std::map<Index3, int*> model;
    std::mt19937 random(1);
    for (int round = 0; round < 40; ++round) {
        // The reach runs from 2 to 4096 and then starts over, with coordinates from -reach to
        // reach - 1. Small reaches give many repeated indices, large ones a deep tree.
        const int reach = 2 << round % 12;
        const auto coordinate = [&] { return static_cast<int>(random() % (2 * reach)) - reach; };
        for (int n = 0; n < 200; ++n) {
            const Index3 index = {coordinate(), coordinate(), coordinate()};
            // A new index gets a null entry here, which is also what the tree must return for a
            // leaf it lacks.
            int*& known = model[index];
            ASSERT_EQ(Octree_find(tree, index), known);
            int* const leaf = Octree_insert(tree, index);
            // A new leaf must read 0. Since every leaf is set to 1 afterwards, one that is handed
            // out again without being cleared would show up.
            ASSERT_TRUE(known ? leaf == known : *leaf == 0);
            *(known = leaf) = 1;
        }
        // One leaf is left over for the next round. Wherever it lies, the tree must have shrunk to
        // a single panel around it.
        while (model.size() > 1) {
            const auto victim = std::next(model.begin(), random() % model.size());
            ASSERT_EQ(Octree_find(tree, victim->first), victim->second);
            ASSERT_TRUE(Octree_delete_leaf(tree, victim->first));
            ASSERT_FALSE(Octree_delete_leaf(tree, victim->first));
            model.erase(victim);
        }
        ASSERT_EQ(tree.depth, 1);
        ASSERT_EQ(tree.panels.in_use(), 1u);
    }
}

TEST(Octree, HasALimitedDepth) {
    EXPECT_FALSE(Octree_create<int>(0));
    auto tree = *Octree_create<int>(30);
    EXPECT_EQ(tree.depth, OCTREE_MAX_DEPTH);
    // The test above inserts negative indices into shallower trees; at the greatest depth the
    // answer is null.
    EXPECT_EQ(Octree_insert(tree, {0, -1, 0}), nullptr);
}

/// The queue as one array, in which every insertion walks back from the cursor.
struct WalkingQueue {
    std::vector<FaceQueue::Item> items;
    // Position in `items`, which has to be kept on the right item through each removal and
    // insertion.
    size_t cursor;

    // The face must be present. Removing an item before the cursor shifts the cursor along with
    // its item. Removing the cursor's own item passes the cursor to the next one, or to the
    // previous one if that is preferred or if the last item went.
    void remove(size_t face, bool prefer_backward) {
        const size_t at = std::ranges::find(items, face, &FaceQueue::Item::face) - items.begin();
        items.erase(items.begin() + at);
        if (at < cursor || (at == cursor && at > 0 && (prefer_backward || at == items.size()))) {
            --cursor;
        }
    }

    // Needs a non-empty list. With priorities 1 3 3 5 and the cursor on 5, a new 3 goes in front
    // of both equal ones and the cursor stays on 5. A new 7 goes right behind the 5 and becomes
    // the cursor itself; items further on are not compared.
    void insert(const FaceQueue::Item& item) {
        size_t at = cursor++;
        if (item.priority > items[at].priority) {
            ++at;
        } else {
            while (at > 0 && items[at - 1].priority >= item.priority) --at;
        }
        items.insert(items.begin() + at, item);
    }
};

TEST(FaceQueue, AgreesWithAWalkAlongOneList) {
    std::mt19937 random(2);
    // Just 50 different numbers for 600 faces, so ties are frequent and their order is tested too.
    const auto priority = [&] { return FacePriority{random() % 20 == 0, 1.0 * (random() % 50)}; };
    std::vector<FaceQueue::Item> items;
    for (size_t face = 0; face < 600; ++face) items.push_back({face, priority()});
    FaceQueue queue(items);
    WalkingQueue model = {{}, items.size() - 1};
    // The model takes over the queue's own order, because sorting by priority leaves the order of
    // ties open.
    for (const size_t face : queue.faces()) model.items.push_back(items[face]);
    ASSERT_TRUE(std::ranges::is_sorted(model.items, {}, &FaceQueue::Item::priority));

    while (model.cursor > 0 && model.items.size() > 10) {
        if (random() % 3 == 0) {
            queue.step_back();
            --model.cursor;
            continue;
        }
        // The model goes first, since the queue's removal changes what `queue.cursor()` returns.
        model.remove(queue.cursor(), true);
        queue.remove(queue.cursor());
        std::vector<FaceQueue::Item> changed;
        for (const auto& item : model.items) {
            // The cursor's face is picked half of the time, because its removal is the special
            // case.
            const bool is_cursor = item.face == queue.cursor();
            if (changed.size() < 6 && random() % (is_cursor ? 2 : 150) == 0) {
                changed.push_back({item.face, priority()});
            }
        }
        // All changed faces leave before any returns, so none is placed relative to an outdated
        // priority.
        for (const auto& item : changed) model.remove(item.face, false);
        for (const auto& item : changed) model.insert(item);
        queue.reinsert(changed);

        ASSERT_TRUE(std::ranges::equal(queue.faces(), model.items, {}, {}, &FaceQueue::Item::face));
        ASSERT_EQ(queue.cursor(), model.items[model.cursor].face);
        ASSERT_EQ(queue.cursor_is_first(), model.cursor == 0);
    }
}

/// Results depend on the order of the points within a batch, and on every bit of each.
TEST(RecentEvaluations, FindOnlyTheSameBatch) {
    using Vec3 = RecentEvaluations::Vec3;
    const std::vector<Vec3> batch = {{1, 2, 3}, {0.0, 5, 6}};
    const double values[] = {7, 8};
    const Vec3 gradients[] = {{9, 10, 11}, {12, 13, 14}};
    double found_values[3];
    Vec3 found_gradients[3];
    RecentEvaluations recent;
    // `keep` is not told the batch: it stores results for the one that the latest `find` missed,
    // so a miss has to come first.
    ASSERT_FALSE(recent.find(batch, found_values, found_gradients));
    recent.keep(values, gradients);

    ASSERT_TRUE(recent.find(batch, found_values, found_gradients));
    EXPECT_TRUE(std::ranges::equal(std::span(found_values, 2), values));
    EXPECT_TRUE(std::ranges::equal(std::span(found_gradients, 2), gradients));
    // Swapped, shortened, with a zero of the other sign, and extended. -0.0 equals 0.0 in a
    // comparison but differs in its sign bit.
    const std::vector<std::vector<Vec3>> others = {
        {batch[1], batch[0]}, {batch[0]}, {batch[0], {-0.0, 5, 6}}, {batch[0], batch[1], batch[1]}};
    for (const auto& other : others) {
        EXPECT_FALSE(recent.find(other, found_values, found_gradients));
    }
    // Values alone are kept apart from values with gradients.
    EXPECT_FALSE(recent.find(batch, found_values, nullptr));
    recent.keep(values, nullptr);
    ASSERT_TRUE(recent.find(batch, found_values, nullptr));
    EXPECT_FALSE(recent.find(batch, found_values, found_gradients));
    // Nothing is kept for a batch whose evaluation failed.
    const std::vector<Vec3> failed = {{4, 4, 4}};
    // The first miss has no `keep` after it, so the second lookup must miss as well.
    ASSERT_FALSE(recent.find(failed, found_values, found_gradients));
    EXPECT_FALSE(recent.find(failed, found_values, found_gradients));
}

}  // namespace
}  // namespace korvane
