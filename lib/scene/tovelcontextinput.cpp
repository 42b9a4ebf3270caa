// Events become commands through the bindings, and commands are emitted as signals. The class
// handlers of those signals then offer them to a handle, the camera, the slicer and the context.

#include <algorithm>
#include <array>
#include <cstdlib>

#include "lib/base/tovelcommands.h"
#include "lib/base/tovelmarshal.h"
#include "lib/scene/tovelbindings.h"
#include "lib/scene/tovelcamera.h"
#include "lib/scene/tovelcontextprivate.h"
#include "lib/scene/toveldrawable.h"
#include "lib/scene/tovelselection.h"
#include "lib/scene/tovelshape.h"
#include "lib/scene/tovelslicer.h"

using tovel::builtin_command;
using tovel::Command;
using tovel::Handle;
using tovel::MouseState;
using tovel::Ref;

namespace {

/// A press becomes a drag once the pointer is this many pixels away along either axis.
constexpr int DRAG_THRESHOLD = 3;
/// Left and right pressed less than this many milliseconds apart are the middle button.
constexpr int CHORD_TIME = 50;

struct {
    guint key, click, drag_start, drag_move, drag_end;
    guint menu, choose_point, choose_rect, choose_line;
    guint handle_enter, handle_leave;
} signals;

TovelModifier known_modifiers(TovelModifier state) {
    return TovelModifier(state & (TOVEL_MOD_SHIFT | TOVEL_MOD_CONTROL | TOVEL_MOD_ALT));
}

// The name is a quark and serves as the signal's detail, so a handler can be connected to a single
// command. The answer is dropped: when the emission returns, the handlers have done whatever there
// was to do.
template <typename AnyCommand>
void emit_command(TovelContext* context, guint signal, const AnyCommand& command) {
    gboolean is_handled = FALSE;
    g_signal_emit(context, signal, command.name, &command, &is_handled);
}

// Handles

Handle handle_at(TovelContext* context, int u, int v) {
    TovelShape* shape = nullptr;
    guint number = 0;
    tovel_context_find_handle(context, u, v, &shape, &number);
    return {Ref(shape), number};
}

/// The handle that a command is to be offered to first, if any.
Handle handle_for(TovelContext* context, const TovelMouseCommand* command) {
    // The binding decides whether handles matter; without the flag no pick is made. The place
    // searched is the press, not the pointer: a press at (100, 50) that becomes a drag at (103,
    // 50) takes the handle at (100, 50).
    if ((command->modifier & TOVEL_COMMAND_USE_HANDLES) == 0) return {};
    return handle_at(context, command->u0, command->v0);
}

/// Tells the shape and then the context, whatever the shape answers.
void emit_crossing(TovelContext* context, const Handle& handle, const char* shape_signal,
                   guint context_signal) {
    gboolean is_handled = FALSE;
    g_signal_emit_by_name(handle.shape, shape_signal, handle.number, context, &is_handled);
    g_signal_emit(context, context_signal, 0, handle.shape.get(), handle.number, &is_handled);
}

void set_mouse_over(TovelContext* context, const Handle& handle) {
    Handle& over = context->priv->mouse.over;
    // Motion within one handle emits nothing. Going from handle 2 to handle 3 of a shape gives a
    // leave for 2 and then an enter for 3.
    if (over.is(handle.shape, handle.number)) return;
    if (over.shape) {
        // The record is emptied before the leave is emitted, so a handler that asks finds no
        // handle under the pointer. The exchanged value keeps the shape alive until both signals
        // are out.
        emit_crossing(context, std::exchange(over, {}), "handle-leave", signals.handle_leave);
    }
    over = handle;
    if (handle.shape) emit_crossing(context, handle, "handle-enter", signals.handle_enter);
}

void track_mouse_over(TovelContext* context, int x, int y) {
    if (context->priv->handle_mouse_overs) set_mouse_over(context, handle_at(context, x, y));
}

/// Shows `cursor`, or the default one if it is null.
void show_cursor(TovelContext* context, TovelCursor* cursor) {
    const auto* priv = context->priv;
    if (priv->drawable) {
        tovel_drawable_set_cursor(priv->drawable, cursor ? cursor : priv->default_cursor.get());
    }
}

// Runs after the connected handlers, and only if none of them returned TRUE, so an application can
// choose another cursor by handling the signal itself. If the shape gives null for the handle, the
// default cursor is shown.
gboolean tovel_context_real_handle_enter(TovelContext* context, TovelShape* shape, guint handle) {
    if (context->priv->handle_cursors) {
        show_cursor(context, tovel_shape_get_handle_cursor(shape, handle));
    }
    return TRUE;
}

gboolean tovel_context_real_handle_leave(TovelContext* context, TovelShape* /*shape*/,
                                         guint /*handle*/) {
    show_cursor(context, nullptr);
    return TRUE;
}

// The default handlers of commands

template <typename AnyCommand>
bool accepts(TovelContext* context, const AnyCommand* command) {
    TOVEL_RETURN_VAL_IF_FAIL(command != nullptr, false);
    // A frozen context refuses without a message, and its default handlers then leave the command
    // unhandled.
    return !tovel_context_get_is_frozen(context);
}

/// Offers a command to the camera and then to the slicer; returns whether either took it.
template <typename AnyCommand>
bool offer_to_view(TovelContext* context, const AnyCommand* command,
                   gboolean (*to_camera)(TovelCamera*, const AnyCommand*),
                   gboolean (*to_slicer)(TovelSlicer*, const AnyCommand*)) {
    // Both references are taken before either object is asked, since handlers that run meanwhile
    // may give the context another camera or slicer. The command still goes to the pair that was
    // there at the start. Only the slicer may be null.
    const Ref camera(context->priv->camera.get());
    const Ref slicer(context->priv->slicer.get());
    return to_camera(camera, command) || (slicer && to_slicer(slicer, command));
}

gboolean tovel_context_real_key_command(TovelContext* context, const TovelKeyCommand* command) {
    if (!accepts(context, command)) return FALSE;
    if (offer_to_view(context, command, tovel_camera_key, tovel_slicer_key)) return TRUE;
    switch (builtin_command(command->name)) {
        case Command::KEY_REDRAW: tovel_context_changed(context); return TRUE;
        case Command::KEY_REDRAW_PRINTQUALITY: return TRUE;
        default: return FALSE;
    }
}

void select_for_menu(TovelSelection* selection, TovelShape* shape, guint item) {
    // A menu opened on a part of a larger selection leaves the selection whole, so the menu can
    // act on all of it. On an unselected part, that part alone becomes the selection.
    if (!tovel_selection_is_selected(selection, shape, item)) {
        tovel_selection_select_one(selection, shape, item);
    }
}

constexpr struct {
    // A click finds its row by command, and on_hit then gets the part that was hit. On a miss, the
    // two select-one clicks and the menu click clear the selection, while adding, removing and
    // toggling leave it as it is.
    Command command;
    void (*on_hit)(TovelSelection*, TovelShape*, guint);
    bool miss_unselects_all;
} SELECTING_CLICKS[] = {
    {Command::CLICK_SELECT_ONE, tovel_selection_select_one, true},
    {Command::CLICK_SELECT_ADD, tovel_selection_select, false},
    {Command::CLICK_SELECT_REMOVE, tovel_selection_unselect, false},
    {Command::CLICK_SELECT_TOGGLE, tovel_selection_select_toggle, false},
    {Command::CLICK_SELECT_ONE_TOGGLE, tovel_selection_select_one_toggle, true},
    {Command::CLICK_MENU, select_for_menu, true},
};

/// Acts on a click that changes the selection; returns false for any other.
bool select_by_click(TovelContext* context, Command command, int u, int v) {
    const auto* click = std::ranges::find_if(
        SELECTING_CLICKS, [command](const auto& row) { return row.command == command; });
    if (click == std::end(SELECTING_CLICKS)) return false;

    const GdkRectangle pixel = {static_cast<int>(u - 0.5), static_cast<int>(v - 0.5), 1, 1};
    TovelPickHit hit = {};
    tovel_context_pick_top(context, &pixel, &hit);
    // A miss leaves the shape null. The references hold both objects through the calls below,
    // whose handlers may remove the shape or drop the context.
    const Ref shape(hit.shape);
    const Ref selection(context->priv->selection.get());
    if (shape) {
        click->on_hit(selection, shape, hit.item);
    } else if (click->miss_unselects_all) {
        tovel_selection_unselect_all(selection);
    }
    // The menu signal comes after the selection has been brought up to date, so its handler can
    // act on it. It is emitted on a miss too, with a null shape and item 0.
    if (command == Command::CLICK_MENU) {
        g_signal_emit(context, signals.menu, 0, u, v, shape.get(), hit.item);
    }
    return true;
}

gboolean tovel_context_real_mouse_click_command(TovelContext* context,
                                                const TovelMouseCommand* command) {
    if (!accepts(context, command)) return FALSE;
    const Handle handle = handle_for(context, command);
    if (handle.shape && tovel_shape_handle_click(handle.shape, handle.number, command)) return TRUE;
    if (offer_to_view(context, command, tovel_camera_mouse_click, tovel_slicer_mouse_click)) {
        return TRUE;
    }

    const Command name = builtin_command(command->name);
    if (name != Command::CLICK_CHOOSE) {
        return select_by_click(context, name, command->u0, command->v0);
    }
    g_signal_emit(context, signals.choose_point, 0, command->u0, command->v0);
    return TRUE;
}

/// These only show a rubber band; a handler of the application does the selecting.
bool is_selecting_drag(Command name) {
    return name == Command::DRAG_SELECT_SET || name == Command::DRAG_SELECT_ADD ||
           name == Command::DRAG_SELECT_REMOVE;
}

/// Takes away the rubber band and lets go of the handle. Returns the state that the drag was in.
tovel::DragState finish_drag(TovelContext* context) {
    // The flags must be read before they are cleared, as they tell whether a band is showing. A
    // second call finds an empty state and changes nothing, so the end of the drag and the release
    // of the button can both call this.
    if (context->priv->drag.has_overlay()) tovel_context_changed_front(context);
    return std::exchange(context->priv->drag, {});
}

gboolean tovel_context_real_mouse_drag_start_command(TovelContext* context,
                                                     const TovelMouseCommand* command) {
    if (!accepts(context, command)) return FALSE;
    finish_drag(context);
    const Handle handle = handle_for(context, command);
    if (handle.shape &&
        tovel_context_mouse_drag_attach_to_handle(context, handle.shape, handle.number, command)) {
        return TRUE;
    }

    tovel::DragState& drag = context->priv->drag;
    // The binding's flags are set before the camera and the slicer are asked, so a drag that one
    // of them takes can show a band too.
    drag.draws_line = (command->modifier & TOVEL_COMMAND_DRAG_DRAW_LINE) != 0;
    drag.draws_rect = (command->modifier & TOVEL_COMMAND_DRAG_DRAW_RECT) != 0;
    if (offer_to_view(context, command, tovel_camera_mouse_drag_start,
                      tovel_slicer_mouse_drag_start)) {
        return TRUE;
    }

    const Command name = builtin_command(command->name);
    if (name == Command::DRAG_CHOOSE_LINE) {
        drag.draws_line = true;
    } else if (name == Command::DRAG_CHOOSE_RECT || is_selecting_drag(name)) {
        drag.draws_rect = true;
    } else {
        // The name is not handled here, but a band that its binding asked for stays until the drag
        // ends, so a drag that only the application knows can have one.
        return FALSE;
    }
    return TRUE;
}

gboolean tovel_context_real_mouse_drag_move_command(TovelContext* context,
                                                    const TovelMouseCommand* command) {
    if (!accepts(context, command)) return FALSE;
    // A copy, whose reference keeps the shape alive even if it is removed from the context during
    // the call.
    const tovel::DragState drag = context->priv->drag;
    if (drag.is_attached) {
        // Attached without a shape means that tovel::release_handles let go of it in the middle of
        // the drag. The remaining moves are swallowed, or they would reach a camera that was never
        // told of the start.
        if (drag.handle.shape) {
            tovel_shape_handle_drag_move(drag.handle.shape, drag.handle.number, command);
        }
        return TRUE;
    }
    if (offer_to_view(context, command, tovel_camera_mouse_drag_move,
                      tovel_slicer_mouse_drag_move)) {
        return TRUE;
    }
    if (drag.has_overlay()) tovel_context_changed_front(context);
    return drag.has_overlay();
}

gboolean tovel_context_real_mouse_drag_end_command(TovelContext* context,
                                                   const TovelMouseCommand* command) {
    if (!accepts(context, command)) return FALSE;
    // The state is taken out before anyone is told, so the handle is released and the band gone
    // whatever the callbacks do. The local copy still says whom the drag belonged to.
    const tovel::DragState drag = finish_drag(context);
    if (drag.is_attached) {
        if (drag.handle.shape) {
            tovel_shape_handle_drag_end(drag.handle.shape, drag.handle.number, command);
        }
        return TRUE;
    }
    if (offer_to_view(context, command, tovel_camera_mouse_drag_end, tovel_slicer_mouse_drag_end)) {
        return TRUE;
    }

    const auto [u0, v0, u1, v1] = std::array{command->u0, command->v0, command->u1, command->v1};
    const Command name = builtin_command(command->name);
    if (name == Command::DRAG_CHOOSE_RECT) {
        // The sign of the size keeps the direction: a drag from (50, 40) to (20, 60) gives {50,
        // 40, -30, 20}. Subtracting in 64 bits avoids signed overflow for extreme coordinates.
        const GdkRectangle rect = {u0, v0, static_cast<int>(gint64{u1} - u0),
                                   static_cast<int>(gint64{v1} - v0)};
        g_signal_emit(context, signals.choose_rect, 0, &rect);
    } else if (name == Command::DRAG_CHOOSE_LINE) {
        g_signal_emit(context, signals.choose_line, 0, u0, v0, u1, v1);
    } else {
        return is_selecting_drag(name);
    }
    return TRUE;
}

// From events to commands

TovelMouseCommand command_at(TovelContext* context, TovelButton button, TovelModifier state, int x,
                             int y) {
    return {context, button, known_modifiers(state), x, y, x, y, 0, {}};
}

void emit_click_if_bound(TovelContext* context, TovelMouseCommand command) {
    if (tovel_bindings_lookup_click(context->priv->bindings, command.button, command.state,
                                    &command.name, &command.modifier)) {
        emit_command(context, signals.click, command);
    }
}

void start_drag(TovelContext* context) {
    MouseState& mouse = context->priv->mouse;
    TovelMouseCommand& command = mouse.command;
    // The lookup writes into the stored command, so later moves and the end of the drag carry the
    // name and modifier found here, even if the bindings or the modifier keys change meanwhile.
    const bool is_bound = tovel_bindings_lookup_drag(
        context->priv->bindings, command.button, command.state, &command.name, &command.modifier);
    // An unbound drag has a phase of its own, so that its moves are ignored and its release does
    // not count as a click. The phase is set before the signal, so events that arrive while a
    // handler runs find the drag under way.
    mouse.phase = is_bound ? MouseState::DRAGGING : MouseState::DRAGGING_UNBOUND;
    if (is_bound) emit_command(context, signals.drag_start, command);
}

bool is_chord(const MouseState& mouse, TovelButton button, guint32 time) {
    const auto [low, high] = std::minmax(mouse.command.button, button);
    // The unsigned difference stays right when the clock wraps round: for presses at 4294967290
    // and then 20 it is 26, which is a chord. A difference of exactly 50 is not.
    return low == TOVEL_BUTTON_LEFT && high == TOVEL_BUTTON_RIGHT &&
           static_cast<gint32>(time - mouse.press_time) < CHORD_TIME;
}

}  // namespace

