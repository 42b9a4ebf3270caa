/*
 * Turns style settings into fixed-function GL state. Each drawing function pairs the style with
 * the draw parameters in a Settings, checks both, and reads its settings through that pair, so the
 * context takes part in each lookup. tovel_style_draw_general() lays down the shared state, and
 * the later functions change parts of it. Edges and vertices may turn depth writing off and
 * nothing here turns it on again, so faces have to be sent before them.
 */
#include "lib/scene/tovelstyledraw.h"

#include <algorithm>
#include <array>

#include "lib/gl/tovelglinfo.h"
#include "lib/gl/tovelopengl.h"
#include "lib/scene/tovelslicer.h"

using tovel::gl_colour;
using tovel::gl_set_enabled;

namespace {

/// A style in the pass that it is drawn in. `get(tovel_style_get_edge_width)` reads a setting.
struct Settings {
    TovelStyle* style;
    const TovelDrawParams* params;

    // T follows from the getter's return type, so one call form reads colours, enums and numbers.
    template <typename T>
    T operator()(T (*getter)(TovelStyle*, TovelContext*)) const {
        return getter(style, params->context);
    }

    // Must come before the first lookup, which dereferences `params`.
    bool check() const {
        TOVEL_RETURN_VAL_IF_FAIL(TOVEL_IS_STYLE(style), false);
        TOVEL_RETURN_VAL_IF_FAIL(params != nullptr, false);
        return true;
    }

    bool has_gl_1_2() const { return tovel_glinfo_at_least_version(params->glinfo, 1, 2, 0); }
};

using GlColour = std::array<GLfloat, 4>;

GlColour grey(double level) {
    const auto value = static_cast<GLfloat>(level);
    return {value, value, value, 1};
}

GLenum gl_test_function(TovelTestFunc function) {
    switch (function) {
        case TOVEL_TEST_GREATER: return GL_GREATER;
        case TOVEL_TEST_GEQUAL: return GL_GEQUAL;
        case TOVEL_TEST_LEQUAL: return GL_LEQUAL;
        case TOVEL_TEST_LESS: return GL_LESS;
        case TOVEL_TEST_EQUAL: return GL_EQUAL;
        case TOVEL_TEST_NOTEQUAL: return GL_NOTEQUAL;
        case TOVEL_TEST_NEVER: return GL_NEVER;
        // Also reached by numbers outside the enum, which the unchecked setters can store: such a
        // test passes everything.
        default: return GL_ALWAYS;
    }
}

void set_alpha_test(const Settings& get) {
    const TovelTestFunc function = get(tovel_style_get_alphatest_func);
    gl_set_enabled(GL_ALPHA_TEST, function != TOVEL_TEST_ALWAYS);
    if (function == TOVEL_TEST_ALWAYS) return;
    // GL_GREATER with threshold 0.5 keeps a fragment of alpha 0.6 and drops one of exactly 0.5.
    glAlphaFunc(gl_test_function(function), get(tovel_style_get_alphatest_threshold));
}

void set_lighting(const Settings& get) {
    glLightModelfv(GL_LIGHT_MODEL_AMBIENT, grey(get(tovel_style_get_light_level_ambient)).data());
    // Highlights are computed for one constant view direction, not for each vertex's own.
    glLightModeli(GL_LIGHT_MODEL_LOCAL_VIEWER, GL_FALSE);
    const bool is_lit = get(tovel_style_get_light_enabled);
    gl_set_enabled(GL_LIGHTING, is_lit);
    if (is_lit) {
        glEnable(GL_LIGHT0);
        tovel::position_headlight();
        glLightfv(GL_LIGHT0, GL_DIFFUSE, grey(get(tovel_style_get_light_level_diffuse)).data());
    }
    // Keeps highlights white on faces that a colourmap colours.
    if (get.has_gl_1_2()) glLightModeli(GL_LIGHT_MODEL_COLOR_CONTROL, GL_SEPARATE_SPECULAR_COLOR);
}

// Covers both sides, so tovel_style_draw_general() must call it before set_backface_mode(), which
// may then override the back.
void set_material(const Settings& get) {
    glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR,
                 grey(get(tovel_style_get_light_level_specular)).data());
    glMaterialfv(GL_FRONT_AND_BACK, GL_EMISSION, grey(0).data());
    glMaterialf(GL_FRONT_AND_BACK, GL_SHININESS, get(tovel_style_get_light_shininess));
}

