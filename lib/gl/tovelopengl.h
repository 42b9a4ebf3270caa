/// Small OpenGL utilities: error checks, the name stack, pixel coordinates and array locking.
/// All need a current GL context.
#pragma once

#include <GL/gl.h>

#include <cstdarg>

#include "lib/base/toveltypes.h"
#include "lib/gl/scopes.h"

/// Logs each pending GL error as a critical, under a printf-style label that may be null. Returns
/// TRUE if there was none.
gboolean tovel_gl_check_error(const char* format, ...) G_GNUC_PRINTF(1, 2);

/// The same, at any log domain and level.
gboolean tovel_gl_check_errorv(const char* log_domain, GLogLevelFlags log_level, const char* format,
                               va_list args) G_GNUC_PRINTF(3, 0);

/// Replaces all names above the shape's id by the `n_numbers` unsigned numbers that follow, at most
/// TOVEL_FIND_MAX_NUMBERS.
void tovel_draw_find_numbers(int n_numbers, ...);

/// Replaces the top name of the name stack.
void tovel_draw_find_replace_last_number(guint number);

/// Makes `number` the handle or item that a pick reports for what is drawn next.
void tovel_draw_handle_number(guint number);

/// Switches to window coordinates until tovel_draw_screen_relative_end(): x and y in pixels from
/// the top left corner (of the whole image, while tiles are rendered), z the depth from 0 to 1.
/// Leaves the projection stack selected.
void tovel_draw_screen_relative_begin(const TovelDrawParams* params);

/// Restores both matrices and leaves the modelview stack selected.
void tovel_draw_screen_relative_end();

/// Tells the GL that the enabled client arrays will not change in this range until they are
/// unlocked. A lock replaces any earlier one. Both return FALSE if the GL cannot lock arrays, or
/// there is nothing to lock or unlock.
gboolean tovel_gl_lock_arrays(int first, int count, const TovelDrawParams* params);
gboolean tovel_gl_unlock_arrays(const TovelDrawParams* params);

namespace tovel {

/// Window coordinates for the length of a scope; see tovel_draw_screen_relative_begin().
class ScreenRelativeScope : GlScope {
public:
    explicit ScreenRelativeScope(const TovelDrawParams* params) {
        tovel_draw_screen_relative_begin(params);
    }
    ~ScreenRelativeScope() { tovel_draw_screen_relative_end(); }
};

/// Selects the projection stack and loads `projection`, narrowed to the interest rectangle if the
/// params use one.
void load_projection(const TovelMatrix& projection, const TovelDrawParams& params);

/// The cheapest capability that keeps normals at unit length under a uniform scaling.
GLenum normal_rescaling_mode(const TovelDrawParams& params);

/// glLineWidth() and glPointSize(), limited to the ranges that the params' GL offers.
void gl_line_width(double width, const TovelDrawParams& params);
void gl_point_size(double size, const TovelDrawParams& params);

/// Brings what follows nearer by a few depth steps and stops it writing depth, so that points and
/// lines win against the faces they lie on, which their own rasterisation would not reliably do.
void shift_depths_towards_viewer(const TovelDrawParams& params);

/// Places light 0 above and to the right of the viewer, whatever the modelview matrix.
void position_headlight();

inline void gl_colour(const TovelRgba& colour) {
    glColor4f(colour.red, colour.green, colour.blue, colour.alpha);
}

inline void gl_material(GLenum side, GLenum property, const TovelRgba& colour) {
    const GLfloat channels[] = {colour.red, colour.green, colour.blue, colour.alpha};
    glMaterialfv(side, property, channels);
}

}  // namespace tovel
