/// The library's enumerations and flag sets. Each is registered with GObject under its own name.
#pragma once

#include <glib-object.h>

#include "lib/base/tovelobject.h"

/// The world axis that a camera treats as up.
enum TovelUp : int {
    TOVEL_UP_Y,
    TOVEL_UP_Z,
};
TOVEL_DECLARE_GTYPE(TovelUp, tovel_up)

/// How a camera turns: like a trackball, or by azimuth and elevation.
enum TovelRotate : int {
    TOVEL_ROTATE_FREE,
    TOVEL_ROTATE_AXIS,
};
TOVEL_DECLARE_GTYPE(TovelRotate, tovel_rotate)

/// What a slicer cuts away.
enum TovelSliceMode : int {
    TOVEL_SLICE_OFF,
    TOVEL_SLICE_REMOVE_FRONT,
    TOVEL_SLICE_REMOVE_BACK,
    TOVEL_SLICE_THICK,
    TOVEL_SLICE_REMOVE_ALL,
};
TOVEL_DECLARE_GTYPE(TovelSliceMode, tovel_slice_mode)

/// How faces that point away from the viewer are drawn.
enum TovelBackfaceMode : int {
    TOVEL_BACKFACE_CULL,
    TOVEL_BACKFACE_LIGHT,
    TOVEL_BACKFACE_NOLIGHT,
    TOVEL_BACKFACE_HIGHLIGHT,
    TOVEL_BACKFACE_SEPARATE,
};
TOVEL_DECLARE_GTYPE(TovelBackfaceMode, tovel_backface_mode)

/// Where generated texture coordinates come from.
enum TovelTexgen : int {
    TOVEL_TEXGEN_NONE,
    TOVEL_TEXGEN_DEPTH,
    TOVEL_TEXGEN_NORMALS,
};
TOVEL_DECLARE_GTYPE(TovelTexgen, tovel_texgen)

/// Which eyes a context draws, and where to.
enum TovelStereoMode : int {
    TOVEL_STEREO_OFF,
    TOVEL_STEREO_LEFT_EYE_ONLY,
    TOVEL_STEREO_RIGHT_EYE_ONLY,
    TOVEL_STEREO_RED_CYAN,
    TOVEL_STEREO_QUAD_BUFFER,
};
TOVEL_DECLARE_GTYPE(TovelStereoMode, tovel_stereo_mode)

/// The comparison of the alpha test.
enum TovelTestFunc : int {
    TOVEL_TEST_ALWAYS,
    TOVEL_TEST_GREATER,
    TOVEL_TEST_GEQUAL,
    TOVEL_TEST_LEQUAL,
    TOVEL_TEST_LESS,
    TOVEL_TEST_EQUAL,
    TOVEL_TEST_NOTEQUAL,
    TOVEL_TEST_NEVER,
};
TOVEL_DECLARE_GTYPE(TovelTestFunc, tovel_test_func)

/// The marker that shows a handle.
enum TovelHandleShape : int {
    TOVEL_HANDLE_SHAPE_SQUARE,
    TOVEL_HANDLE_SHAPE_CIRCLE,
    TOVEL_HANDLE_SHAPE_OPEN_SQUARE,
    TOVEL_HANDLE_SHAPE_OPEN_CIRCLE,
    TOVEL_HANDLE_SHAPE_SPHERE,
};
TOVEL_DECLARE_GTYPE(TovelHandleShape, tovel_handle_shape)

/// The kind of element that a find reports.
enum TovelMeshPrimitive : int {
    TOVEL_MESH_PRIMITIVE_NONE,
    TOVEL_MESH_PRIMITIVE_TRIANGLE,
    TOVEL_MESH_PRIMITIVE_QUAD,
    TOVEL_MESH_PRIMITIVE_VERTEX,
    TOVEL_MESH_PRIMITIVE_TRIANGLE_EDGE,
    TOVEL_MESH_PRIMITIVE_QUAD_EDGE,
    TOVEL_MESH_PRIMITIVE_POINT,
    TOVEL_MESH_PRIMITIVE_LINE,
};
TOVEL_DECLARE_GTYPE(TovelMeshPrimitive, tovel_mesh_primitive)

