/*
 * Gives each enumeration and flag set a GType, with a table from which GObject can look values up
 * by number, name or nick. One macro line per type supplies its enumerators twice, as values and
 * as source text. The text is split into names, the prefix they share is measured, and what
 * follows it becomes the nick. The first call of a type's _get_type() function does this work, and
 * later calls return the stored GType.
 */
#include "lib/base/tovelenums.h"

#include <initializer_list>
#include <string_view>

namespace {

/// The length of the whole words that all `names` begin with: 9 for TOVEL_UP_Y and TOVEL_UP_Z.
size_t shared_prefix_length(char** names) {
    // Starts with the whole first name as the candidate, so the list must hold at least one name.
    std::string_view prefix = names[0];
    // Each name can only shorten the candidate, one character at a time. The inner loop ends at
    // the latest with an empty prefix, which every string starts with.
    for (char** name = names; *name != nullptr; ++name) {
        while (!std::string_view(*name).starts_with(prefix)) prefix.remove_suffix(1);
    }
    // Cuts back to just after the last underscore, since names may also share the first letters of
    // a word. X_LEFT and X_LOW have "X_L" in common; the cut gives 2, so the nicks are "left" and
    // "low" rather than "eft" and "ow". Without any underscore, npos + 1 wraps to 0 and the whole
    // name is kept.
    return prefix.rfind('_') + 1;
}

/// The table that GObject keeps for the life of the process. `name_list` spells `values`, separated
/// by commas; a nick is what sets a name apart, in lower case and with dashes ("remove-front").
template <typename Row, typename Enum>
const Row* make_table(std::initializer_list<Enum> values, const char* name_list) {
    // The preprocessor turns any run of white space between arguments, line breaks included, into
    // one space, so lists that wrap still split at ", ". A comma with no space after it in a list
    // would leave two names joined and put `names` out of step with `values`.
    char** names = g_strsplit(name_list, ", ", -1);
    const size_t prefix_length = shared_prefix_length(names);
    // The extra row stays zeroed and marks the end of the table. GObject keeps a pointer to the
    // table instead of copying it, so it must not be freed.
    Row* table = g_new0(Row, values.size() + 1);
    for (size_t i = 0; i < values.size(); ++i) {
        // g_ascii_strdown() allocates the copy and g_strdelimit() edits it in place, so `nick` is
        // a new string that the table owns. For TOVEL_STEREO_LEFT_EYE_ONLY the prefix is 13
        // characters long, and "LEFT_EYE_ONLY" becomes "left-eye-only".
        char* nick = g_strdelimit(g_ascii_strdown(names[i] + prefix_length, -1), "_", '-');
        table[i] = {values.begin()[i], names[i], nick};
    }
    // Frees only the array of pointers. The strings are now the names in the table, so
    // g_strfreev() would leave its rows dangling.
    g_free(names);
    return table;
}

}  // namespace

// The local static makes registration happen once, even if several threads make the first call
// together; GObject does not accept a second type of the same name. `#__VA_ARGS__` must see the
// enumerators as written, so none of them may be a macro, which would be expanded before it gets
// here.
#define DEFINE_TYPE(Type, prefix, Row, register_type, ...)                            \
    GType prefix##_get_type() {                                                       \
        static const GType type =                                                     \
            register_type(#Type, make_table<Row, Type>({__VA_ARGS__}, #__VA_ARGS__)); \
        return type;                                                                  \
    }
#define TOVEL_DEFINE_ENUM(Type, prefix, ...) \
    DEFINE_TYPE(Type, prefix, GEnumValue, g_enum_register_static, __VA_ARGS__)
// GFlagsValue has the same order of fields as GEnumValue (value, name, nick), which lets
// make_table() fill either.
#define TOVEL_DEFINE_FLAGS(Type, prefix, ...) \
    DEFINE_TYPE(Type, prefix, GFlagsValue, g_flags_register_static, __VA_ARGS__)

// An enumerator added to the header must be listed here too, or GObject will not know it. The
// numbers come from the enumerators themselves, so gaps are fine: TOVEL_ANTIALIAS_15 is registered
// as 15 with the nick "15". A new name that lacks the common prefix would change the nicks of all
// its type's values.
TOVEL_DEFINE_ENUM(TovelUp, tovel_up, TOVEL_UP_Y, TOVEL_UP_Z)
TOVEL_DEFINE_ENUM(TovelRotate, tovel_rotate, TOVEL_ROTATE_FREE, TOVEL_ROTATE_AXIS)
TOVEL_DEFINE_ENUM(TovelSliceMode, tovel_slice_mode, TOVEL_SLICE_OFF, TOVEL_SLICE_REMOVE_FRONT,
                  TOVEL_SLICE_REMOVE_BACK, TOVEL_SLICE_THICK, TOVEL_SLICE_REMOVE_ALL)