// Each signal below is given the offset of its slot in the class, through which GObject calls the
// default handler. A slot and its offset must therefore name the same member.
void tovel::install_input_signals(TovelContextClass* klass) {
    klass->key_command = tovel_context_real_key_command;
    klass->mouse_click_command = tovel_context_real_mouse_click_command;
    klass->mouse_drag_start_command = tovel_context_real_mouse_drag_start_command;
    klass->mouse_drag_move_command = tovel_context_real_mouse_drag_move_command;
    klass->mouse_drag_end_command = tovel_context_real_mouse_drag_end_command;
    klass->handle_enter = tovel_context_real_handle_enter;
    klass->handle_leave = tovel_context_real_handle_leave;
    using Class = TovelContextClass;

    const auto command = [klass](const char* name, guint slot,
                                 GType type = type_of<TovelMouseCommand>()) {
        // RUN_LAST puts the default handler after the connected ones, DETAILED allows a connection
        // to one command's name, and ACTION lets other code emit the signal to carry out a
        // command.
        return new_signal(klass, name, G_SIGNAL_RUN_LAST | G_SIGNAL_DETAILED | G_SIGNAL_ACTION,
                          slot, tovel_marshal_BOOLEAN__BOXED, G_TYPE_BOOLEAN, {type});
    };
    signals.key = command("key_command", offsetof(Class, key_command), type_of<TovelKeyCommand>());
    signals.click = command("mouse_click_command", offsetof(Class, mouse_click_command));
    signals.drag_start =
        command("mouse_drag_start_command", offsetof(Class, mouse_drag_start_command));
    signals.drag_move =
        command("mouse_drag_move_command", offsetof(Class, mouse_drag_move_command));
    signals.drag_end = command("mouse_drag_end_command", offsetof(Class, mouse_drag_end_command));

    const auto report = [klass](const char* name, GClosureMarshal marshaller,
                                std::vector<GType> types) {
        // A slot of 0 means that there is no default handler: these signals only report a choice
        // to the application, and have no result.
        return new_signal(klass, name, G_SIGNAL_ACTION, 0, marshaller, G_TYPE_NONE,
                          std::move(types));
    };
    signals.menu = report("menu", tovel_marshal_VOID__INT_INT_OBJECT_UINT,
                          {G_TYPE_INT, G_TYPE_INT, type_of<TovelShape>(), G_TYPE_UINT});
    signals.choose_point =
        report("choose_point", tovel_marshal_VOID__INT_INT, {G_TYPE_INT, G_TYPE_INT});
    signals.choose_rect =
        report("choose_rect", g_cclosure_marshal_VOID__BOXED, {GDK_TYPE_RECTANGLE});
    signals.choose_line = report("choose_line", tovel_marshal_VOID__INT_INT_INT_INT,
                                 {G_TYPE_INT, G_TYPE_INT, G_TYPE_INT, G_TYPE_INT});

    const auto crossing = [klass](const char* name, guint slot) {
        return new_signal(klass, name, G_SIGNAL_RUN_LAST, slot, tovel_marshal_BOOLEAN__OBJECT_UINT,
                          G_TYPE_BOOLEAN, {type_of<TovelShape>(), G_TYPE_UINT});
    };
    signals.handle_enter = crossing("handle_enter", offsetof(Class, handle_enter));
    signals.handle_leave = crossing("handle_leave", offsetof(Class, handle_leave));
}