/// When a shape writes into the depth buffer.
enum TovelDepth : int {
    TOVEL_DEPTH_ALWAYS,
    TOVEL_DEPTH_IF_OPAQUE,
    TOVEL_DEPTH_NEVER,
};
TOVEL_DECLARE_GTYPE(TovelDepth, tovel_depth)

/// The channels of a texture, one byte each.
enum TovelTextureFormat : int {
    TOVEL_TEXTURE_RGB,
    TOVEL_TEXTURE_RGBA,
    TOVEL_TEXTURE_ALPHA,
    TOVEL_TEXTURE_LUMINANCE,
    TOVEL_TEXTURE_LUMINANCE_ALPHA,
};
TOVEL_DECLARE_GTYPE(TovelTextureFormat, tovel_texture_format)

/// Where a shape takes its colours from.
enum TovelColourMode : int {
    TOVEL_COLOUR_AUTO,
    TOVEL_COLOUR_FLAT,
    TOVEL_COLOUR_VERTEX_TEXTURE,
    TOVEL_COLOUR_VERTEX_RGBA,
    TOVEL_COLOUR_PRIMITIVE_TEXTURE,
    TOVEL_COLOUR_PRIMITIVE_RGBA,
};
TOVEL_DECLARE_GTYPE(TovelColourMode, tovel_colour_mode)

/// The element type of a TovelNumpyArray; the integer types come before TOVEL_NUMPY_FLOAT.
enum TovelNumpyType : int {
    TOVEL_NUMPY_UBYTE,
    TOVEL_NUMPY_SBYTE,
    TOVEL_NUMPY_SHORT,
    TOVEL_NUMPY_USHORT,
    TOVEL_NUMPY_INT,
    TOVEL_NUMPY_UINT,
    TOVEL_NUMPY_LONG,
    TOVEL_NUMPY_ULONG,
    TOVEL_NUMPY_FLOAT,
    TOVEL_NUMPY_DOUBLE,
};
TOVEL_DECLARE_GTYPE(TovelNumpyType, tovel_numpy_type)

/// The codes of the error domain tovel_numpy_error_quark().
enum TovelNumpyError : int {
    TOVEL_NUMPY_ERROR_NOMEM,
    TOVEL_NUMPY_ERROR_NULL,
    TOVEL_NUMPY_ERROR_TYPE,
    TOVEL_NUMPY_ERROR_SHAPE,
};
TOVEL_DECLARE_GTYPE(TovelNumpyError, tovel_numpy_error)

/// What a drawing pass is for.
enum TovelDrawMode : int {
    TOVEL_DRAW_NORMAL,
    TOVEL_DRAW_HANDLES,
    TOVEL_DRAW_SELECT,
    TOVEL_DRAW_FIND,
};
TOVEL_DECLARE_GTYPE(TovelDrawMode, tovel_draw_mode)

/// How finely curved things are drawn.
enum TovelQuality : int {
    TOVEL_QUALITY_WORST,
    TOVEL_QUALITY_LOW,
    TOVEL_QUALITY_NORMAL,
    TOVEL_QUALITY_HIGH,
    TOVEL_QUALITY_BEST,
};
TOVEL_DECLARE_GTYPE(TovelQuality, tovel_quality)

/// The number of jittered passes that make up a frame.
enum TovelAntialias : int {
    TOVEL_ANTIALIAS_OFF = 0,
    TOVEL_ANTIALIAS_4 = 4,
    TOVEL_ANTIALIAS_8 = 8,
    TOVEL_ANTIALIAS_15 = 15,
};
TOVEL_DECLARE_GTYPE(TovelAntialias, tovel_antialias)

/// Whether a pass should prefer speed or quality.
enum TovelDrawLevel : int {
    TOVEL_DRAW_LEVEL_MOVING,
    TOVEL_DRAW_LEVEL_NORMAL,
    TOVEL_DRAW_LEVEL_PRINT,
};
TOVEL_DECLARE_GTYPE(TovelDrawLevel, tovel_draw_level)