TOVEL_DEFINE_ENUM(TovelBackfaceMode, tovel_backface_mode, TOVEL_BACKFACE_CULL, TOVEL_BACKFACE_LIGHT,
                  TOVEL_BACKFACE_NOLIGHT, TOVEL_BACKFACE_HIGHLIGHT, TOVEL_BACKFACE_SEPARATE)
TOVEL_DEFINE_ENUM(TovelTexgen, tovel_texgen, TOVEL_TEXGEN_NONE, TOVEL_TEXGEN_DEPTH,
                  TOVEL_TEXGEN_NORMALS)
TOVEL_DEFINE_ENUM(TovelStereoMode, tovel_stereo_mode, TOVEL_STEREO_OFF, TOVEL_STEREO_LEFT_EYE_ONLY,
                  TOVEL_STEREO_RIGHT_EYE_ONLY, TOVEL_STEREO_RED_CYAN, TOVEL_STEREO_QUAD_BUFFER)
TOVEL_DEFINE_ENUM(TovelTestFunc, tovel_test_func, TOVEL_TEST_ALWAYS, TOVEL_TEST_GREATER,
                  TOVEL_TEST_GEQUAL, TOVEL_TEST_LEQUAL, TOVEL_TEST_LESS, TOVEL_TEST_EQUAL,
                  TOVEL_TEST_NOTEQUAL, TOVEL_TEST_NEVER)
TOVEL_DEFINE_ENUM(TovelHandleShape, tovel_handle_shape, TOVEL_HANDLE_SHAPE_SQUARE,
                  TOVEL_HANDLE_SHAPE_CIRCLE, TOVEL_HANDLE_SHAPE_OPEN_SQUARE,
                  TOVEL_HANDLE_SHAPE_OPEN_CIRCLE, TOVEL_HANDLE_SHAPE_SPHERE)
TOVEL_DEFINE_ENUM(TovelMeshPrimitive, tovel_mesh_primitive, TOVEL_MESH_PRIMITIVE_NONE,
                  TOVEL_MESH_PRIMITIVE_TRIANGLE, TOVEL_MESH_PRIMITIVE_QUAD,
                  TOVEL_MESH_PRIMITIVE_VERTEX, TOVEL_MESH_PRIMITIVE_TRIANGLE_EDGE,
                  TOVEL_MESH_PRIMITIVE_QUAD_EDGE, TOVEL_MESH_PRIMITIVE_POINT,
                  TOVEL_MESH_PRIMITIVE_LINE)
TOVEL_DEFINE_ENUM(TovelDepth, tovel_depth, TOVEL_DEPTH_ALWAYS, TOVEL_DEPTH_IF_OPAQUE,
                  TOVEL_DEPTH_NEVER)
TOVEL_DEFINE_ENUM(TovelTextureFormat, tovel_texture_format, TOVEL_TEXTURE_RGB, TOVEL_TEXTURE_RGBA,
                  TOVEL_TEXTURE_ALPHA, TOVEL_TEXTURE_LUMINANCE, TOVEL_TEXTURE_LUMINANCE_ALPHA)
TOVEL_DEFINE_ENUM(TovelColourMode, tovel_colour_mode, TOVEL_COLOUR_AUTO, TOVEL_COLOUR_FLAT,
                  TOVEL_COLOUR_VERTEX_TEXTURE, TOVEL_COLOUR_VERTEX_RGBA,
                  TOVEL_COLOUR_PRIMITIVE_TEXTURE, TOVEL_COLOUR_PRIMITIVE_RGBA)
TOVEL_DEFINE_ENUM(TovelNumpyType, tovel_numpy_type, TOVEL_NUMPY_UBYTE, TOVEL_NUMPY_SBYTE,
                  TOVEL_NUMPY_SHORT, TOVEL_NUMPY_USHORT, TOVEL_NUMPY_INT, TOVEL_NUMPY_UINT,
                  TOVEL_NUMPY_LONG, TOVEL_NUMPY_ULONG, TOVEL_NUMPY_FLOAT, TOVEL_NUMPY_DOUBLE)