void set_backface_mode(const Settings& get) {
    const TovelBackfaceMode mode = get(tovel_style_get_backface_mode);
    // `coloured` says which sides take their material from the current colour.
    const auto set_sides = [mode](bool two_sided_light, GLenum coloured) {
        gl_set_enabled(GL_CULL_FACE, mode == TOVEL_BACKFACE_CULL);
        glLightModeli(GL_LIGHT_MODEL_TWO_SIDE, two_sided_light);
        // GL_FRONT releases the back from colour tracking. Otherwise the current colour would
        // override the ambient and diffuse material that some modes below give the back.
        glColorMaterial(coloured, GL_AMBIENT_AND_DIFFUSE);
    };
    switch (mode) {
        case TOVEL_BACKFACE_CULL:
            set_sides(false, GL_FRONT);
            glCullFace(GL_BACK);
            break;
        case TOVEL_BACKFACE_LIGHT: set_sides(true, GL_FRONT_AND_BACK); break;
        // Back faces get the lighting computed with the front's normal, not with a reversed one as
        // in the mode above.
        case TOVEL_BACKFACE_NOLIGHT: set_sides(false, GL_FRONT_AND_BACK); break;
        case TOVEL_BACKFACE_HIGHLIGHT:
            set_sides(true, GL_FRONT);
            // With the reflecting terms black, emission alone remains, so back faces show the
            // highlight colour evenly, however the light falls.
            glMaterialfv(GL_BACK, GL_AMBIENT_AND_DIFFUSE, grey(0).data());
            glMaterialfv(GL_BACK, GL_SPECULAR, grey(0).data());
            tovel::gl_material(GL_BACK, GL_EMISSION,
                               get(tovel_style_get_backface_highlight_colour));
            break;
        case TOVEL_BACKFACE_SEPARATE:
            set_sides(true, GL_FRONT);
            tovel::gl_material(GL_BACK, GL_AMBIENT_AND_DIFFUSE,
                               get(tovel_style_get_backface_separate_colour));
            break;
    }
}

// Turns lighting off for whatever follows, which is why tovel_style_draw_face() sets it again.
void set_unlit(const TovelRgba& colour) {
    gl_colour(colour);
    glShadeModel(GL_FLAT);
    glDisable(GL_LIGHTING);
}

void set_stipple(TovelLineStipple stipple) {
    const bool is_solid = stipple.pattern == tovel::SOLID_LINE.pattern;
    // Switched off explicitly for solid lines, or the dashes of an earlier primitive would carry
    // over. A pattern of 0x00FF with factor 2 draws 16 pixels and skips 16.
    gl_set_enabled(GL_LINE_STIPPLE, !is_solid);
    if (!is_solid) glLineStipple(stipple.factor, stipple.pattern);
}

/// Lets edges or vertices win the depth test against the visible faces that they lie on.
void lift_above_faces(const Settings& get, GLenum offset_kind, GLfloat units) {
    // With no faces to compete with, edges and vertices keep writing depth and can hide one
    // another.
    if (!get(tovel_style_get_face_visible)) return;
    if (get.has_gl_1_2()) {
        // GL adds the factor times the polygon's depth slope, plus the units times its smallest
        // depth step. On a polygon facing the viewer the slope is 0, so edges (units -1) move one
        // step nearer and vertices (units 0) don't move.
        glPolygonOffset(-1, units);
        // The kind has to match the polygon mode, as GL applies GL_POLYGON_OFFSET_LINE just to
        // polygons rasterised as lines.
        glEnable(offset_kind);
    }
    // The shifted depths must not replace those of the faces.
    glDepthMask(GL_FALSE);
}

// Called last by the drawing functions, so the GL state is set even when the answer is false.
bool is_drawn(const Settings& get, bool (*get_visible)(TovelStyle*, TovelContext*)) {
    return get(get_visible) && get(tovel_style_get_slice_mode) != TOVEL_SLICE_REMOVE_ALL;
}

/// What lies in the slicer's plane must not be cut by it.
void disable_slicing() {
    for (const GLenum plane : {GL_CLIP_PLANE0, GL_CLIP_PLANE1, GL_CLIP_PLANE2}) glDisable(plane);
}

}  // namespace

void tovel_style_draw_general(TovelStyle* style, const TovelDrawParams* params) {
    const Settings get = {style, params};
    if (!get.check()) return;
    glEnable(GL_DEPTH_TEST);
    tovel_slicer_draw(params->slicer, get(tovel_style_get_slice_enabled),
                      get(tovel_style_get_slice_mode), params);
    set_alpha_test(get);
    set_lighting(get);
    set_material(get);
    glEnable(GL_COLOR_MATERIAL);
    set_backface_mode(get);
    tovel_gl_check_error("tovel_style_draw_general");
}

gboolean tovel_style_draw_face(TovelStyle* style, const TovelDrawParams* params) {
    const Settings get = {style, params};
    if (!get.check()) return FALSE;
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    gl_colour(get(tovel_style_get_face_colour));
    gl_set_enabled(GL_LIGHTING, get(tovel_style_get_light_enabled));
    glShadeModel(get(tovel_style_get_face_smooth) ? GL_SMOOTH : GL_FLAT);
    return is_drawn(get, tovel_style_get_face_visible);
}

