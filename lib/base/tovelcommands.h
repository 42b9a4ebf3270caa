/// The process-wide registry of command names. Bindings turn input into a command name, which is a
/// quark; each handler acts on the names that it knows and declines the rest, so an application can
/// add its own. docs/viewer-input.md says what the built-in ones do. Safe to use from any thread.
#pragma once

#include <glib.h>

/// Registers the built-in names, once. Every function here does so itself if need be.
void tovel_command_names_init();

gboolean tovel_is_command_name(GQuark name);

/// Registers a name made of letters, digits, '-' and '_', and returns its quark; '_' is stored as
/// '-'. Any other character logs a critical and gives 0.
GQuark tovel_command_name_from_string(const char* name);

/// The quark of a name that is already registered, or 0.
GQuark tovel_command_name_try_string(const char* name);

using TovelCommandNameFunc = void (*)(GQuark quark, const char* name, gpointer data);

/// Calls `func` once for each registered name. The strings live as long as the process.
void tovel_command_name_foreach(TovelCommandNameFunc func, gpointer data);

// clang-format off
#define TOVEL_BUILTIN_COMMANDS(ROW) \
    ROW(NOOP, "noop") \
    ROW(CLICK_CENTRE, "click-centre") \
    ROW(CLICK_SELECT_ONE, "click-select-one") \
    ROW(CLICK_SELECT_ADD, "click-select-add") \
    ROW(CLICK_SELECT_REMOVE, "click-select-remove") \
    ROW(CLICK_SELECT_TOGGLE, "click-select-toggle") \
    ROW(CLICK_SELECT_ONE_TOGGLE, "click-select-one-toggle") \
    ROW(CLICK_ZOOMIN, "click-zoomin") \
    ROW(CLICK_ZOOMOUT, "click-zoomout") \
    ROW(CLICK_PNTZOOMIN, "click-pntzoomin") \
    ROW(CLICK_PNTZOOMOUT, "click-pntzoomout") \
    ROW(CLICK_MENU, "click-menu") \
    ROW(CLICK_CHOOSE, "click-choose") \
    ROW(CLICK_SLICER_THICKER, "click-slicer-thicker") \
    ROW(CLICK_SLICER_THINNER, "click-slicer-thinner") \
    ROW(DRAG_ROTATE, "drag-rotate") \
    ROW(DRAG_TRANSLATE, "drag-translate") \
    ROW(DRAG_ZOOM, "drag-zoom") \
    ROW(DRAG_SELECT_SET, "drag-select-set") \
    ROW(DRAG_SELECT_ADD, "drag-select-add") \
    ROW(DRAG_SELECT_REMOVE, "drag-select-remove") \
    ROW(DRAG_CHOOSE_RECT, "drag-choose-rect") \
    ROW(DRAG_CHOOSE_LINE, "drag-choose-line") \
    ROW(DRAG_SLICER, "drag-slicer") \
    ROW(DRAG_SLICER_THICKNESS, "drag-slicer-thickness") \
    ROW(KEY_ROTATE_LEFT, "key-rotate-left") \
    ROW(KEY_ROTATE_RIGHT, "key-rotate-right") \
    ROW(KEY_ROTATE_UP, "key-rotate-up") \
    ROW(KEY_ROTATE_DOWN, "key-rotate-down") \
    ROW(KEY_ROTATE_CLOCKWISE, "key-rotate-clockwise") \
    ROW(KEY_ROTATE_ANTICLOCKWISE, "key-rotate-anticlockwise") \
    ROW(KEY_ZOOM_IN, "key-zoom-in") \
    ROW(KEY_ZOOM_OUT, "key-zoom-out") \
    ROW(KEY_TRANSLATE_LEFT, "key-translate-left") \
    ROW(KEY_TRANSLATE_RIGHT, "key-translate-right") \
    ROW(KEY_TRANSLATE_UP, "key-translate-up") \
    ROW(KEY_TRANSLATE_DOWN, "key-translate-down") \
    ROW(KEY_RESET_VIEW, "key-reset-view") \
    ROW(KEY_SLICER_FORWARD, "key-slicer-forward") \
    ROW(KEY_SLICER_BACK, "key-slicer-back") \
    ROW(KEY_REDRAW, "key-redraw") \
    ROW(KEY_REDRAW_PRINTQUALITY, "key-redraw-printquality") \
    ROW(KEY_ROTATEMODE_FREE, "key-rotatemode-free") \
    ROW(KEY_ROTATEMODE_AXIS, "key-rotatemode-axis") \
    ROW(KEY_PERSPECTIVE, "key-perspective") \
    ROW(KEY_ORTHOGRAPHIC, "key-orthographic")
// clang-format on

namespace tovel {

/// The built-in commands, for handlers: `switch (builtin_command(command->name))`.
enum class Command {
#define TOVEL_COMMAND_ENUMERATOR(ID, name) ID,
    TOVEL_BUILTIN_COMMANDS(TOVEL_COMMAND_ENUMERATOR)
#undef TOVEL_COMMAND_ENUMERATOR
};

/// The built-in command of that name; NOOP, which no handler accepts, for any other quark.
Command builtin_command(GQuark name);

/// The name of a built-in command.
GQuark command_name(Command command);

}  // namespace tovel