// Handles

void tovel::release_handles(TovelContext* context, TovelShape* shape) {
    auto* priv = context->priv;
    // The flag is_attached stays set, so the rest of a drag on this shape is ignored and not
    // handed to the camera. If the shape's handle was under the pointer, clearing it emits the
    // leave, whose default handler brings back the default cursor.
    if (priv->drag.handle.shape == shape) priv->drag.handle = {};
    if (priv->mouse.over.shape == shape) set_mouse_over(context, {});
}

gboolean tovel_context_mouse_drag_attach_to_handle(TovelContext* context, TovelShape* shape,
                                                   guint handle, const TovelMouseCommand* command) {
    TOVEL_RETURN_VAL_IF_FAIL(TOVEL_IS_CONTEXT(context), FALSE);
    TOVEL_RETURN_VAL_IF_FAIL(TOVEL_IS_SHAPE(shape), FALSE);
    TOVEL_RETURN_VAL_IF_FAIL(command != nullptr, FALSE);
    TOVEL_RETURN_VAL_IF_FAIL(command->context == context, FALSE);
    // The reference is taken before the shape is asked, because a handler of the drag's start may
    // drop the last other one. A refusal leaves the drag state untouched.
    const Handle offered = {Ref(shape), handle};
    if (!tovel_shape_handle_drag_start(shape, handle, command)) return FALSE;
    context->priv->drag.is_attached = true;
    context->priv->drag.handle = offered;
    return TRUE;
}

