// The widget in a real window of the X server.

#include <cstdlib>

#include "lib/drawables/tovelgtkgl.h"
#include "lib/drawables/tovelgtkwidget.h"
#include "lib/drawables/toveltiler.h"
#include "lib/gl/tovelopengl.h"
#include "lib/gl/toveltexture2d.h"
#include "lib/scene/tovelbindings.h"
#include "lib/scene/tovelcamera.h"
#include "lib/scene/tovelcursor.h"
#include "lib/scene/tovelselection.h"
#include "tests/viewer/support.h"

// After GoogleTest, whose names X11's macros would spoil.
#include <gdk/gdkx.h>

#include "lib/drawables/glx.h"

namespace tovel::test {
namespace {

// Gives each test a shown window whose widget has drawn one test shape at least once. The members
// below initialise in declaration order before the constructor body runs: the context is read from
// the widget, and the shape is added to that context.
class WindowTest : public testing::Test {
protected:
    static constexpr int LEFT = 300;
    static constexpr int TOP = 200;

    WindowTest() {
        gtk_container_add(GTK_CONTAINER(window), widget);
        gtk_window_set_default_size(GTK_WINDOW(window), 200, 150);
        gtk_window_move(GTK_WINDOW(window), LEFT, TOP);
        gtk_widget_show_all(window);
        look_at_pixels(context);
        wait_for_frame();
    }
    ~WindowTest() override {
        // A test that closes the window itself leaves null here, so it isn't destroyed twice.
        // Destroying the toplevel takes the widget inside it along.
        if (window != nullptr) gtk_widget_destroy(window);
    }

    // Returns void because ASSERT_TRUE returns from its function on failure, which a constructor
    // can't contain.
    void wait_for_frame() {
        // Sampled before the loop runs, so a frame drawn earlier doesn't end the wait.
        const int n_draws = shape->priv->n_draws;
        ASSERT_TRUE(run_main_loop_until([&] { return shape->priv->n_draws > n_draws; }));
    }

    /// What the X server shows once the pending redraws are done, which a capture must equal.
    Ref<GdkPixbuf> screenshot() {
        gdk_window_process_all_updates();
        // A round trip to the server, so the requests sent so far are carried out before the
        // pixels are read back.
        gdk_display_sync(gdk_display_get_default());
        Ref shown = adopt(gdk_pixbuf_get_from_drawable(nullptr, widget->window, nullptr, 0, 0, 0, 0,
                                                       widget->allocation.width,
                                                       widget->allocation.height));
        // EXPECT rather than ASSERT, since this function returns a value. Every screenshot thus
        // also checks the capture.
        EXPECT_EQ(count_differences(shown, adopt(tovel_context_capture_pixbuf(context, FALSE))), 0);
        return shown;
    }

    // Runs the widget's handlers at once, without the X server, so times and positions are exactly
    // those given. The result tells whether the event was handled.
    gboolean send(GdkEvent event) {
        event.any.window = widget->window;
        return gtk_widget_event(widget, &event);
    }

    gboolean send_button(GdkEventType type, guint button, double x) {
        GdkEvent event = {type};
        event.button.button = button;
        event.button.x = x;
        return send(event);
    }

    void send_motion(guint32 time, double x) {
        GdkEvent event = {GDK_MOTION_NOTIFY};
        event.motion.time = time;
        event.motion.x = x;
        send(event);
    }

