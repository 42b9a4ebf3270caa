// From a context's events to its commands, handles and selection.

#include <gdk/gdkkeysyms.h>

#include "lib/scene/tovelbindings.h"
#include "lib/scene/tovelcamera.h"
#include "lib/scene/tovelselection.h"
#include "tests/viewer/support.h"

namespace tovel::test {
namespace {

using Log = std::vector<std::string>;

constexpr TovelModifier NO_KEYS = {};
constexpr TovelButton LEFT = TOVEL_BUTTON_LEFT;
constexpr TovelButton RIGHT = TOVEL_BUTTON_RIGHT;

// Feeds window events to the context and watches what comes out. Handle 0 covers only the bottom
// left pixel of the window.
class InputTest : public SceneTest {
protected:
    InputTest() {
        look_at_pixels(context);
        shape->priv->handles = {{0, 0, 1, 1}, {25, 25, 35, 35}};
        // Window positions cannot be converted to the scene before a first frame has been drawn.
        tovel_context_draw(context, nullptr);
    }

    void press(TovelButton button, int u, int v, guint32 time = 0, TovelModifier keys = NO_KEYS) {
        tovel_context_event_button_press(context, time, keys, button, u, v);
    }
    void move(int u, int v) { tovel_context_event_mouse_move(context, 0, NO_KEYS, u, v); }
    // The position (0, 0) is not where the gesture ends: a drag is expected to end where the last
    // move left it.
    void release() { tovel_context_event_button_release(context, 0, NO_KEYS, LEFT, 0, 0); }

    // The first move turns the press into a drag if it goes far enough, and only the second is
    // reported as a move. A shorter way stays a click.
    void drag(int u0, int v0, int u1, int v1) {
        press(LEFT, u0, v0);
        move(u1, v1);
        move(u1, v1);
        release();
    }

    double azimuth() {
        double degrees = 0;
        tovel_camera_get_orient_azel(camera, &degrees, nullptr);
        return degrees;
    }

