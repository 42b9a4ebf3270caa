/*
 * Checks the camera from its angles and matrices up to the pixels where points appear. Commands go
 * in through press, click and drag; results are read back from the getters or, after a frame is
 * drawn, by projecting points to the screen. Expected positions are worked out here from plain
 * trigonometry. The last tests follow the moving state, which timers end and which therefore
 * changes only while the main loop runs.
 */
#include <cmath>
#include <numbers>
#include <random>

#include "lib/scene/tovelcamera.h"
#include "tests/viewer/commands.h"
#include "tests/viewer/support.h"

namespace tovel::test {
namespace {

using enum Command;

constexpr double DEGREE = std::numbers::pi / 180;

double difference(const TovelMatrix& a, const TovelMatrix& b) {
    double largest = 0;
    for (int i = 0; i < 16; ++i) largest = std::max(largest, std::abs(a.m[i] - b.m[i]));
    return largest;
}

// Gives the tests short ways to read the camera, to send it commands and to find points on the
// screen, all on the context and camera of SceneTest.
class CameraTest : public SceneTest {
protected:
    TovelMatrix matrix() const {
        TovelMatrix result;
        tovel_camera_get_orient_matrix(camera, &result);
        return result;
    }
    TovelVector centre() const {
        TovelVector result;
        tovel_camera_get_centre(camera, &result);
        return result;
    }
    void expect_angles(double azimuth, double elevation) const {
        double actual[2];
        tovel_camera_get_orient_azel(camera, &actual[0], &actual[1]);
        EXPECT_NEAR(actual[0], azimuth, 1e-6);
        EXPECT_NEAR(actual[1], elevation, 1e-6);
    }

    // Replaces the whole scene by a single box and fits the camera to it, which resets the radius
    // and the centre but is no substitute for setting the angles.
    void set_scene(const TovelBoundingBox& box) {
        tovel_context_remove_all_shapes(context);
        tovel_shape_set_bbox(add_shape()->shape(), &box);
        tovel_camera_view_context(camera, context);
    }

    /// Draws a frame and returns where `point` is in it.
    TovelVector project(const TovelVector& point, const TovelDrawParams* params = nullptr) const {
        // The conversion uses the last frame drawn, so changes to the camera count only after
        // this.
        tovel_context_draw(context, params);
        TovelVector screen;
        EXPECT_TRUE(tovel_context_object_to_screen(context, point.data(), screen.data()));
        return screen;
    }

    // Returns whether the camera took the command as one of its own.
    bool press(Command name, double arg = 0) const {
        const TovelKeyCommand command = key_command(context, name, arg);
        return tovel_camera_key(camera, &command);
    }
    void click(Command name, int u = 0, int v = 0) const {
        const TovelMouseCommand command = mouse_command(context, name, u, v);
        EXPECT_TRUE(tovel_camera_mouse_click(camera, &command));
    }
    /// Drags in two moves, with a frame between them.
    void drag(Command name, int u, int v, int du, int dv) const {
        const TovelMouseCommand half = mouse_command(context, name, u, v, du / 2, dv / 2);
        // Both offsets are measured from the start of the drag, so the second move replaces the
        // first and does not add to it.
        const TovelMouseCommand whole = mouse_command(context, name, u, v, du, dv);
        EXPECT_TRUE(tovel_camera_mouse_drag_start(camera, &half));
        tovel_camera_mouse_drag_move(camera, &half);
        tovel_context_draw(context, nullptr);
        tovel_camera_mouse_drag_move(camera, &whole);
        EXPECT_TRUE(tovel_camera_get_is_moving(camera));
        tovel_camera_mouse_drag_end(camera, &whole);
        EXPECT_FALSE(tovel_camera_get_is_moving(camera));
    }

