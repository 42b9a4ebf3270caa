/// The library's plain records. Each is a boxed type, copied by value: its `_copy` function returns
/// a duplicate that g_free() releases. No record holds a reference to the objects it names.
///
/// Window positions (u, v) are in pixels from the top left corner, v running downwards.
#pragma once

#include <gdk/gdk.h>

#include "lib/base/tovelenums.h"
#include "lib/base/tovelobject.h"
#include "lib/geometry/matrix.h"
#include "lib/geometry/vector.h"

struct TovelCamera;
struct TovelContext;
struct TovelGlinfo;
struct TovelSelection;
struct TovelShape;
struct TovelSlicer;

namespace tovel {
class TileGrid;
}

TOVEL_BIND_GTYPE(GdkRectangle, GDK_TYPE_RECTANGLE)

using TovelVector = tovel::Vector3d;
TOVEL_DECLARE_GTYPE(TovelVector, tovel_vector)
TovelVector* tovel_vector_copy(const TovelVector* record);

/// A 4 x 4 matrix in OpenGL's order: element 4 * column + row, the translation in 12 to 14.
using TovelMatrix = tovel::Matrix4;
TOVEL_DECLARE_GTYPE(TovelMatrix, tovel_matrix)
TovelMatrix* tovel_matrix_copy(const TovelMatrix* record);

using TovelBoundingBox = tovel::Box3d;
TOVEL_DECLARE_GTYPE(TovelBoundingBox, tovel_bounding_box)
TovelBoundingBox* tovel_bounding_box_copy(const TovelBoundingBox* record);

/// The box of a new shape and of an empty scene.
inline constexpr TovelBoundingBox TOVEL_BOUNDING_BOX_DEFAULT = {{-1, -1, -1}, {1, 1, 1}};

/// The arguments of glLineStipple().
struct TovelLineStipple {
    gint16 factor;
    guint16 pattern;

    bool operator==(const TovelLineStipple&) const = default;
};
TOVEL_DECLARE_GTYPE(TovelLineStipple, tovel_line_stipple)
TovelLineStipple* tovel_line_stipple_copy(const TovelLineStipple* record);

/// A colour, each channel from 0 to 1.
struct TovelRgba {
    float red, green, blue, alpha;

    bool operator==(const TovelRgba&) const = default;
};
TOVEL_DECLARE_GTYPE(TovelRgba, tovel_rgba)
TovelRgba* tovel_rgba_copy(const TovelRgba* record);

/// `value` times 256, truncated and limited to 0..255. NaN gives 0.
constexpr guchar tovel_rgba_double_to_uchar(double value) {
    return value >= 1.0 ? 255 : value > 0.0 ? static_cast<guchar>(value * 256.0) : 0;
}

constexpr double tovel_rgba_uchar_to_double(guchar value) { return value / 255.0; }

/// Stores the channels, each limited to 0..1.
void tovel_rgba_set(TovelRgba* rgba, float red, float green, float blue, float alpha);
void tovel_rgba_set_white(TovelRgba* rgba);

/// The channels as bytes. Any output may be null.
void tovel_rgba_get_uchar(const TovelRgba* rgba, guchar* red, guchar* green, guchar* blue,
                          guchar* alpha);

/// `rgba` with its lightness and saturation multiplied by `factor`; hue and alpha are kept.
TovelRgba tovel_rgba_shade(TovelRgba rgba, double factor);

/// Everything that a drawing operation needs; see tovel_context_init_draw_params().
struct TovelDrawParams {
    int widget_width;  ///< of the drawable, or of the whole image while tiles are rendered
    int widget_height;
    gboolean use_interest_rect;  ///< whether drawing or picking is limited to `interest_rect`
    GdkRectangle interest_rect;
    TovelVector origin;  ///< subtracted from all coordinates, so that GL's floats stay accurate
    TovelDrawLevel draw_level;
    TovelAntialias antialias;
    int antialias_frame_num;
    double antialias_jitter_x;  ///< in pixels
    double antialias_jitter_y;
    gboolean is_tile_render_setup;  ///< the camera is to hand its frustum to `tile_render_context`
    gboolean is_tile_render;        ///< this pass draws one tile of a larger image
    GdkRectangle tile_rect;         ///< that tile with its border, in pixels of the image
    int tile_scale;                 ///< how many times too large the tile is drawn
    tovel::TileGrid* tile_render_context;
    TovelDrawMode draw_mode;
    TovelEye eye;
    TovelContext* context;
    TovelCamera* camera;
    TovelGlinfo* glinfo;
    TovelSelection* selection;
    TovelSlicer* slicer;  ///< null if the context has none
};
TOVEL_DECLARE_GTYPE(TovelDrawParams, tovel_draw_params)
TovelDrawParams* tovel_draw_params_copy(const TovelDrawParams* record);

/// A click or drag, resolved through the bindings.
struct TovelMouseCommand {
    TovelContext* context;
    TovelButton button;
    TovelModifier state;
    int u0, v0;  ///< where the button was pressed
    int u1, v1;  ///< where the latest motion of the drag took the pointer
    GQuark name;
    TovelCommandModifier modifier;
};
TOVEL_DECLARE_GTYPE(TovelMouseCommand, tovel_mouse_command)
TovelMouseCommand* tovel_mouse_command_copy(const TovelMouseCommand* record);

/// A key press, resolved through the bindings.
struct TovelKeyCommand {
    TovelContext* context;
    guint keyval;
    TovelModifier state;
    GQuark name;
    TovelCommandModifier modifier;
    double arg;  ///< the binding's argument: an angle, a factor or a distance
};
TOVEL_DECLARE_GTYPE(TovelKeyCommand, tovel_key_command)
TovelKeyCommand* tovel_key_command_copy(const TovelKeyCommand* record);

inline constexpr int TOVEL_FIND_MAX_NUMBERS = 32;

/// A part of a shape, identified by the numbers that the shape pushes when it draws for a find.
struct TovelFindItem {
    TovelShape* shape;
    int n_numbers;
    int numbers[TOVEL_FIND_MAX_NUMBERS];
    double depth;
};
TOVEL_DECLARE_GTYPE(TovelFindItem, tovel_find_item)
TovelFindItem* tovel_find_item_copy(const TovelFindItem* record);

/// The GL state of an eye's latest pass, which converts between window and object coordinates.
struct TovelLastUsed {
    TovelMatrix projection;
    TovelMatrix modelview;
    int viewport[4];  ///< x, y, width, height
    TovelVector origin;
};
TOVEL_DECLARE_GTYPE(TovelLastUsed, tovel_last_used)
TovelLastUsed* tovel_last_used_copy(const TovelLastUsed* record);
