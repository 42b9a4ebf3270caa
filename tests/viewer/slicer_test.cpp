/*
 * Checks a slicing plane in three ways: by asking it about points and boxes, by comparing those
 * answers with rendered pixels, and by steering it with keys, mouse commands and a camera. The
 * fixture attaches one slicer to the scene's context, and the style shared through that context
 * decides which side is cut away. Tests that render place the slicer, set the style's mode and
 * then read pixels; tests of movement send commands and read back the centre, the thickness or the
 * normal. Drags need a start, then moves, then an end, and the slicer counts as moving in between.
 */
#include <cmath>

#include "lib/gl/scopes.h"
#include "lib/scene/tovelcamera.h"
#include "lib/scene/tovelslicershape.h"
#include "lib/scene/tovelstyledraw.h"
#include "tests/viewer/commands.h"
#include "tests/viewer/support.h"

namespace tovel::test {
namespace {

using enum Command;

class SlicerTest : public SceneTest {
protected:
    // The slicer member is created before this body runs, so it can be attached here.
    SlicerTest() { tovel_context_set_slicer(context, slicer); }

    double height() const {
        double z = 0;
        // Coordinates that are not wanted may be passed as null.
        tovel_slicer_get_centrel(slicer, nullptr, nullptr, &z);
        return z;
    }
    TovelVector normal() const {
        TovelVector result;
        tovel_slicer_get_normal_vector(slicer, &result);
        return result;
    }
    void place(const TovelVector& centre, const TovelMatrix& orient) const {
        g_object_set(slicer, "centre", &centre, "orient", &orient, nullptr);
    }

    void press(Command name) const {
        const TovelKeyCommand command = key_command(context, name);
        EXPECT_TRUE(tovel_slicer_key(slicer, &command));
    }
    // The click handler's type serves for the drag handlers too, because they share one signature.
    // The handler must report that it dealt with the command.
    void send(decltype(tovel_slicer_mouse_click) handler, Command name, int dv = 0) const {
        const TovelMouseCommand command = mouse_command(context, name, 0, 0, 0, dv);
        EXPECT_TRUE(handler(slicer, &command));
    }

    /// Adds a white sheet in the plane z = 0 that fills the window and obeys the context's style.
    void add_sheet() {
        TestShape* sheet = add_shape();
        tovel_shape_set_bboxl(sheet->shape(), 0, 0, -10, WIDTH, HEIGHT, 10);
        // The style pointer is copied into the closure, which the shape keeps and calls at each
        // rendering, long after this method has returned.
        sheet->priv->on_draw = [style = style](const TovelDrawParams* params) {
            // The general state comes first; the second call then prepares lines and tells whether
            // to draw them at all.
            tovel_style_draw_general(style, params);
            if (tovel_style_draw_line(style, params)) glRectd(0, 0, WIDTH, HEIGHT);
        };
        look_at_pixels(context);
    }