void tovel_context_get_mouse_over_handle(TovelContext* context, TovelShape** shape, guint* handle) {
    TOVEL_RETURN_IF_FAIL(TOVEL_IS_CONTEXT(context));
    tovel::set_optional(shape, context->priv->mouse.over.shape.get());
    tovel::set_optional(handle, context->priv->mouse.over.number);
}

gboolean tovel_context_is_mouse_over_handle(TovelContext* context, TovelShape* shape,
                                            guint handle) {
    TOVEL_RETURN_VAL_IF_FAIL(TOVEL_IS_CONTEXT(context), FALSE);
    return context->priv->mouse.over.is(shape, handle);
}

// Events. A handler of a command may close the window, so each keeps the context alive.

void tovel_context_event_button_press(TovelContext* context, guint32 time, TovelModifier state,
                                      TovelButton button, int x, int y) {
    TOVEL_RETURN_IF_FAIL(TOVEL_IS_CONTEXT(context));
    MouseState& mouse = context->priv->mouse;
    // A second button makes a chord or is ignored: after a left press at 1000 ms, a right one at
    // 1030 turns the press into the middle button, but one at 1060 changes nothing. Position,
    // modifiers and time remain those of the first press.
    if (mouse.phase == MouseState::IDLE) {
        mouse.phase = MouseState::PRESSED;
        mouse.press_time = time;
        mouse.command = command_at(context, button, state, x, y);
    } else if (mouse.phase == MouseState::PRESSED && is_chord(mouse, button, time)) {
        mouse.command.button = TOVEL_BUTTON_MIDDLE;
    }
}

