/*
 * Wraps the fixed-function GL calls that drawing and picking share: draining errors, the selection
 * name stack, pixel coordinates, array locks, clamped sizes and depth shifts. It keeps no state of
 * its own: what it changes lives in the current GL context, while limits and extensions come from
 * the glinfo in the draw params. Pixel-space projections also go through load_projection(), so
 * picking narrows them just as it does the scene. Screen-relative begin and end calls must be
 * paired, since they push and pop GL's matrix stacks.
 */
#include "lib/gl/tovelopengl.h"

#include <GL/glext.h>
#include <GL/glu.h>

#include <algorithm>
#include <cmath>

#include "lib/base/tovelowners.h"
#include "lib/gl/tovelglinfo.h"

namespace {

/// Towards the light, in eye coordinates.
constexpr GLfloat HEADLIGHT_DIRECTION[4] = {2, 1, 5, 0};

/// GL has a handful of error flags, but a lost context may report one for ever.
constexpr int MAX_PENDING_ERRORS = 32;

// gluErrorString() returns null for a code it does not know, and the fallback keeps null away from
// the %s in the log format.
const char* error_text(GLenum code) {
    const auto* text = reinterpret_cast<const char*>(gluErrorString(code));
    return text != nullptr ? text : "unknown error";
}

/// Magnifies the interest rectangle to fill the viewport; an empty one is ignored.
TovelMatrix pick_matrix(const TovelDrawParams& params) {
    const GdkRectangle& rect = params.interest_rect;
    if (rect.width <= 0 || rect.height <= 0) return TovelMatrix::identity();
    const double width = params.widget_width;
    const double height = params.widget_height;
    // The centre of the rectangle, with y flipped because window rows count down and GL counts up.
    // A 10 by 10 rectangle at the top left of a 100 by 100 window has its centre at (5, 95), which
    // is (-0.9, 0.9) in normalised coordinates. Scaling by 10 takes that to (-9, 9), and the
    // translation by (9, -9) brings it to the middle of the viewport.
    const double x = rect.x + rect.width * 0.5;
    const double y = height - rect.y - rect.height * 0.5;
    return TovelMatrix::translation(
               {(width - 2 * x) / rect.width, (height - 2 * y) / rect.height, 0}) *
           TovelMatrix::scaling({width / rect.width, height / rect.height, 1});
}

bool can_lock_arrays(const TovelDrawParams& params) {
    return tovel_glinfo_has_extension(params.glinfo, "GL_EXT_compiled_vertex_array");
}

/// Calls a function of an extension that the GL is known to have.
template <typename Function, typename... Args>
bool call_extension(const TovelDrawParams& params, const char* name, Args... args) {
    const GCallback function = tovel_glinfo_get_proc_address(params.glinfo, name);
    if (function == nullptr) return false;
    reinterpret_cast<Function>(function)(args...);
    return true;
}

// With a range of 1 to 10, a size of 0.5 gives 1 and a size of 20 gives 10.
GLfloat within(const double range[2], double size) {
    return static_cast<GLfloat>(std::max(range[0], std::min(size, range[1])));
}

}  // namespace

gboolean tovel_gl_check_errorv(const char* log_domain, GLogLevelFlags log_level, const char* format,
                               va_list args) {
    GLenum code = glGetError();
    if (code == GL_NO_ERROR) return TRUE;

    // The label is formatted only once an error is known, so the usual case costs a single
    // glGetError().
    const tovel::Owned<char> label(format != nullptr ? g_strdup_vprintf(format, args) : nullptr);
    for (int i = 0; code != GL_NO_ERROR && i < MAX_PENDING_ERRORS; ++i, code = glGetError()) {
        if (label) {
            g_log(log_domain, log_level, "gl error in %s: '%s' (%d)", label.get(), error_text(code),
                  static_cast<int>(code));
        } else {
            g_log(log_domain, log_level, "gl error: '%s' (%d)", error_text(code),
                  static_cast<int>(code));
        }
    }
    return FALSE;
}

gboolean tovel_gl_check_error(const char* format, ...) {
    va_list args;
    va_start(args, format);
    const gboolean ok = tovel_gl_check_errorv(G_LOG_DOMAIN, G_LOG_LEVEL_CRITICAL, format, args);
    va_end(args);
    return ok;
}

void tovel_draw_find_numbers(int n_numbers, ...) {
    TOVEL_RETURN_IF_FAIL(n_numbers >= 0 && n_numbers <= TOVEL_FIND_MAX_NUMBERS);
    GLint depth = 0;
    glGetIntegerv(GL_NAME_STACK_DEPTH, &depth);
    // Stops at depth 1 to keep the shape's id at the bottom: a stack of 7, 3, 4 given the number 5
    // becomes 7, 5. Outside selection mode the stack is empty and GL ignores the pushes.
    for (; depth > 1; --depth) glPopName();

    va_list numbers;
    va_start(numbers, n_numbers);
    // Each argument is read as a guint, so callers must pass values of exactly that width.
    for (int i = 0; i < n_numbers; ++i) glPushName(va_arg(numbers, guint));
    va_end(numbers);
}