gboolean tovel_style_draw_edge(TovelStyle* style, const TovelDrawParams* params) {
    const Settings get = {style, params};
    if (!get.check()) return FALSE;
    glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
    set_unlit(get(tovel_style_get_edge_colour));
    tovel::gl_line_width(get(tovel_style_get_edge_width), *params);
    set_stipple(get(tovel_style_get_edge_stipple));
    lift_above_faces(get, GL_POLYGON_OFFSET_LINE, -1);
    return is_drawn(get, tovel_style_get_edge_visible);
}

gboolean tovel_style_draw_vertex(TovelStyle* style, const TovelDrawParams* params) {
    const Settings get = {style, params};
    if (!get.check()) return FALSE;
    glPolygonMode(GL_FRONT_AND_BACK, GL_POINT);
    set_unlit(get(tovel_style_get_vertex_colour));
    tovel::gl_point_size(get(tovel_style_get_vertex_size), *params);
    // Lets a vertex pass at the very depth of its face, which GL's default GL_LESS would reject
    // where the offset is 0.
    glDepthFunc(GL_LEQUAL);
    lift_above_faces(get, GL_POLYGON_OFFSET_POINT, 0);
    return is_drawn(get, tovel_style_get_vertex_visible);
}

// Lines are primitives of their own, not polygons sent again, so neither the polygon mode nor the
// lift above faces is needed.
gboolean tovel_style_draw_line(TovelStyle* style, const TovelDrawParams* params) {
    const Settings get = {style, params};
    if (!get.check()) return FALSE;
    set_unlit(get(tovel_style_get_line_colour));
    tovel::gl_line_width(get(tovel_style_get_line_width), *params);
    set_stipple(get(tovel_style_get_line_stipple));
    return is_drawn(get, tovel_style_get_line_visible);
}

gboolean tovel_style_draw_point(TovelStyle* style, const TovelDrawParams* params) {
    const Settings get = {style, params};
    if (!get.check()) return FALSE;
    set_unlit(get(tovel_style_get_point_colour));
    tovel::gl_point_size(get(tovel_style_get_point_size), *params);
    return is_drawn(get, tovel_style_get_point_visible);
}

void tovel_style_draw_slice_face(TovelStyle* style, const TovelDrawParams* params) {
    const Settings get = {style, params};
    if (!get.check()) return;
    disable_slicing();
    // A cap can be seen from either side, whatever its winding.
    glDisable(GL_CULL_FACE);
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    // Undoes a back-face mode that left just the front tracking the colour, so that the colour set
    // at the end reaches both sides.
    glColorMaterial(GL_FRONT_AND_BACK, GL_AMBIENT_AND_DIFFUSE);
    const bool is_lit = get(tovel_style_get_slice_face_lit);
    gl_set_enabled(GL_LIGHTING, is_lit);
    if (is_lit) {
        glLightModeli(GL_LIGHT_MODEL_TWO_SIDE, GL_TRUE);
        // Resets the back's specular and emission, which the highlight mode changes.
        set_material(get);
    }
    // A texture left enabled would otherwise tint the cap.
    glDisable(GL_TEXTURE_1D);
    glDisable(GL_TEXTURE_2D);
    gl_colour(get(tovel_style_get_slice_face_colour));
}

void tovel_style_draw_slice_line(TovelStyle* style, gboolean has_texcoords,
                                 const TovelDrawParams* params) {
    const Settings get = {style, params};
    if (!get.check()) return;
    disable_slicing();
    const bool use_colourmap = has_texcoords && get(tovel_style_get_slice_line_use_colourmap);
    gl_set_enabled(GL_TEXTURE_1D, use_colourmap);
    // White leaves the colourmap's texels unchanged under GL's default modulation, which
    // multiplies texel and current colour.
    set_unlit(use_colourmap ? tovel::OPAQUE_WHITE : get(tovel_style_get_slice_line_colour));
    set_stipple(get(tovel_style_get_slice_line_stipple));
}

void tovel_style_draw_text(TovelStyle* style, const TovelDrawParams* params) {
    const Settings get = {style, params};
    if (!get.check()) return;
    gl_colour(get(tovel_style_get_text_colour));
    glDisable(GL_LIGHTING);
    glDisable(GL_CULL_FACE);
    tovel::enable_alpha_blending();
    // Replaces the style's own alpha test, which tovel_style_draw_general() may have left
    // disabled.
    glEnable(GL_ALPHA_TEST);
    glAlphaFunc(GL_GREATER, 0);
}

TovelQuality tovel_style_get_current_quality(TovelStyle* style, const TovelDrawParams* params) {
    TOVEL_RETURN_VAL_IF_FAIL(params != nullptr, TOVEL_QUALITY_NORMAL);
    switch (params->draw_level) {
        case TOVEL_DRAW_LEVEL_MOVING: return tovel_style_get_quality_moving(style, params->context);
        case TOVEL_DRAW_LEVEL_PRINT: return tovel_style_get_quality_print(style, params->context);
        // Also serves any level not named above. The getters check `style` themselves and fall
        // back to the default quality.
        default: return tovel_style_get_quality_normal(style, params->context);
    }
}