// The release of any button ends the press or drag, as the button is not looked at. Of the two
// releases of a chord, the second finds the phase IDLE and has no effect.
void tovel_context_event_button_release(TovelContext* context, guint32 /*time*/,
                                        TovelModifier /*state*/, TovelButton /*button*/, int x,
                                        int y) {
    TOVEL_RETURN_IF_FAIL(TOVEL_IS_CONTEXT(context));
    const Ref keep_alive(context);
    MouseState& mouse = context->priv->mouse;
    // Idle from here on: a handler may run a dialog, during which more events arrive.
    const MouseState::Phase phase = std::exchange(mouse.phase, MouseState::IDLE);
    if (phase == MouseState::IDLE) return;
    if (phase == MouseState::PRESSED) emit_click_if_bound(context, mouse.command);
    if (phase == MouseState::DRAGGING) {
        emit_command(context, signals.drag_end, mouse.command);
        finish_drag(context);  // in case a handler kept the command from the default one
    }
    // Tracking rests while a button is down, so the handle that is now under the pointer is looked
    // up here.
    track_mouse_over(context, x, y);
}

void tovel_context_event_mouse_move(TovelContext* context, guint32 /*time*/,
                                    TovelModifier /*state*/, int x, int y) {
    TOVEL_RETURN_IF_FAIL(TOVEL_IS_CONTEXT(context));
    const Ref keep_alive(context);
    TovelMouseCommand& command = context->priv->mouse.command;
    switch (context->priv->mouse.phase) {
        case MouseState::IDLE: track_mouse_over(context, x, y); break;
        case MouseState::PRESSED:
            // Each axis is measured by itself: from (100, 100), a move to (102, 102) can still end
            // as a click, and one to (103, 100) starts a drag. The 64-bit difference cannot
            // overflow.
            if (std::abs(gint64{x} - command.u0) >= DRAG_THRESHOLD ||
                std::abs(gint64{y} - command.v0) >= DRAG_THRESHOLD) {
                start_drag(context);
            }
            break;
        case MouseState::DRAGGING:
            command.u1 = x;
            command.v1 = y;
            emit_command(context, signals.drag_move, command);
            break;
        case MouseState::DRAGGING_UNBOUND: break;
    }
}

