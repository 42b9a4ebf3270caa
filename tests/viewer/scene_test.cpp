// Shapes, the selection, and the context's bookkeeping.

#include "lib/scene/tovelcamera.h"
#include "lib/scene/tovelselection.h"
#include "lib/scene/tovelslicer.h"
#include "lib/scene/tovelstyle.h"
#include "tests/viewer/support.h"

namespace tovel::test {
namespace {

using Shapes = std::vector<TovelShape*>;

// Collects what a walk visits, in its order, with the vector handed through the callback's data
// pointer. The result holds plain pointers and no references, so it is of use just while the
// shapes live.
Shapes shapes_of(TovelContext* context,
                 decltype(tovel_context_foreach_shape) walk = tovel_context_foreach_shape) {
    Shapes shapes;
    walk(
        context,
        [](TovelShape* shape, gpointer all) { static_cast<Shapes*>(all)->push_back(shape); },
        &shapes);
    return shapes;
}

TEST(Shape, SettersAnnounceWhatChanges) {
    const TovelMatrix moved = TovelMatrix::translation({1, 2, 3});
    const TovelMatrix identity = TovelMatrix::identity();
    const Ref style = adopt(tovel_style_new());
    const Ref owner = adopt(new_test_shape());
    TovelShape* shape = owner->shape();
    // The steps build on each other, so their order matters: resetting the pose counts as a change
    // only because the step before moved it. Setting an equal box again is silent although NAN
    // differs from itself, and 7 is silent because the shape is already visible. GObject treats
    // "draw_order" and "draw-order" as one name. The last step changes the style itself, so the
    // shape reports a change but no new property value.
    const struct {
        std::string property;
        std::function<void()> set;
        int notified, changed;
    } steps[] = {
        {"has-bbox", [&] { tovel_shape_set_bbox(shape, &TOVEL_BOUNDING_BOX_DEFAULT); }, 1, 1},
        {"bbox", [&] { tovel_shape_set_bboxl(shape, 0, 0, 0, 1, 1, NAN); }, 1, 1},
        {"bbox", [&] { tovel_shape_set_bboxl(shape, 0, 0, 0, 1, 1, NAN); }, 0, 0},
        {"pose", [&] { tovel_shape_set_pose(shape, &identity); }, 0, 0},
        {"pose", [&] { tovel_shape_set_pose(shape, &moved); }, 1, 1},
        {"pose", [&] { tovel_shape_set_pose(shape, nullptr); }, 1, 1},
        {"is-visible", [&] { tovel_shape_set_is_visible(shape, 7); }, 0, 0},
        {"is-visible", [&] { tovel_shape_hide(shape); }, 1, 1},
        {"origin", [&] { tovel_shape_set_originl(shape, 1, 1, 1); }, 1, 0},
        {"draw-order", [&] { g_object_set(shape, "draw_order", 2.0, nullptr); }, 1, 0},
        {"style", [&] { tovel_shape_set_style(shape, style); }, 1, 0},
        {"style", [&] { tovel_style_set_edge_visible(style, TRUE); }, 0, 1},
    };
    // One counter serves all the steps, and taking its count starts it again from zero.
    SignalCounter changed(shape, "changed");
    for (const auto& step : steps) {
        // The distance from the start of the table is the step's number, which is why the loop has
        // to go by reference.
        SCOPED_TRACE(&step - steps);
        SignalCounter notified(shape, ("notify::" + step.property).c_str());
        step.set();
        EXPECT_EQ(notified.take(), step.notified);
        EXPECT_EQ(changed.take(), step.changed);
    }
}

TEST(Shape, IsFoundByItsIdWhileItLives) {
    Ref shape = adopt(new_object<TovelShape>());
    // Read while the shape exists, since it is needed after the last reference has gone.
    const guint id = tovel_shape_get_id(shape);
    EXPECT_GE(id, 1000U);
    EXPECT_EQ(tovel_shape_from_id(id), shape);
    EXPECT_STREQ(tovel_shape_get_name(shape), "TovelShape");
    shape.reset();
    // Must be in place before the lookup, which logs this message.
    const ExpectLog gone("no TovelShape with id '" + std::to_string(id) + "'");
    EXPECT_EQ(tovel_shape_from_id(id), nullptr);
}

TEST_F(SceneTest, PerContextDataIsDestroyedOnce) {
    const Ref other = new_pbuffer(8, 8);
    // A reference of the test's own keeps the shape alive when the context lets go of it.
    Ref shape(add_shape()->shape());
    int destroyed[4] = {};
    const auto set = [&](TovelContext* owner, guint id, int index) {
        // Each slot is the data of one entry, and its destroy function adds one to it. A count of
        // 2 would thus show an entry that was destroyed twice.
        tovel_shape_per_context_set(shape, owner, id, &destroyed[index],
                                    [](gpointer count) { ++*static_cast<int*>(count); });
    };
    const auto counts = [&] { return std::vector(destroyed, destroyed + 4); };
    set(context, 1, 0);
    set(context, 1, 1);
    set(other->context, 1, 2);
    set(other->context, 2, 3);
    // The second entry has the same context and id as the first, so it replaced and destroyed it.
    // The same id in the other context is a separate entry.
    EXPECT_EQ(counts(), std::vector({1, 0, 0, 0}));
    // Leaving a context drops what was kept for that context and nothing else.
    tovel_context_remove_shape(context, shape);
    EXPECT_EQ(counts(), std::vector({1, 1, 0, 0}));
    // This goes by the id in all contexts, so the other context loses entry 1 and keeps entry 2.
    tovel_shape_per_context_remove_id(shape, 1);
    EXPECT_EQ(tovel_shape_per_context_get(shape, other->context, 1), nullptr);
    EXPECT_EQ(tovel_shape_per_context_get(shape, other->context, 2), &destroyed[3]);
    // The last reference: what is still kept goes with the shape.
    shape.reset();
    EXPECT_EQ(counts(), std::vector({1, 1, 1, 1}));
}

TEST_F(SceneTest, ShapesComeByDrawOrderAndThenAsAdded) {
    TovelShape* a = add_shape()->shape();
    TovelShape* b = add_shape()->shape();
    TovelShape* c = add_shape()->shape();
    tovel_shape_set_draw_order(a, 1);
    // The unsorted walk goes by the order of adding, even though a now has a higher draw order
    // than the others.
    EXPECT_EQ(shapes_of(context, tovel_context_foreach_shape_unsorted), (Shapes{a, b, c}));
    EXPECT_EQ(shapes_of(context), (Shapes{b, c, a}));
    tovel_shape_set_draw_order(a, 0);
    tovel_shape_hide(b);
    EXPECT_EQ(shapes_of(context, tovel_context_foreach_visible_shape), (Shapes{a, c}));

    // A shape may be in the list twice and is then visited twice. Destroying it takes out both
    // places.
    tovel_context_add_shape(context, a);
    EXPECT_EQ(shapes_of(context), (Shapes{a, b, c, a}));
    tovel_shape_destroy(a);
    EXPECT_EQ(shapes_of(context), (Shapes{b, c}));

    const ExpectLog missing("shape not found in context");
    tovel_context_remove_shape(context, adopt(new_object<TovelShape>()));
}

TEST_F(SceneTest, CallbacksMayChangeTheList) {
    TestShape* first = add_shape();
    TestShape* second = add_shape();
    add_shape();
    // The draw handler below removes this shape from the context while it is being drawn, so
    // something else has to keep it alive until the handler returns.
    const Ref held(first);
    // Removing the first shape removes the second as well, so the list shrinks while the context
    // is still going through it to remove them all.
    const Connection removes_another = connect(first, "removed", [&](TovelContext*) {
        tovel_context_remove_shape(context, second->shape());
    });
    first->priv->on_draw = [&](auto*) {
        tovel_context_remove_all_shapes(context);
        // The camera is replaced in the middle of a draw that has already started with the old
        // one.
        tovel_context_set_camera(context, adopt(tovel_camera_new()));
    };
    tovel_context_set_stereo_mode(context, TOVEL_STEREO_RED_CYAN);  // the second eye needs a camera
    tovel_context_draw(context, nullptr);
    EXPECT_EQ(shapes_of(context), Shapes{});
}

TEST_F(SceneTest, BoxesFollowTheShapes) {
    // The visible box leaves out hidden shapes, and the full box counts them.
    const auto expect_boxes = [&](const TovelBoundingBox& visible, const TovelBoundingBox& full) {
        TovelBoundingBox box = {};
        tovel_context_get_bbox(context, &box);
        EXPECT_EQ(box, visible);
        tovel_context_get_full_bbox(context, &box);
        EXPECT_EQ(box, full);
    };
    const TovelBoundingBox near = {{2, 3, 4}, {5, 7, 4}};
    const TovelBoundingBox both = {{2, 0, 4}, {20, 7, 9}};
    // Boxes with NAN or INFINITY must not count, or they would spoil every sum below.
    add_shape({{NAN, 0, 1, 1}});
    add_shape({{0, 0, INFINITY, 1}});
    TovelShape* a = add_shape({{2, 3, 5, 7, 4}})->shape();
    TovelShape* b = add_shape({{10, 0, 20, 1, 9}})->shape();
    expect_boxes(both, both);
    tovel_shape_hide(b);
    expect_boxes(near, both);
    // Half the diagonal of the visible box: its sides are 3, 4 and 0, so the diagonal is 5.
    EXPECT_EQ(tovel_context_get_bbox_radius(context), 2.5);
    tovel_shape_set_has_bbox(b, FALSE);
    expect_boxes(near, near);
    SignalCounter notified(context, "notify::full-bbox");
    // What remains is b, which has lost its box, and the two shapes whose boxes do not count, so
    // both results fall back to the default.
    tovel_context_remove_shape(context, a);
    expect_boxes(TOVEL_BOUNDING_BOX_DEFAULT, TOVEL_BOUNDING_BOX_DEFAULT);
    EXPECT_EQ(notified.take(), 1);
}

TEST_F(SceneTest, AnExposeDrawsTheSceneOnlyAfterAChange) {
    TestShape* shape = add_shape();
    const Ref slicer = adopt(tovel_slicer_new());
    // Keeps the first camera alive after it is replaced, so that a later step can show that its
    // changes no longer reach the context.
    const Ref old_camera(camera);
    // Makes a change while the context is frozen. The flag tells the thaw whether to drop that
    // change or to let it cause a redraw.
    const auto frozen_change = [&](bool discard) {
        tovel_context_freeze(context);
        tovel_shape_changed(shape->shape());
        tovel_context_thaw(context, discard);
    };
    // The number is how often the next expose should draw the shape. The first expose draws
    // because nothing has been drawn yet, and the second finds the picture still good. A change to
    // the front alone needs no new scene. The last step makes each expose draw, changed or not.
    const std::pair<std::function<void()>, int> steps[] = {
        {[] {}, 1},
        {[] {}, 0},
        {[&] { tovel_shape_changed_front(shape->shape()); }, 0},
        {[&] { tovel_camera_set_radius(camera, 3); }, 1},
        {[&] { tovel_context_set_camera(context, adopt(tovel_camera_new())); }, 1},
        {[&] { tovel_camera_set_radius(old_camera, 4); }, 0},
        {[&] { tovel_context_set_slicer(context, slicer); }, 1},
        {[&] { tovel_slicer_changed(slicer); }, 1},
        {[&] { tovel_style_set_edge_visible(tovel_context_get_style(context), TRUE); }, 1},
        {[&] { tovel_selection_changed(tovel_context_get_selection(context)); }, 1},
        {[&] { frozen_change(false); }, 1},
        {[&] { frozen_change(true); }, 0},
        {[&] { tovel_context_set_redraw_on_expose(context, TRUE); }, 1},
    };
    for (const auto& step : steps) {
        step.first();
        tovel_context_event_expose(context);
        // The count is reset as it is read, so each step sees just its own draws.
        EXPECT_EQ(std::exchange(shape->priv->n_draws, 0), step.second) << "step " << &step - steps;
    }

    tovel_context_set_redraw_on_expose(context, FALSE);
    add_shape({{-1, -1, 1, 1}});
    tovel_context_event_expose(context);
    // Emptying the scene is a change too. If the next expose did not draw the empty scene, the
    // depth of the removed shape would still be there and the read would succeed.
    tovel_context_remove_all_shapes(context);
    tovel_context_event_expose(context);
    double depth = 0;
    EXPECT_FALSE(tovel_context_read_depth(context, WIDTH / 2, HEIGHT / 2, &depth));
}

TEST_F(SceneTest, ACopySharesMembersShapesAndSelectedParts) {
    TovelShape* shape = add_shape()->shape();
    tovel_selection_select(tovel_context_get_selection(context), shape, 7);
    tovel_context_set_stereo_mode(context, TOVEL_STEREO_RED_CYAN);
    const Ref other = new_pbuffer(8, 8);
    tovel_context_copy_to(context, other->context);

    EXPECT_EQ(tovel_context_get_camera(other->context), camera);
    EXPECT_EQ(tovel_context_get_stereo_mode(other->context), TOVEL_STEREO_RED_CYAN);
    EXPECT_EQ(shapes_of(other->context), Shapes{shape});
    EXPECT_TRUE(tovel_selection_is_selected(tovel_context_get_selection(other->context), shape, 7));
    EXPECT_FALSE(tovel_context_get_is_frozen(other->context));
    // Copying a context onto itself is refused with this logged check, and nothing is copied.
    const ExpectLog itself("`context != dest'");
    tovel_context_copy_to(context, context);
}

TEST_F(SceneTest, TheSelectionTellsShapesAndThenAnnouncesOnce) {
    TovelSelection* selection = tovel_context_get_selection(context);
    TovelShape* shape = add_shape()->shape();
    std::string log;
    // A '*' marks a part that the selection still holds as the shape is told. Clearing tells the
    // shapes first and then forgets the parts; unselecting one part forgets it first.
    const Connection told =
        connect(shape, "selected", [&](guint part, TovelContext*, gboolean is_selected) {
            // Each entry reads as sign, part and perhaps a star, so "-3*" means that part 3 was
            // being unselected while the selection still held it.
            log += (is_selected ? "+" : "-") + std::to_string(part);
            if (tovel_selection_is_selected(selection, shape, part)) log += '*';
        });
    const Connection announced = connect(selection, "changed", [&] { log += '!'; });
    // Each step starts from what the one before left selected. Selecting just part 4 when 3 and 4
    // are selected clears both and then adds 4 again, with a single announcement at the end. The
    // last step toggles 5 while it is selected along with 6, and so clears everything. Steps that
    // change nothing leave the log empty.
    const struct {
        decltype(&tovel_selection_select) change;
        guint part;
        const char* log;
        guint size;
    } steps[] = {
        {tovel_selection_select, 3, "+3*!", 1},
        {tovel_selection_select, 3, "", 1},
        {tovel_selection_unselect, 4, "", 1},
        {tovel_selection_select_toggle, 4, "+4*!", 2},
        {tovel_selection_select_one, 4, "-3*-4*+4*!", 1},
        {tovel_selection_select_one_toggle, 5, "-4*+5*!", 1},
        {tovel_selection_select, 6, "+6*!", 2},
        {tovel_selection_select_toggle, 6, "-6!", 1},
        {tovel_selection_select, 6, "+6*!", 2},
        {tovel_selection_select_one_toggle, 5, "-5*-6*!", 0},
    };
    for (const auto& step : steps) {
        step.change(selection, shape, step.part);
        // Empties the log for the next step while comparing it.
        EXPECT_EQ(std::exchange(log, ""), step.log);
        EXPECT_EQ(tovel_selection_size(selection), step.size);
    }
    // Clearing an empty selection announces nothing.
    tovel_selection_unselect_all(selection);
    EXPECT_EQ(log, "");
}

TEST_F(SceneTest, TheSelectionSurvivesItsShapesAndItsContext) {
    // The test's own references keep the selection and one shape past the end of the context. The
    // other shape is left to the scene.
    const Ref selection(tovel_context_get_selection(context));
    const Ref lasting = adopt(new_object<TovelShape>());
    TovelShape* passing = add_shape()->shape();
    for (const guint part : {0, 3, 7}) tovel_selection_select(selection, passing, part);
    tovel_selection_select(selection, lasting, 0);
    // Unselects part 7 of whichever shape is visited, so the selection changes while it is being
    // walked. For the lasting shape, which has no part 7 selected, this does nothing. Of four
    // entries three are left.
    const auto unselect_last = [](TovelShape* shape, guint, gpointer from) {
        tovel_selection_unselect(TOVEL_SELECTION(from), shape, 7);
    };
    tovel_selection_foreach(selection, unselect_last, selection);
    EXPECT_EQ(tovel_selection_size(selection), 3U);

    SignalCounter changed(selection, "changed");
    // Ends the context and with it the passing shape, whose parts 0 and 3 drop out without a
    // "changed" signal. The pointer to that shape must not be used from here on.
    pbuffer.reset();
    EXPECT_EQ(tovel_selection_size(selection), 1U);
    EXPECT_EQ(changed.take(), 0);
    // Clearing still works without a context, and is announced once.
    tovel_selection_unselect_all(selection);
    EXPECT_EQ(changed.take(), 1);
}

}  // namespace
}  // namespace tovel::test