    /// Sends real input through the X server. Without a window manager, the window is where it
    /// asked to be.
    static void xdotool(const std::string& arguments) {
        // Returns once xdotool has exited. The events it caused still wait for the main loop, so
        // callers must run that before looking at results.
        ASSERT_EQ(std::system(("xdotool " + arguments).c_str()), 0);
    }

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    GtkWidget* widget = GTK_WIDGET(new_object<TovelGtkWidget>());
    TovelContext* context = TOVEL_GTK_WIDGET(widget)->context;
    TestShape* shape = add_test_shape(context, {{20, 20, 120, 100}});
};

TEST_F(WindowTest, TheRubberBandComesAndGoesWithoutDrawingTheScene) {
    tovel_bindings_set_drag(tovel_context_get_bindings(context), 1, 0,
                            command_name(Command::DRAG_CHOOSE_RECT), 0);
    // Swapping leaves the back buffer undefined while copying keeps it, so taking the band off
    // again is checked for both.
    for (const bool use_swap_buffers : {true, false}) {
        tovel_context_set_use_swap_buffers(context, use_swap_buffers);
        tovel_context_changed(context);
        const Ref scene = screenshot();
        EXPECT_EQ(pixel_at(scene, 70, 90), RED);
        EXPECT_EQ(pixel_at(scene, 70, 30), BLACK);
        // Zeroed only after the reference picture, whose own drawing would otherwise count.
        shape->priv->n_draws = 0;

        tovel_context_event_button_press(context, 0, {}, TOVEL_BUTTON_LEFT, 40, 60);
        // The band grows in steps, with a screenshot at each, so a band left behind by an earlier
        // step would remain in the picture.
        for (const int u : {50, 60, 100}) {
            tovel_context_event_mouse_move(context, 0, {}, u, 120);
            screenshot();
        }
        // From (40, 60) to (100, 120) the outline has four sides of 60 pixels, 240 in all, with 4
        // allowed for the corners. A leftover edge from u = 50 or 60 would add far more.
        EXPECT_NEAR(count_differences(screenshot(), scene), 4 * 60, 4);
        tovel_context_event_button_release(context, 0, {}, TOVEL_BUTTON_LEFT, 100, 120);
        EXPECT_EQ(count_differences(screenshot(), scene), 0);
        EXPECT_EQ(shape->priv->n_draws, 0);
    }
}

TEST_F(WindowTest, ThePictureSurvivesResizingRealizingAgainAndTiling) {
    // At 403 pixels an RGB row has 1209 bytes, not a multiple of four, so rows with and without
    // padding differ in length.
    gtk_window_resize(GTK_WINDOW(window), 403, 301);
    // The resize is only a request; the new allocation arrives through the main loop.
    ASSERT_TRUE(run_main_loop_until([&] { return widget->allocation.width == 403; }));
    const Ref offscreen = new_pbuffer(403, 301);
    tovel_context_copy_to(context, offscreen->context);
    // Drawn at the same size but apart from the window, this is the reference for all the
    // comparisons below.
    const Ref expected = render(offscreen->context);
    EXPECT_EQ(count_differences(screenshot(), expected), 0);

    // Removing the widget drops the container's reference, so this one keeps it alive until it is
    // added again.
    const Ref held(widget);
    gtk_container_remove(GTK_CONTAINER(window), widget);
    // Outside a window the widget is unrealized, and there is nothing to render into.
    EXPECT_EQ(render(context), nullptr);
    gtk_container_add(GTK_CONTAINER(window), widget);
    wait_for_frame();
    EXPECT_EQ(count_differences(screenshot(), expected), 0);

    const Ref tiler = adopt(new_object<TovelTiler>("context", context));
    EXPECT_EQ(
        count_differences(adopt(tovel_tiler_draw_to_pixbuf(tiler, 403, 301, 1, FALSE)), expected),
        0);
    // Tiling used the window's own context, so the window must show the same picture afterwards.
    EXPECT_EQ(count_differences(screenshot(), expected), 0);
}

TEST_F(WindowTest, TexturesAreSharedWithPbuffers) {
    // Declared before the texture, so the texel outlives it.
    guchar texel[] = {0, 0, 255};
    const Ref texture = adopt(
        tovel_texture2d_new_from_data(texel, TOVEL_TEXTURE_RGB, FALSE, 1, 1, 1, nullptr, nullptr));
    shape->priv->on_draw = [&](const TovelDrawParams* params) {
        const ScreenRelativeScope in_pixels(params);
        // The rectangle must show whichever way it winds in these coordinates.
        glDisable(GL_CULL_FACE);
        glColor3f(1, 1, 1);
        tovel_texture2d_begin(texture, params);
        // No texture coordinates are given: with a single texel, each of them yields the same
        // colour.
        glRecti(0, 0, 10, 10);
        tovel_texture2d_end(texture);
    };
    Ref offscreen = new_pbuffer(20, 20);
    tovel_context_copy_to(context, offscreen->context);
    EXPECT_EQ(pixel_at(render(offscreen->context), 5, 5), BLUE);
    // The pbuffer was the first to draw the texture. It goes away before the window draws, so the
    // texture has to outlive the context that first used it.
    offscreen.reset();
    texel[0] = 255;  // would show if the texture were uploaded again
    tovel_context_changed(context);
    EXPECT_EQ(pixel_at(screenshot(), 5, 5), BLUE);
}

TEST_F(WindowTest, APbufferCapturesTheBackgroundsAlphaAsTheWindowDoes) {
    const auto background_alpha = [](TovelContext* shown) {
        const Ref image = adopt(tovel_context_capture_pixbuf(shown, TRUE));
        // The fourth byte is the alpha of the top left pixel, which the shape doesn't cover.
        return gdk_pixbuf_get_pixels(image)[3];
    };
    const Ref offscreen = new_pbuffer(20, 20);
    render(offscreen->context);
    // Compared with each other, not with a number, since a window's format may have no alpha bits.
    EXPECT_EQ(background_alpha(offscreen->context), background_alpha(context));
}

TEST_F(WindowTest, QuickMotionsAreMergedButNeverLostOrLate) {
    std::vector<int> moves;
    const Connection moved = connect(context, "mouse_drag_move_command",
                                     [&](const TovelMouseCommand* command) -> gboolean {
                                         moves.push_back(command->u1);
                                         return TRUE;
                                     });
    // Button 8 is passed on as unhandled, while button 1 below takes the focus and begins the
    // drag.
    EXPECT_FALSE(send_button(GDK_BUTTON_PRESS, 8, 0));
    send_button(GDK_BUTTON_PRESS, 1, 0);
    EXPECT_TRUE(gtk_widget_is_focus(widget));
    // This motion only starts the drag and isn't reported as a move. The next comes 26 ms later
    // and passes at once, with 20.9 cut to 20. Those at 1036 and 1040 follow too closely and are
    // held, the later replacing the earlier, so 30 never arrives.
    send_motion(1000, 10);
    send_motion(1026, 20.9);
    send_motion(1036, 30);
    send_motion(1040, 40);
    EXPECT_EQ(moves, std::vector({20}));
    // No further input is sent, so the held 40 has to arrive by itself from the main loop.
    ASSERT_TRUE(run_main_loop_until([&] { return moves.size() > 1; }));
    send_motion(1050, 50);
    // The release must deliver the held 50 first, or the drag would end short of its last
    // position.
    send_button(GDK_BUTTON_RELEASE, 1, 50);
    EXPECT_EQ(moves, std::vector({20, 40, 50}));
}

TEST_F(WindowTest, AHandleShowsItsCursorUntilThePointerOrTheShapeLeaves) {
    const Ref hand = adopt(new_object<TovelCursor>("name", TOVEL_CURSOR_HAND));
    // The handle covers the same area as the shape, so one position tests both.
    shape->priv->handles = shape->priv->quads;
    shape->priv->handle_cursor = hand;
    tovel_context_set_default_cursor(context, adopt(new_object<TovelCursor>()));
    tovel_context_set_handle_mouse_overs(context, TRUE);
    const auto cursor_at = [&](int u, int v) {
        tovel_context_event_mouse_move(context, 0, {}, u, v);
        return gdk_window_get_cursor(widget->window)->type;
    };
    EXPECT_EQ(cursor_at(70, 90), GDK_HAND2);
    EXPECT_EQ(cursor_at(5, 5), GDK_LEFT_PTR);
    EXPECT_EQ(cursor_at(70, 90), GDK_HAND2);
    // The pointer stays where it is: losing the shape alone must bring the default cursor back.
    tovel_context_remove_all_shapes(context);
    EXPECT_EQ(gdk_window_get_cursor(widget->window)->type, GDK_LEFT_PTR);
}

TEST_F(WindowTest, ClosingLeavesNoTimerAndAnEmptyContext) {
    // Keeps the context alive after its widget is gone, so that it can still be questioned.
    const Ref held(context);
    SignalCounter destroyed(context, "destroy");
    send_motion(1000, 10);
    // One millisecond after the last motion, this one is held back, so a delivery is still pending
    // when the window closes.
    send_motion(1001, 11);
    gtk_widget_destroy(std::exchange(window, nullptr));
    // Gives a leftover timer the chance to fire into the destroyed widget.
    run_main_loop(40);
    EXPECT_EQ(destroyed.take(), 1);
    EXPECT_EQ(tovel_context_get_drawable(context), nullptr);
    EXPECT_EQ(render(context), nullptr);
}

TEST_F(WindowTest, RealInputSelectsZoomsAndRotates) {
    TovelCamera* camera = tovel_context_get_camera(context);
    // Screen coordinates: 370 is LEFT + 70 and 290 is TOP + 90, so the click lands on widget pixel
    // (70, 90), inside the shape.
    xdotool("mousemove 370 290 click 1");
    EXPECT_TRUE(run_main_loop_until(
        [&] { return tovel_selection_size(tovel_context_get_selection(context)) == 1; }));

    // X reports a turn of the wheel as a click, and button 4 is the wheel turned up.
    xdotool("click 4");
    EXPECT_TRUE(run_main_loop_until([&] { return tovel_camera_get_radius(camera) < 60; }));

    bool has_ended = false;
    const Connection ended = connect(context, "mouse_drag_end_command", [&](gpointer) -> gboolean {
        has_ended = true;
        return FALSE;
    });
    // The pause keeps the motion that starts the drag from being merged with the next.
    xdotool(
        "mousedown 1 sleep 0.05 mousemove 380 290 sleep 0.05 mousemove 410 290 mouseup 1 mousemove "
        "0 0");
    // The end of the drag is awaited because the rotation is complete only then. The final move to
    // (0, 0) comes after the release and takes no part in it.
    ASSERT_TRUE(run_main_loop_until([&] { return has_ended; }));
    double azimuth = 0;
    tovel_camera_get_orient_azel(camera, &azimuth, nullptr);
    EXPECT_GT(std::abs(azimuth), 5);
}

TEST(WindowFormats, GlxFailingToChooseIsToldFromNothingMatching) {
    Display* display = GDK_DISPLAY_XDISPLAY(gdk_display_get_default());
    const int impossible[] = {GLX_DEPTH_SIZE, 1000};
    // Neither zero nor a plausible error, so the zero expected below proves that the call wrote
    // it.
    int x_error = -1;
    EXPECT_TRUE(find_configs(display, DefaultScreen(display), impossible, &x_error).empty());
    EXPECT_EQ(x_error, 0);
    const int any[] = {GLX_DEPTH_SIZE, 0};
    EXPECT_FALSE(find_configs(display, DefaultScreen(display), any, &x_error).empty());
    EXPECT_EQ(x_error, 0);
    // Screens are numbered from 0 to ScreenCount - 1, so this one can't exist. The list is empty
    // as before, and only the error tells the two cases apart.
    EXPECT_TRUE(find_configs(display, ScreenCount(display) + 7, any, &x_error).empty());
    EXPECT_NE(x_error, 0);
}

// The merits weigh as powers of two, so one outweighs the sum of those after it: 256 against at
// most 128 + 64 + ... + 1 = 255. Here 320 beats 191, although the second format has more merits.
TEST(WindowFormats, AnEarlierMeritOutweighsAllLaterOnes) {
    const WindowFormat poor_copying = {false, true, true, 0, 8, 2, 8, 8};
    const WindowFormat rich_exchanging = {true, false, false, 16, 24, 8, 0, 0};
    EXPECT_EQ(score_format(poor_copying), 256 + 64);
    EXPECT_EQ(score_format(rich_exchanging), 128 + 32 + 16 + 8 + 4 + 2 + 1);
}

}  // namespace
}  // namespace tovel::test