/// The eye that a pass draws for.
enum TovelEye : int {
    TOVEL_EYE_CENTRE,
    TOVEL_EYE_LEFT,
    TOVEL_EYE_RIGHT,
};
TOVEL_DECLARE_GTYPE(TovelEye, tovel_eye)

/// The modifier keys held during an input event.
enum TovelModifier : guint {
    TOVEL_MOD_SHIFT = 1,
    TOVEL_MOD_CONTROL = 2,
    TOVEL_MOD_ALT = 4,
};
TOVEL_DECLARE_GTYPE(TovelModifier, tovel_modifier)

constexpr TovelModifier operator|(TovelModifier a, TovelModifier b) {
    return TovelModifier(guint{a} | guint{b});
}

/// The direction of a wheel step.
enum TovelScrollDirection : int {
    TOVEL_SCROLL_UP,
    TOVEL_SCROLL_DOWN,
};
TOVEL_DECLARE_GTYPE(TovelScrollDirection, tovel_scroll_direction)

/// A mouse button; wheel steps are clicks of buttons 4 and 5.
enum TovelButton : int {
    TOVEL_BUTTON_LEFT = 1,
    TOVEL_BUTTON_MIDDLE = 2,
    TOVEL_BUTTON_RIGHT = 3,
    TOVEL_BUTTON_SCROLL_UP = 4,
    TOVEL_BUTTON_SCROLL_DOWN = 5,
};
TOVEL_DECLARE_GTYPE(TovelButton, tovel_button)

/// How a context runs a bound command.
enum TovelCommandModifier : guint {
    TOVEL_COMMAND_USE_HANDLES = 0x10000,
    TOVEL_COMMAND_DRAG_DRAW_LINE = 0x20000,
    TOVEL_COMMAND_DRAG_DRAW_RECT = 0x40000,
};
TOVEL_DECLARE_GTYPE(TovelCommandModifier, tovel_command_modifier)

constexpr TovelCommandModifier operator|(TovelCommandModifier a, TovelCommandModifier b) {
    return TovelCommandModifier(guint{a} | guint{b});
}

/// The codes of the error domain tovel_pbuffer_error_quark().
enum TovelPbufferError : int {
    TOVEL_PBUFFER_ERROR_INVAL,
    TOVEL_PBUFFER_ERROR_NOVIEW,
    TOVEL_PBUFFER_ERROR_NOEXT,
    TOVEL_PBUFFER_ERROR_NOPFD,
    TOVEL_PBUFFER_ERROR_NOMEM,
    TOVEL_PBUFFER_ERROR_SYSTEM,
};
TOVEL_DECLARE_GTYPE(TovelPbufferError, tovel_pbuffer_error)

/// The standard mouse pointers.
enum TovelCursorName : int {
    TOVEL_CURSOR_ARROW,
    TOVEL_CURSOR_ARROW_UP,
    TOVEL_CURSOR_TEXT,
    TOVEL_CURSOR_HAND,
    TOVEL_CURSOR_CROSSHAIR,
    TOVEL_CURSOR_HELP,
    TOVEL_CURSOR_PROGRESS,
    TOVEL_CURSOR_WAIT,
    TOVEL_CURSOR_NO,
    TOVEL_CURSOR_MOVE,
    TOVEL_CURSOR_SIZE_N,
    TOVEL_CURSOR_SIZE_NE,
    TOVEL_CURSOR_SIZE_E,
    TOVEL_CURSOR_SIZE_SE,
    TOVEL_CURSOR_SIZE_S,
    TOVEL_CURSOR_SIZE_SW,
    TOVEL_CURSOR_SIZE_W,
    TOVEL_CURSOR_SIZE_NW,
    TOVEL_CURSOR_SIZE_NS,
    TOVEL_CURSOR_SIZE_EW,
    TOVEL_CURSOR_SIZE_NESW,
    TOVEL_CURSOR_SIZE_NWSE,
    TOVEL_CURSOR_LAST,
    TOVEL_CURSOR_IS_PIXBUF = -1,
};
TOVEL_DECLARE_GTYPE(TovelCursorName, tovel_cursor_name)