    // A timer ends the movement after a key, so waiting without running the main loop would never
    // succeed.
    bool comes_to_rest() const {
        return run_main_loop_until([&] { return !tovel_camera_get_is_moving(camera); });
    }
};

// Orientation

TEST(CameraOrient, SurvivesConversionForBothUpAxes) {
    // A fixed seed repeats the same 500 orientations in every run.
    std::mt19937 random(2);
    std::normal_distribution<double> normal;
    for (int trial = 0; trial < 500; ++trial) {
        const TovelUp up = trial % 2 ? TOVEL_UP_Y : TOVEL_UP_Z;
        const TovelVector axis = {normal(random), normal(random), normal(random)};
        TovelCameraOrient first =
            orient_from_matrix(TovelMatrix::rotation(normalised(axis), trial));
        with_angles(first, up);
        // Only the three angles are handed on, so the matrix has to be rebuilt from them alone.
        TovelCameraOrient second = orient_from_angles(first.azimuth, first.elevation, first.twist);
        ASSERT_LT(difference(with_matrix(second, up).matrix, first.matrix), 1e-8) << trial;
    }
}

TEST_F(CameraTest, NormalisesAnglesAndToleratesRoundingAtThePole) {
    // Both angles wrap into the range above -180 up to 180: 540 - 360 = 180, and -180 becomes 180.
    // The elevation is not limited to 90, so a view may be upside down.
    tovel_camera_set_orient_azel(camera, 540, -180);
    expect_angles(180, 180);
    tovel_camera_set_orient_azel(camera, 190, -370);
    expect_angles(-170, -10);

    TovelMatrix from_above = TovelMatrix::rotation_x(90);
    // Rounding can push an entry slightly above 1, where the arcsine is NaN. At the pole, azimuth
    // and twist turn about the same axis, and the azimuth is reported as 0.
    from_above(2, 1) = 1 + 1e-15;
    tovel_camera_set_orient_matrix(camera, &from_above);
    expect_angles(0, 90);
}

TEST_F(CameraTest, ChangingTheUpAxisDropsCachedMatrices) {
    TovelMatrix default_matrix;
    tovel_camera_get_default_orient_matrix(camera, &default_matrix);
    // Reading the matrix here, before the axis changes, makes sure that there is a computed one
    // that could go stale.
    EXPECT_EQ(matrix(), default_matrix);
    tovel_camera_set_up(camera, TOVEL_UP_Z);
    // Row 2 points towards the viewer, and with z up its z is the sine of the elevation, 20
    // degrees by default.
    EXPECT_NEAR(matrix().row(2).z, std::sin(20 * DEGREE), 1e-9);
    tovel_camera_get_default_orient_matrix(camera, &default_matrix);
    EXPECT_EQ(matrix(), default_matrix);
}

TEST_F(CameraTest, SignalsOnlyRealChanges) {
    SignalCounter changed(camera, "changed");
    SignalCounter radius_notified(camera, "notify::radius");
    const TovelBoundingBox box = {{0, 0, 0}, {2, 4, 4}};
    // The box has sides 2, 4 and 4, so its diagonal is 6 and its radius 3. This call updates the
    // radius but leaves the centre alone.
    tovel_camera_reset(camera, &box, FALSE, TRUE, FALSE);
    EXPECT_EQ(tovel_camera_get_radius(camera), 3);
    EXPECT_EQ(centre(), (TovelVector{0, 0, 0}));
    EXPECT_EQ(radius_notified.take(), 1);
    tovel_camera_view_box(camera, &box);
    EXPECT_EQ(centre(), (TovelVector{1, 2, 2}));
    EXPECT_GT(changed.take(), 0);

    // None of these changes the view: the box is the same, 5 is just another true value, and new
    // default angles wait for a reset. The four bad values after them are refused, with one
    // message each.
    tovel_camera_view_box(camera, &box);
    tovel_camera_set_is_perspective(camera, 5);
    tovel_camera_set_default_orient_azel(camera, 10, 40);
    const ExpectLog log("assertion `", 4);
    tovel_camera_set_up(camera, TovelUp(2));
    tovel_camera_set_interocular_distance(camera, 0);
    g_object_set(camera, "centre", nullptr, "orient", nullptr, nullptr);
    EXPECT_EQ(changed.take(), 0);

    press(KEY_RESET_VIEW);
    expect_angles(10, 40);
    EXPECT_DOUBLE_EQ(tovel_camera_get_radius(camera), std::sqrt(3));
}

// Projection

TEST_F(CameraTest, ProjectsLikeAPinhole) {
    const double azimuth = 50 * DEGREE;
    const double elevation = 25 * DEGREE;
    const double scene_radius = 3;
    // At 1e7 neighbouring single-precision numbers are 1 apart, so the offsets would vanish unless
    // the centre is subtracted in double precision.
    const TovelVector far_away = {1e7, -1e7, 1e7};
    const TovelVector offset = {0.4, -0.9, 0.7};
    const double x = -std::sin(azimuth) * std::cos(elevation);
    const double level = std::cos(azimuth) * std::cos(elevation);
    set_scene({far_away - TovelVector{1, 2, 2}, far_away + TovelVector{1, 2, 2}});
    tovel_camera_set_orient_azel(camera, 50, 25);

    for (const TovelUp up : {TOVEL_UP_Y, TOVEL_UP_Z}) {
        const bool y_up = up == TOVEL_UP_Y;
        const TovelVector back = y_up ? TovelVector{x, std::sin(elevation), level}
                                      : TovelVector{x, -level, std::sin(elevation)};
        // Up times back gives the viewer's right, and back times right gives the upward direction
        // on the screen.
        const TovelVector right = normalised(cross({0, 1.0 * y_up, 1.0 * !y_up}, back));
        for (const bool is_perspective : {false, true}) {
            for (const double radius : {1.5, 7.0}) {
                g_object_set(camera, "up", up, "is_perspective", is_perspective, "radius", radius,
                             nullptr);
                const double distance = std::max(radius, scene_radius) / std::tan(10 * DEGREE);
                const double nearness =
                    is_perspective ? distance / (distance - dot(offset, back)) : 1;
                const double scale = nearness * HEIGHT / 2 / radius;
                const TovelVector screen = project(far_away + offset);
                EXPECT_NEAR(screen.x, WIDTH / 2.0 + scale * dot(offset, right), 0.01);
                // Screen rows are counted downwards, hence the minus.
                EXPECT_NEAR(screen.y, HEIGHT / 2.0 - scale * dot(offset, cross(back, right)), 0.01);
            }
        }
    }
}

TEST_F(CameraTest, ShowsTheSceneInDegenerateSettings) {
    const auto expect_centred = [&](const TovelVector& point) {
        const TovelVector screen = project(point);
        EXPECT_NEAR(screen.x, WIDTH / 2.0, 0.01);
        EXPECT_NEAR(screen.y, HEIGHT / 2.0, 0.01);
        EXPECT_TRUE(screen.z > 0 && screen.z < 1) << screen.z;
    };
    // At an angle of 0 the eye of a perspective view would be infinitely far away.
    for (const double angle : {0, 90}) {
        tovel_camera_set_angle(camera, angle);
        expect_centred({0, 0, 0});
    }

    // The eye inside the scene, and then beyond it.
    tovel_camera_set_orient_azel(camera, 0, 0);
    tovel_camera_set_centrel(camera, 0, 0, -1.5);
    expect_centred({0, 0, -1});
    tovel_camera_set_centrel(camera, 0, 0, -100);
    const TovelVector behind = project({0, 0, 0});
    // A point behind the eye must get a depth outside 0 to 1, or it would pass for visible.
    EXPECT_FALSE(behind.z >= 0 && behind.z <= 1);

    // A box that is a single point has radius 0, by which nothing may be divided.
    set_scene({{5, 6, 7}, {5, 6, 7}});
    for (const bool is_perspective : {false, true}) {
        tovel_camera_set_is_perspective(camera, is_perspective);
        expect_centred({5, 6, 7});
    }
}

// Each eye is half the interocular distance to the side, at a distance of sqrt(3) / tan(10
// degrees) from the centre, which makes a turn of about 2.9 degrees. A point on the line from the
// centre to that eye must land in the middle column, and the orthographic view has to turn by the
// same angle.
TEST_F(CameraTest, TurnsEachEyeAlikeInBothProjections) {
    tovel_camera_set_orient_azel(camera, 0, 0);
    tovel_camera_set_interocular_distance(camera, 1);
    const double turn = std::atan(0.5 * std::tan(10 * DEGREE) / std::sqrt(3));
    for (const bool is_perspective : {false, true}) {
        tovel_camera_set_is_perspective(camera, is_perspective);
        for (const int side : {1, -1}) {
            tovel_context_set_stereo_mode(
                context, side == 1 ? TOVEL_STEREO_LEFT_EYE_ONLY : TOVEL_STEREO_RIGHT_EYE_ONLY);
            const TovelVector towards_eye = {-side * std::sin(turn), 0, std::cos(turn)};
            EXPECT_NEAR(project(towards_eye).x, WIDTH / 2.0, 0.01);
        }
    }
}

TEST_F(CameraTest, JitterShiftsThePictureByThatManyPixels) {
    TovelDrawParams params;
    tovel_context_init_draw_params(context, &params);
    params.antialias = TOVEL_ANTIALIAS_4;
    params.antialias_jitter_x = 0.25;
    params.antialias_jitter_y = -0.5;
    for (const bool is_perspective : {false, true}) {
        tovel_camera_set_is_perspective(camera, is_perspective);
        const TovelVector shift = project({1, 1, 1}, &params) - project({1, 1, 1});
        // The vertical shift changes sign because jitter counts upwards and screen rows downwards.
        EXPECT_LT(length(shift - TovelVector{0.25, 0.5, 0}), 1e-3);
    }
}

// Commands

TEST_F(CameraTest, KeysRotateByAnglesOrAboutTheScreensAxes) {
    // The angles are those after a step of 10 from the defaults, 30 and 20. The axis is the one on
    // the screen about which the free mode turns. Without free rotation there is no twist, so the
    // two clockwise commands leave both angles as they were.
    const struct {
        Command name;
        double azimuth, elevation;
        TovelVector axis;
    } cases[] = {
        {KEY_ROTATE_UP, 30, 10, {-1, 0, 0}},        {KEY_ROTATE_DOWN, 30, 30, {1, 0, 0}},
        {KEY_ROTATE_LEFT, 20, 20, {0, -1, 0}},      {KEY_ROTATE_RIGHT, 40, 20, {0, 1, 0}},
        {KEY_ROTATE_CLOCKWISE, 30, 20, {0, 0, -1}}, {KEY_ROTATE_ANTICLOCKWISE, 30, 20, {0, 0, 1}},
    };
    for (const auto& [name, azimuth, elevation, axis] : cases) {
        tovel_camera_reset_orient(camera);
        press(KEY_ROTATEMODE_AXIS);
        press(name, 10);
        expect_angles(azimuth, elevation);

        press(KEY_ROTATEMODE_FREE);
        const TovelMatrix before = matrix();
        press(name, 10);
        // Multiplying on the left turns about the axes of the screen, not those of the scene.
        EXPECT_LT(difference(matrix(), TovelMatrix::rotation(axis, 10) * before), 1e-12);
    }
}

TEST_F(CameraTest, ZoomsAndRefusesFactorsWithNoWayBack) {
    tovel_camera_set_radius(camera, 10);
    drag(DRAG_ZOOM, 0, HEIGHT, 0, -HEIGHT);
    // Dragging up the full height divides the radius by 5, and dragging down half of it multiplies
    // by 3. Both fit a factor of 1 + 4 * the fraction of the height.
    EXPECT_DOUBLE_EQ(tovel_camera_get_radius(camera), 2);
    drag(DRAG_ZOOM, 0, 0, 0, HEIGHT / 2);
    EXPECT_DOUBLE_EQ(tovel_camera_get_radius(camera), 6);
    click(CLICK_ZOOMIN);
    press(KEY_ZOOM_IN, std::sqrt(2));
    // The click and the key each divide by sqrt(2), which takes 6 to 3.
    EXPECT_DOUBLE_EQ(tovel_camera_get_radius(camera), 3);
    for (const double bad : {0.0, -2.0, double(NAN), double(INFINITY)}) {
        // The bad factors count as handled, so the key goes no further, but the radius stays.
        // Multiplying by the same factor could not undo them.
        EXPECT_TRUE(press(KEY_ZOOM_IN, bad) && press(KEY_ZOOM_OUT, bad));
    }
    EXPECT_DOUBLE_EQ(tovel_camera_get_radius(camera), 3);
}

TEST_F(CameraTest, PansWithThePointerOnceAFrameIsDrawn) {
    const TovelVector start = {0.25, 0.5, 0};
    tovel_camera_set_centre(camera, &start);
    press(KEY_TRANSLATE_LEFT, 25);
    click(CLICK_CENTRE, 10, 10);
    // Without a frame there is no way to turn pixels into distances, so both commands do nothing.
    EXPECT_EQ(centre(), start);

    const TovelVector before = project(start);
    drag(DRAG_TRANSLATE, 50, 50, 40, -20);
    const TovelVector dragged = project(start) - before;
    EXPECT_NEAR(dragged.x, 40, 0.01);
    EXPECT_NEAR(dragged.y, -20, 0.01);
    press(KEY_TRANSLATE_LEFT, 25);
    press(KEY_TRANSLATE_DOWN, 5);
    const TovelVector keyed = project(start) - before;
    // The keys add to the drag: 40 - 25 = 15 to the right, and -20 + 5 = -15 down.
    EXPECT_NEAR(keyed.x, 15, 0.01);
    EXPECT_NEAR(keyed.y, -15, 0.01);
}

TEST_F(CameraTest, CentresOnTheClickedSurfaceOrAtTheSameDepth) {
    add_shape({{10, 10, 60, 60, 20}});
    look_at_pixels(context);
    tovel_context_draw(context, nullptr);
    click(CLICK_CENTRE, 150, 30);
    // Nothing was drawn there, so the click takes the depth of the current centre, 0.
    EXPECT_LT(length(centre() - TovelVector{150, HEIGHT - 30, 0}), 0.01);
    // No frame is drawn between the clicks, so this position still refers to the picture from
    // before the first one. It falls on the shape, whose depth is 20.
    click(CLICK_CENTRE, 40, HEIGHT - 30);
    EXPECT_LT(length(centre() - TovelVector{40, 30, 20}), 0.01);
    EXPECT_FALSE(tovel_camera_get_is_moving(camera));
}

TEST_F(CameraTest, DragsRotateFromWhereTheyStarted) {
    drag(DRAG_ROTATE, 0, 0, WIDTH / 4, HEIGHT / 3);
    // The full width or height stands for 180 degrees: a quarter of the width adds 45 to 30, and a
    // third of the height adds 60 to 20.
    expect_angles(75, 80);
    tovel_camera_set_orient_azel(camera, 0, 120);
    drag(DRAG_ROTATE, 0, 0, WIDTH / 4, 0);
    // Beyond an elevation of 90 the scene is upside down, so the azimuth runs the other way for it
    // to follow the pointer.
    expect_angles(-45, 120);

    // From the middle of the trackball to 3/5 of its radius on the right.
    tovel_camera_set_rotate(camera, TOVEL_ROTATE_FREE);
    const TovelMatrix before = matrix();
    // A drag that goes nowhere must leave the matrix exactly as it is, since the next one is
    // compared with it.
    drag(DRAG_ROTATE, WIDTH / 2, HEIGHT / 2, 0, 0);
    drag(DRAG_ROTATE, WIDTH / 2, HEIGHT / 2, HEIGHT * 3 / 10, 0);
    // The ball's radius is half the height, so the pointer moves 3/10 of the height. The turn is
    // twice the angle on the ball: 2 * asin(0.6), about 73.7 degrees.
    const TovelMatrix turn = TovelMatrix::rotation_y(2 * std::asin(0.6) / DEGREE);
    EXPECT_LT(difference(matrix(), turn * before), 1e-9);
}

TEST_F(CameraTest, RestsAfterAKeyWhateverElseChanges) {
    SignalCounter changed(camera, "changed");
    EXPECT_FALSE(press(KEY_SLICER_BACK));
    EXPECT_EQ(changed.take(), 0);
    press(KEY_ORTHOGRAPHIC);
    EXPECT_EQ(changed.take(), 2);  // once more for starting to move

    const gint64 pressed = g_get_monotonic_time();
    press(KEY_RESET_VIEW);
    // The camera was already moving, so this time there is no extra signal for the start.
    EXPECT_EQ(changed.take(), 1);
    tovel_camera_set_angle(camera, 30);
    EXPECT_TRUE(comes_to_rest());
    // Changing the angle of view is not a key press and must not cut short the wait of at least
    // 540'000 microseconds.
    EXPECT_GE(g_get_monotonic_time() - pressed, 540'000);
}

// From 37 degrees the twist goes down by 10 at a time, and the last step is cut from 7 to 0 so
// that it does not overshoot.
TEST_F(CameraTest, UntwistsInStepsAboutTheViewingAxis) {
    for (const TovelUp up : {TOVEL_UP_Y, TOVEL_UP_Z}) {
        g_object_set(camera, "up", up, "rotate", TOVEL_ROTATE_FREE, nullptr);
        tovel_camera_set_orient_azel(camera, 30, 20);
        const TovelMatrix straight = matrix();
        const TovelMatrix twisted = TovelMatrix::rotation_z(-37) * straight;
        tovel_camera_set_orient_matrix(camera, &twisted);

        std::vector<long> twists;
        const Connection watch = connect(camera, "changed", [&] {
            const TovelMatrix turn = matrix() * transposed(straight);
            // This entry stays 1 only if the turn is purely about the viewing axis; azimuth and
            // elevation must not drift on the way.
            EXPECT_NEAR(turn(2, 2), 1, 1e-12);
            const long twist = std::lround(std::asin(turn(1, 0)) / DEGREE);
            // The signal may be sent more than once for the same orientation, so repeats are left
            // out.
            if (twists.empty() || twists.back() != twist) twists.push_back(twist);
        });
        tovel_camera_set_rotate(camera, TOVEL_ROTATE_AXIS);
        EXPECT_TRUE(comes_to_rest());
        EXPECT_EQ(twists, (std::vector<long>{-27, -17, -7, 0}));
    }
}

TEST_F(CameraTest, RestsWhenAnUntwistIsOvertaken) {
    const TovelMatrix twisted = TovelMatrix::rotation_z(90);
    tovel_camera_set_rotate(camera, TOVEL_ROTATE_FREE);
    tovel_camera_set_orient_matrix(camera, &twisted);
    tovel_camera_set_rotate(camera, TOVEL_ROTATE_AXIS);
    EXPECT_TRUE(tovel_camera_get_is_moving(camera));
    // The reset removes the twist that the running timer was working on. The timer must notice
    // this and still let the camera come to rest.
    tovel_camera_reset_orient(camera);
    EXPECT_TRUE(comes_to_rest());
}

TEST_F(CameraTest, TimersEndWithTheirCameraAndNeverEndADrag) {
    const TovelMatrix twisted = TovelMatrix::rotation_z(40);
    const auto doomed = tovel_camera_new();
    // Both cameras now have an untwisting timer and a key timer pending.
    for (TovelCamera* each : {camera, doomed}) {
        tovel_camera_set_rotate(each, TOVEL_ROTATE_FREE);
        tovel_camera_set_orient_matrix(each, &twisted);
        tovel_camera_set_rotate(each, TOVEL_ROTATE_AXIS);
        tovel_camera_changed_by_key(each);
    }
    // The timers of this camera have not fired yet. If they outlived it, the main loop below would
    // call them on freed memory.
    g_object_unref(doomed);
    const TovelMouseCommand start = mouse_command(context, DRAG_ZOOM);
    tovel_camera_mouse_drag_start(camera, &start);
    run_main_loop(600);
    // The timers of the other camera have had time to run out, but only the end of the drag may
    // end its movement.
    EXPECT_TRUE(tovel_camera_get_is_moving(camera));
}

}  // namespace
}  // namespace tovel::test