void tovel_context_event_scroll(TovelContext* context, guint32 /*time*/, TovelModifier state,
                                TovelScrollDirection direction, int x, int y) {
    TOVEL_RETURN_IF_FAIL(TOVEL_IS_CONTEXT(context));
    if (direction != TOVEL_SCROLL_UP && direction != TOVEL_SCROLL_DOWN) return;
    // A step of the wheel is a click of a button of its own. Its command is built apart from the
    // stored mouse state, so scrolling during a drag leaves the drag alone.
    const TovelButton button =
        direction == TOVEL_SCROLL_UP ? TOVEL_BUTTON_SCROLL_UP : TOVEL_BUTTON_SCROLL_DOWN;
    emit_click_if_bound(Ref(context), command_at(context, button, state, x, y));
}

gboolean tovel_context_event_key_press(TovelContext* context, guint32 /*time*/, TovelModifier state,
                                       guint keyval) {
    TOVEL_RETURN_VAL_IF_FAIL(TOVEL_IS_CONTEXT(context), FALSE);
    TovelKeyCommand command = {context, keyval, known_modifiers(state), 0, {}, 0.0};
    if (!tovel_bindings_lookup(context->priv->bindings, keyval, command.state, &command.name,
                               &command.modifier, &command.arg)) {
        return FALSE;
    }
    // The temporary reference lives until the end of the statement, and so through the handlers.
    // The result below is TRUE even if none of them took the command.
    emit_command(Ref(context), signals.key, command);
    return TRUE;
}

void tovel_context_event_enter(TovelContext* /*context*/, guint32 /*time*/, int /*x*/, int /*y*/) {
    // The motion that follows finds any handle under the pointer.
}

void tovel_context_event_leave(TovelContext* context, guint32 /*time*/, int /*x*/, int /*y*/) {
    TOVEL_RETURN_IF_FAIL(TOVEL_IS_CONTEXT(context));
    // Emits the leave for a handle that was under the pointer, if there was one. A drag attached
    // to a handle goes on, since its state is kept separately.
    set_mouse_over(Ref(context), {});
}