    /// Its items lie around (30, 120) and (130, 120) in the window; handle 1 lies over item 0.
    TestShape* shape = add_shape({{10, 10, 50, 50}, {110, 10, 150, 50}});
    TovelBindings* bindings = tovel_context_get_bindings(context);
    TovelSelection* selection = tovel_context_get_selection(context);
};

TEST_F(InputTest, GesturesBecomeCommands) {
    Log log;
    std::vector<Connection> connections;
    for (const std::string kind : {"click", "drag_start", "drag_move", "drag_end"}) {
        const std::string signal = "mouse_" + kind + "_command";
        // Returning TRUE takes the command, so the camera and the selection do not act on it and
        // every gesture starts from the same state.
        connections.push_back(connect(
            context, signal.c_str(), [&log, kind](const TovelMouseCommand* command) -> gboolean {
                log.push_back(kind + ' ' + g_quark_to_string(command->name) + ' ' +
                              std::to_string(command->u1));
                return TRUE;
            }));
    }
    const auto expect = [&](const Log& expected) {
        release();
        EXPECT_EQ(std::exchange(log, {}), expected);
    };

    // The clock wraps between the presses: from 11 before the wrap to 19 after it is 30 ms. Two
    // buttons that close together count as the centre one.
    press(LEFT, 10, 10, G_MAXUINT32 - 10);
    press(RIGHT, 10, 10, 19);  // 30 ms later
    expect({"click click-centre 10"});
    press(RIGHT, 10, 10, 1000);
    // After 60 ms it is too late for a centre click, so the first button keeps the gesture and the
    // second is ignored.
    press(LEFT, 10, 10, 1060);
    expect({"click click-menu 10"});
    // The additional bit 8 must not hide the binding for control, and two pixels of movement are
    // still a click.
    press(LEFT, 10, 10, 0, TovelModifier(TOVEL_MOD_CONTROL | 8));
    move(12, 8);
    expect({"click click-select-toggle 10"});
    press(LEFT, 10, 10);
    // Three pixels are enough for a drag. A second button pressed from then on changes nothing,
    // however soon it comes.
    move(10, 13);
    press(RIGHT, 10, 13, 1);
    move(11, 13);
    expect({"drag_start drag-rotate 10", "drag_move drag-rotate 11", "drag_end drag-rotate 11"});
    // Nothing is bound to a drag with this modifier, so neither its start nor its end is reported.
    press(LEFT, 10, 10, 0, TOVEL_MOD_ALT);
    move(50, 50);
    move(60, 60);
    expect({});
    tovel_context_event_scroll(context, 0, NO_KEYS, TOVEL_SCROLL_DOWN, 7, 7);
    expect({"click click-zoomout 7"});
}

TEST_F(InputTest, KeysReachTheirOwnHandlersAndNothingWhileFrozen) {
    double argument = 0;
    const Connection zoom_out = connect(context, "key_command::key-zoom-out",
                                        [&](const TovelKeyCommand* command) -> gboolean {
                                            argument = command->arg;
                                            return TRUE;
                                        });
    const auto radius_after = [&](guint key) {
        EXPECT_TRUE(tovel_context_event_key_press(context, 0, NO_KEYS, key));
        return tovel_camera_get_radius(camera);
    };
    // The handler took the zoom, so the camera keeps its radius of 75. Its signal detail names one
    // command, which is why zooming in below does reach the camera.
    EXPECT_EQ(radius_after(GDK_KEY_Page_Down), 75);
    EXPECT_EQ(argument, M_SQRT2);
    {
        const ContextFreeze freeze(context);
        // While frozen the key still counts as handled, but it has no effect.
        EXPECT_EQ(radius_after(GDK_KEY_Page_Up), 75);
    }
    EXPECT_DOUBLE_EQ(radius_after(GDK_KEY_Page_Up), 75 / M_SQRT2);
    EXPECT_TRUE(tovel_context_get_is_moving(context));
    EXPECT_FALSE(tovel_context_event_key_press(context, 0, NO_KEYS, GDK_KEY_q));
}

TEST_F(InputTest, ClicksChangeTheSelection) {
    constexpr int FIRST = 30, SECOND = 130, NOTHING = 80;
    std::vector<std::pair<TovelShape*, guint>> menus;
    const Connection menu = connect(context, "menu", [&](int, int, TovelShape* hit, guint item) {
        menus.emplace_back(hit, item);
    });
    // Each step starts from the selection that the one before left. A menu click keeps the
    // selection if its item is already in it, otherwise selects that item alone, and clears it
    // over nothing.
    const struct {
        Command command;
        int u;
        bool first, second;
    } steps[] = {
        {Command::CLICK_SELECT_ONE, FIRST, true, false},
        {Command::CLICK_SELECT_ADD, SECOND, true, true},
        {Command::CLICK_SELECT_ADD, NOTHING, true, true},
        {Command::CLICK_MENU, SECOND, true, true},
        {Command::CLICK_SELECT_REMOVE, FIRST, false, true},
        {Command::CLICK_SELECT_ONE_TOGGLE, FIRST, true, false},
        {Command::CLICK_SELECT_TOGGLE, SECOND, true, true},
        {Command::CLICK_SELECT_ONE, NOTHING, false, false},
        {Command::CLICK_MENU, FIRST, true, false},
        {Command::CLICK_MENU, NOTHING, false, false},
    };
    for (const auto& step : steps) {
        // The loop variable is a reference into the array, so the difference is the index of the
        // failing step.
        SCOPED_TRACE(&step - steps);
        tovel_bindings_set_click(bindings, LEFT, 0, command_name(step.command), 0);
        press(LEFT, step.u, 120);
        release();
        EXPECT_EQ(tovel_selection_is_selected(selection, shape->shape(), 0), step.first);
        EXPECT_EQ(tovel_selection_is_selected(selection, shape->shape(), 1), step.second);
    }
    EXPECT_EQ(menus, (decltype(menus){{shape->shape(), 1}, {shape->shape(), 0}, {nullptr, 0}}));
}

TEST_F(InputTest, ChoosingReportsPositions) {
    std::vector<int> chosen;
    const Connection point = connect(context, "choose_point", [&](int u, int v) {
        chosen = {u, v};
    });
    const Connection line = connect(context, "choose_line", [&](int u0, int v0, int u1, int v1) {
        chosen = {u0, v0, u1, v1};
    });
    const Connection rect = connect(context, "choose_rect", [&](const GdkRectangle* r) {
        chosen = {r->x, r->y, r->width, r->height};
    });

    tovel_bindings_set_click(bindings, LEFT, 0, command_name(Command::CLICK_CHOOSE), 0);
    // One pixel of movement is still a click, and it reports where the button went down.
    drag(5, 6, 6, 6);
    EXPECT_EQ(chosen, std::vector({5, 6}));
    tovel_bindings_set_drag(bindings, LEFT, 0, command_name(Command::DRAG_CHOOSE_LINE), 0);
    drag(50, 60, 20, 10);
    EXPECT_EQ(chosen, std::vector({50, 60, 20, 10}));
    tovel_bindings_set_drag(bindings, LEFT, 0, command_name(Command::DRAG_CHOOSE_RECT), 0);
    drag(50, 60, 20, 10);
    // The size keeps the direction of the drag: 20 - 50 = -30 and 10 - 60 = -50, measured from
    // where it began.
    EXPECT_EQ(chosen, std::vector({50, 60, -30, -50}));
}

TEST_F(InputTest, TheRubberBandEndsEvenIfTheApplicationTakesTheCommand) {
    const Ref before = render(context);
    // Taking the end command keeps the selection unchanged, so any difference between the two
    // images would be a band left behind.
    const Connection selects =
        connect(context, "mouse_drag_end_command", [](gpointer) -> gboolean { return TRUE; });
    tovel_bindings_set_drag(bindings, LEFT, 0, command_name(Command::DRAG_SELECT_SET), 0);
    drag(50, 60, 20, 10);
    EXPECT_EQ(count_differences(render(context), before), 0);
}

TEST_F(InputTest, HandlesComeBeforeTheCameraAndTheSelection) {
    drag(30, 120, 30, 120);
    drag(30, 120, 60, 120);
    EXPECT_EQ(shape->priv->calls, (Log{"click 1", "start 1", "move 1", "end 1"}));
    EXPECT_EQ(tovel_selection_size(selection), 0U);
    EXPECT_EQ(azimuth(), 0);

    // Once the shape declines, the same click goes on to select the item under the handle and the
    // same drag turns the camera.
    shape->priv->takes_commands = false;
    drag(30, 120, 30, 120);
    drag(30, 120, 60, 120);
    EXPECT_EQ(tovel_selection_size(selection), 1U);
    EXPECT_NE(azimuth(), 0);
}

TEST_F(InputTest, MouseOversAreTrackedOnRequest) {
    move(30, 120);
    tovel_context_set_handle_mouse_overs(context, TRUE);
    // The shape's calls and the context's signal go into one log, which shows that the shape is
    // told first.
    Log& log = shape->priv->calls;
    const Connection entered =
        connect(context, "handle_enter", [&](TovelShape*, guint) -> gboolean {
            log.emplace_back("context");
            return FALSE;
        });
    move(30, 120);
    // Still over the same handle, so nothing new is logged. The first move of the test left no
    // trace either, as tracking was off.
    move(31, 121);
    EXPECT_TRUE(tovel_context_is_mouse_over_handle(context, shape->shape(), 1));
    move(0, HEIGHT - 1);
    tovel_context_event_leave(context, 0, -1, 0);
    EXPECT_EQ(log, (Log{"enter 1", "context", "leave 1", "enter 0", "context", "leave 0"}));
}

TEST_F(InputTest, AShapeThatLeavesMidDragIsLetGo) {
    tovel_context_set_handle_mouse_overs(context, TRUE);
    move(30, 120);
    press(LEFT, 30, 120);
    move(40, 120);
    // Both the mouse-over and the drag refer to the shape here. A weak reference shows whether
    // either of them keeps it alive after it is destroyed.
    WeakRef<TestShape> watched;
    watched.reset(shape);
    tovel_shape_destroy(shape->shape());
    EXPECT_EQ(watched.get(), nullptr);
    move(90, 120);
    release();
    EXPECT_EQ(azimuth(), 0) << "the camera never saw this drag start";
}

TEST_F(InputTest, AHandlerMayReleaseTheDrawable) {
    // The selection is emitting the signal when its context goes away, so it is held here. Being
    // declared first, it also outlives the connection made to it.
    const Ref held(selection);
    // Drops the fixture's pbuffer in the middle of the release event, which then has to finish
    // without it.
    const Connection closes = connect(selection, "changed", [&] { pbuffer.reset(); });
    tovel_context_set_handle_mouse_overs(context, TRUE);
    press(RIGHT, 130, 120);
    release();
    EXPECT_EQ(pbuffer, nullptr);
}

}  // namespace
}  // namespace tovel::test