TOVEL_DEFINE_ENUM(TovelNumpyError, tovel_numpy_error, TOVEL_NUMPY_ERROR_NOMEM,
                  TOVEL_NUMPY_ERROR_NULL, TOVEL_NUMPY_ERROR_TYPE, TOVEL_NUMPY_ERROR_SHAPE)
TOVEL_DEFINE_ENUM(TovelDrawMode, tovel_draw_mode, TOVEL_DRAW_NORMAL, TOVEL_DRAW_HANDLES,
                  TOVEL_DRAW_SELECT, TOVEL_DRAW_FIND)
TOVEL_DEFINE_ENUM(TovelQuality, tovel_quality, TOVEL_QUALITY_WORST, TOVEL_QUALITY_LOW,
                  TOVEL_QUALITY_NORMAL, TOVEL_QUALITY_HIGH, TOVEL_QUALITY_BEST)
TOVEL_DEFINE_ENUM(TovelAntialias, tovel_antialias, TOVEL_ANTIALIAS_OFF, TOVEL_ANTIALIAS_4,
                  TOVEL_ANTIALIAS_8, TOVEL_ANTIALIAS_15)
TOVEL_DEFINE_ENUM(TovelDrawLevel, tovel_draw_level, TOVEL_DRAW_LEVEL_MOVING,
                  TOVEL_DRAW_LEVEL_NORMAL, TOVEL_DRAW_LEVEL_PRINT)
TOVEL_DEFINE_ENUM(TovelEye, tovel_eye, TOVEL_EYE_CENTRE, TOVEL_EYE_LEFT, TOVEL_EYE_RIGHT)
TOVEL_DEFINE_FLAGS(TovelModifier, tovel_modifier, TOVEL_MOD_SHIFT, TOVEL_MOD_CONTROL, TOVEL_MOD_ALT)
TOVEL_DEFINE_ENUM(TovelScrollDirection, tovel_scroll_direction, TOVEL_SCROLL_UP, TOVEL_SCROLL_DOWN)
TOVEL_DEFINE_ENUM(TovelButton, tovel_button, TOVEL_BUTTON_LEFT, TOVEL_BUTTON_MIDDLE,
                  TOVEL_BUTTON_RIGHT, TOVEL_BUTTON_SCROLL_UP, TOVEL_BUTTON_SCROLL_DOWN)
TOVEL_DEFINE_FLAGS(TovelCommandModifier, tovel_command_modifier, TOVEL_COMMAND_USE_HANDLES,
                   TOVEL_COMMAND_DRAG_DRAW_LINE, TOVEL_COMMAND_DRAG_DRAW_RECT)
TOVEL_DEFINE_ENUM(TovelPbufferError, tovel_pbuffer_error, TOVEL_PBUFFER_ERROR_INVAL,
                  TOVEL_PBUFFER_ERROR_NOVIEW, TOVEL_PBUFFER_ERROR_NOEXT, TOVEL_PBUFFER_ERROR_NOPFD,
                  TOVEL_PBUFFER_ERROR_NOMEM, TOVEL_PBUFFER_ERROR_SYSTEM)
TOVEL_DEFINE_ENUM(TovelCursorName, tovel_cursor_name, TOVEL_CURSOR_ARROW, TOVEL_CURSOR_ARROW_UP,
                  TOVEL_CURSOR_TEXT, TOVEL_CURSOR_HAND, TOVEL_CURSOR_CROSSHAIR, TOVEL_CURSOR_HELP,
                  TOVEL_CURSOR_PROGRESS, TOVEL_CURSOR_WAIT, TOVEL_CURSOR_NO, TOVEL_CURSOR_MOVE,
                  TOVEL_CURSOR_SIZE_N, TOVEL_CURSOR_SIZE_NE, TOVEL_CURSOR_SIZE_E,
                  TOVEL_CURSOR_SIZE_SE, TOVEL_CURSOR_SIZE_S, TOVEL_CURSOR_SIZE_SW,
                  TOVEL_CURSOR_SIZE_W, TOVEL_CURSOR_SIZE_NW, TOVEL_CURSOR_SIZE_NS,
                  TOVEL_CURSOR_SIZE_EW, TOVEL_CURSOR_SIZE_NESW, TOVEL_CURSOR_SIZE_NWSE,
                  TOVEL_CURSOR_LAST, TOVEL_CURSOR_IS_PIXBUF)