void tovel_draw_find_replace_last_number(guint number) { glLoadName(number); }

void tovel_draw_handle_number(guint number) { glLoadName(number); }

void tovel_draw_screen_relative_begin(const TovelDrawParams* params) {
    TOVEL_RETURN_IF_FAIL(params != nullptr);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();

    // A tile covers its own part of the whole image's pixels, so the same drawing coordinates work
    // for every tile.
    const GdkRectangle area = params->is_tile_render
                                  ? params->tile_rect
                                  : GdkRectangle{0, 0, params->widget_width, params->widget_height};
    const double left = area.x;
    const double top = area.y;
    // Bottom is larger than top, which makes y grow downwards. Near 0 and far -1 turn z into 2z -
    // 1, so z = 0 lands on the near end of the depth range and z = 1 on the far end. The minimum
    // size of 1 avoids a division by zero for an empty area.
    const tovel::ViewVolume pixels = {.is_perspective = false,
                                      .left = left,
                                      .right = left + std::max(area.width, 1),
                                      .bottom = top + std::max(area.height, 1),
                                      .top = top,
                                      .near = 0,
                                      .far = -1};
    tovel::load_projection(projection_matrix(pixels), *params);
}

void tovel_draw_screen_relative_end() {
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
}

gboolean tovel_gl_lock_arrays(int first, int count, const TovelDrawParams* params) {
    TOVEL_RETURN_VAL_IF_FAIL(params != nullptr, FALSE);
    // GL reports an error for a lock made while another is held, so the old one goes first. It
    // goes even if `count` is 0 and no new lock follows.
    tovel_gl_unlock_arrays(params);
    return count > 0 && can_lock_arrays(*params) &&
           call_extension<PFNGLLOCKARRAYSEXTPROC>(*params, "glLockArraysEXT", first, count);
}

gboolean tovel_gl_unlock_arrays(const TovelDrawParams* params) {
    TOVEL_RETURN_VAL_IF_FAIL(params != nullptr, FALSE);
    if (!can_lock_arrays(*params)) return FALSE;
    // The GL itself is asked whether a lock is held, so no flag can get out of step with it.
    // Unlocking without a lock would raise a GL error.
    GLint locked = 0;
    glGetIntegerv(GL_ARRAY_ELEMENT_LOCK_COUNT_EXT, &locked);
    return locked > 0 && call_extension<PFNGLUNLOCKARRAYSEXTPROC>(*params, "glUnlockArraysEXT");
}

namespace tovel {

void load_projection(const TovelMatrix& projection, const TovelDrawParams& params) {
    glMatrixMode(GL_PROJECTION);
    // The pick matrix stands on the left because it works on the result of the projection, in
    // normalised coordinates.
    glLoadMatrixd((params.use_interest_rect ? pick_matrix(params) * projection : projection).m);
}

GLenum normal_rescaling_mode(const TovelDrawParams& params) {
    // GL_RESCALE_NORMAL entered the core in GL 1.2. GL_NORMALIZE exists in every version with
    // fixed-function lighting, so it also serves when there is no glinfo.
    const bool can_rescale =
        params.glinfo != nullptr && tovel_glinfo_at_least_version(params.glinfo, 1, 2, 0);
    return can_rescale ? GL_RESCALE_NORMAL : GL_NORMALIZE;
}

void gl_line_width(double width, const TovelDrawParams& params) {
    if (params.glinfo != nullptr) glLineWidth(within(params.glinfo->line_width_range, width));
}

void gl_point_size(double size, const TovelDrawParams& params) {
    if (params.glinfo != nullptr) glPointSize(within(params.glinfo->point_size_range, size));
}

void shift_depths_towards_viewer(const TovelDrawParams& params) {
    if (params.glinfo == nullptr) return;
    // A shallower buffer gets a larger shift: 16 bits give 2^-7. Neither the depth range nor the
    // depth mask is put back here, so the caller has to restore both.
    const double shift = std::exp2(1 - params.glinfo->bits_depth / 2.0);  // 2^-11 for 24 bits
    glDepthRange(-shift, 1 - shift);
    glDepthMask(GL_FALSE);
}

void position_headlight() {
    const MatrixScope modelview;
    // GL transforms a light position by the modelview matrix in force at the call, so the identity
    // keeps the direction in eye coordinates. Its last component of 0 makes the light directional.
    glLoadIdentity();
    glLightfv(GL_LIGHT0, GL_POSITION, HEADLIGHT_DIRECTION);
}

}  // namespace tovel