    Ref<TovelSlicer> slicer = adopt(tovel_slicer_new());
    TovelStyle* style = tovel_context_get_style(context);
};

TEST_F(SlicerTest, ClipsWhatItCallsInvisibleInEveryMode) {
    add_sheet();
    const TovelVector centre = {90, 60, 5};
    // A unit vector tilted 60 degrees from the z axis, since its z is cos 60 = 0.5, and turned 45
    // degrees about it. The two rotations must give the same vector, or the distances below would
    // be measured from another plane.
    const TovelVector n = {std::sqrt(0.75) * std::sqrt(0.5), std::sqrt(0.75) * std::sqrt(0.5), 0.5};
    place(centre, TovelMatrix::rotation_y(-60) * TovelMatrix::rotation_z(-45));
    ASSERT_LT(length(normal() - n), 1e-9);
    // The slab reaches half of this, 20, to either side of the plane.
    tovel_slicer_set_thickness(slicer, 40);

    for (int index = TOVEL_SLICE_OFF; index <= TOVEL_SLICE_REMOVE_ALL; ++index) {
        const auto mode = TovelSliceMode(index);
        tovel_style_set_slice_mode(style, mode);
        const auto image = render(context);
        for (int v = 0; v < HEIGHT; v += 3) {
            for (int u = 0; u < WIDTH; u += 3) {
                // The centre of the pixel in scene coordinates; v counts down from the top of the
                // image while y goes up.
                const TovelVector point = {u + 0.5, HEIGHT - v - 0.5, 0};
                const double d = dot(n, point - centre);
                // So close to a boundary, rounding may put a pixel on either side, so these points
                // are skipped.
                if (std::abs(d) < 0.1 || std::abs(std::abs(d) - 20) < 0.1) continue;
                // Indexed by mode, so the entries must stay in the order of the enumeration.
                const bool kept[] = {true, (d < 0), (d > 0), std::abs(d) < 20, false};
                ASSERT_EQ(pixel_at(image, u, v), kept[mode] ? WHITE : BLACK) << mode << ' ' << d;
                ASSERT_EQ(tovel_slicer_is_point_visible(slicer, mode, &point), kept[mode]);
            }
        }
    }
}

// The slicer starts in the plane of the sheet itself. There GL's clipping still draws, while the
// query, which is strict, calls the point hidden in both modes.
TEST_F(SlicerTest, DrawsWhatLiesInItsPlaneAndAllOfAnUnslicedShape) {
    add_sheet();
    for (const TovelSliceMode mode : {TOVEL_SLICE_REMOVE_FRONT, TOVEL_SLICE_REMOVE_BACK}) {
        tovel_style_set_slice_mode(style, mode);
        EXPECT_EQ(pixel_at(render(context), 10, 10), WHITE);
        EXPECT_FALSE(tovel_slicer_is_point_visiblel(slicer, mode, 10, 10, 0));
    }
    // The mode is still the last one of the loop, which removes what lies behind. The sheet is now
    // at distance -1 and vanishes until slicing is disabled.
    place({0, 0, 1}, TovelMatrix::identity());
    EXPECT_EQ(pixel_at(render(context), 10, 10), BLACK);
    tovel_style_set_slice_enabled(style, false);
    EXPECT_EQ(pixel_at(render(context), 10, 10), WHITE);
}

TEST_F(SlicerTest, VisitsThePointsThatAModeKeeps) {
    const auto visited = [&](TovelSliceMode mode) {
        std::vector<int> indices;
        // The points lie at z = -0.5, -0.25, 0, 0.25 and 0.5, and returning false at index 5 ends
        // the walk. Neither callback captures anything, so both convert to C function pointers;
        // the list travels through the data argument.
        const auto get = [](TovelVector* point, int index, gpointer) -> gboolean {
            *point = {0, 0, (index - 2) * 0.25};
            return index < 5;
        };
        const auto visit = [](const TovelVector*, int index, gpointer data) {
            static_cast<std::vector<int>*>(data)->push_back(index);
        };
        const bool any = tovel_slicer_foreach_visible_point(slicer, mode, get, visit, &indices);
        EXPECT_EQ(any, !indices.empty());
        return indices;
    };
    EXPECT_EQ(visited(TOVEL_SLICE_OFF), (std::vector{0, 1, 2, 3, 4}));
    EXPECT_EQ(visited(TOVEL_SLICE_REMOVE_BACK), (std::vector{3, 4}));
    // The outer points lie exactly on the faces of the slab and are left out.
    EXPECT_EQ(visited(TOVEL_SLICE_THICK), (std::vector{1, 2, 3}));
    // A mode outside the enumeration keeps nothing.
    EXPECT_TRUE(visited(TovelSliceMode(9)).empty());
}

TEST_F(SlicerTest, KnowsWhenItMissesABox) {
    EXPECT_FALSE(tovel_slicer_is_outside_boxl(slicer, 0, 0, -1, 1, 1, 1));
    // A box that touches the plane from the front counts as met, but one that touches it from
    // behind, as in the next check, counts as missed.
    EXPECT_FALSE(tovel_slicer_is_outside_boxl(slicer, 0, 0, 0, 1, 1, 1));
    EXPECT_TRUE(tovel_slicer_is_outside_boxl(slicer, 0, 0, -1, 1, 1, 0));
    EXPECT_TRUE(tovel_slicer_is_outside_boxl(slicer, 0, 0, 1, 1, 1, 2));
}

TEST_F(SlicerTest, KeysNeverLeadAwayFromTheScene) {
    tovel_slicer_set_step_size(slicer, 0.75);
    press(KEY_SLICER_FORWARD);
    press(KEY_SLICER_FORWARD);
    // Only the first step was taken; a second would have reached 1.5.
    EXPECT_EQ(height(), 0.75);
    place({0, 0, 5}, TovelMatrix::identity());
    press(KEY_SLICER_FORWARD);
    press(KEY_SLICER_BACK);
    // The plane starts outside the scene. Going on to 5.75 is refused, while a step back is
    // allowed although 4.25 is still outside.
    EXPECT_EQ(height(), 4.25);
}

TEST_F(SlicerTest, DragsInWholeStepsAndBackToTheStart) {
    g_object_set(slicer, "step_size", 0.06, "mouse_step_size", 0.25, nullptr);  // 0.01 a pixel
    send(tovel_slicer_mouse_drag_start, DRAG_SLICER);
    // Distances count from the start of the drag and are rounded to the nearest step of 0.25: 60
    // pixels are 0.6 and give 0.5, and -65 are -0.65 and give -0.75. The move to 5 would leave the
    // scene, so the height stays as it was. Three pixels round to 0, which brings the plane back
    // to its start.
    for (const auto& [dv, expected] : {std::pair{60, 0.5}, {-65, -0.75}, {500, -0.75}, {3, 0.0}}) {
        send(tovel_slicer_mouse_drag_move, DRAG_SLICER, dv);
        EXPECT_EQ(height(), expected) << dv;
    }
    EXPECT_TRUE(tovel_context_get_is_moving(context));
    send(tovel_slicer_mouse_drag_end, DRAG_SLICER);
    EXPECT_FALSE(tovel_context_get_is_moving(context));
}

TEST_F(SlicerTest, ChangesThicknessAndThenRests) {
    send(tovel_slicer_mouse_drag_start, DRAG_SLICER_THICKNESS);
    send(tovel_slicer_mouse_drag_move, DRAG_SLICER_THICKNESS, HEIGHT);
    // The numbers fit a starting thickness of 1: a drag over the window's height divides it by 6,
    // and the opposite drag, again counted from the start, multiplies it by 6. The click then
    // takes 6 down to 5.
    EXPECT_DOUBLE_EQ(tovel_slicer_get_thickness(slicer), 1.0 / 6);
    send(tovel_slicer_mouse_drag_move, DRAG_SLICER_THICKNESS, -HEIGHT);
    send(tovel_slicer_mouse_drag_end, DRAG_SLICER_THICKNESS);
    send(tovel_slicer_mouse_click, CLICK_SLICER_THINNER);
    EXPECT_DOUBLE_EQ(tovel_slicer_get_thickness(slicer), 5);

    tovel_slicer_changed_by_key(adopt(tovel_slicer_new()));  // released with its timer pending
    send(tovel_slicer_mouse_click, CLICK_SLICER_THICKER);
    tovel_slicer_set_step_size(slicer, 2);
    EXPECT_TRUE(tovel_slicer_get_is_moving(slicer));
    // A click has no release to end the movement, so a timer does, and it can only fire while the
    // main loop runs.
    EXPECT_TRUE(run_main_loop_until([&] { return !tovel_slicer_get_is_moving(slicer); }));
}

TEST_F(SlicerTest, KeepsItsAttitudeToALockedCamera) {
    // The slicer's normal as the camera sees it, which a lock should hold constant.
    const auto normal_on_screen = [&] {
        TovelMatrix view;
        tovel_camera_get_orient_matrix(camera, &view);
        return transform_point(view, normal());
    };
    tovel_slicer_set_camera_lock(slicer, camera);
    EXPECT_LT(length(normal() - TovelVector{0, 0, 1}), 1e-12);
    const TovelVector on_screen = normal_on_screen();
    SignalCounter turned(slicer, "notify::orient");
    tovel_camera_set_orient_azel(camera, -100, 45);
    EXPECT_LT(length(normal_on_screen() - on_screen), 1e-12);
    // One turn of the camera gives one notification, not one for each part of the change.
    EXPECT_EQ(turned.take(), 1);

    const TovelVector in_world = normal();
    tovel_slicer_set_camera_lock(slicer, nullptr);
    // Drops whatever the unlocking itself signalled, so that the last check counts only the
    // camera's turn.
    turned.take();
    tovel_camera_reset_orient(camera);
    EXPECT_EQ(normal(), in_world);
    EXPECT_EQ(turned.take(), 0);
}

TEST_F(SlicerTest, ShapeShowsTheSectionEvenFarFromTheOrigin) {
    // At 1e9 neighbouring floats are 64 apart, too coarse for a box 80 wide, so the section only
    // comes out right if double precision is kept until the centre has been subtracted.
    const TovelVector centre = {1e9, 1e9, 1e9};
    const TovelBoundingBox box = {centre - TovelVector{40, 30, 10},
                                  centre + TovelVector{40, 30, 10}};
    tovel_shape_set_bbox(add_shape()->shape(), &box);
    look_at_pixels(context);
    tovel_camera_set_centre(camera, &centre);
    const auto shape = adopt(&tovel_slicer_create_shape(slicer)->parent);
    tovel_context_add_shape(context, shape);
    const auto without = render(context);  // the plane misses the box

    tovel_slicer_set_centre(slicer, &centre);
    const auto outline = render(context);
    int n_yellow = 0;
    // Walks along one 80-pixel side of the section. About half the pixels should be yellow, as in
    // a broken line, and the tolerance allows for where its dashes begin.
    for (int u = WIDTH / 2 - 40; u < WIDTH / 2 + 40; ++u) {
        const Pixel pixel = pixel_at(outline, u, HEIGHT / 2 - 30);
        n_yellow += pixel.red > 50 && pixel.green == pixel.red && pixel.blue == 0;
    }
    EXPECT_NEAR(n_yellow, 40, 12);
    EXPECT_EQ(pixel_at(outline, WIDTH / 2, HEIGHT / 2), BLACK);

    g_object_set(tovel_shape_get_style(shape), "face_visible", TRUE, "edge_visible", FALSE,
                 nullptr);
    const auto face = render(context);
    // The filled section covers exactly the box's width times its height, 4800 pixels, and nothing
    // else changes.
    EXPECT_EQ(count_differences(face, without), 80 * 60);
    EXPECT_NEAR(pixel_at(face, WIDTH / 2, HEIGHT / 2).blue, 32, 1);

    // Without a slicer the shape stays in the scene but draws nothing.
    g_object_set(shape, "slicer", nullptr, nullptr);
    EXPECT_EQ(count_differences(render(context), without), 0);
}

}  // namespace
}  // namespace tovel::test
