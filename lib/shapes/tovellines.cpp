/*
 * Draws segments, pairs of indices into the vertices of the parent TovelVShape, as GL lines or as
 * cylinders. The setters hand NumPy arrays to a TovelArrays object, which is tied at
 * initialisation to the pointer fields that drawing reads. On a draw, the style is applied, the
 * colouring and the order of the segments are chosen, and then quality and draw_as_cylinders
 * decide between the two ways to draw. The order by intensity is kept between draws, so it has to
 * be forgotten when the segments' texture coordinates or their number change.
 */
#include "lib/shapes/tovellines.h"

#include "lib/gl/cylinderscope.h"
#include "lib/scene/tovelstyledraw.h"
#include "lib/shapes/shapeproperty.h"
#include "lib/shapes/vshapeparts.h"

using tovel::announce_if;
using tovel::Colouring;
using tovel::CylinderScope;

namespace {

// These slots tie the registration in tovel_lines_init to the setters, which name the array to
// fill by the same number. N_SLOTS gives the size of the set and must stay last.
enum SegmentSlot { SEGMENTS, SEGMENT_TEXCOORDS, SEGMENT_COLOURS, N_SLOTS };

constexpr int COARSE_SIDES = 8;
constexpr int FINE_SIDES = 16;

}  // namespace

// Holds what stands behind the public fields: the owner of the segment arrays, and the order
// derived from segment_texcoords.
struct TovelLines::Private {
    tovel::OwnedArrays arrays{tovel_arrays_new(N_SLOTS)};
    tovel::IntensityOrder intensity_order;
};

G_DEFINE_TYPE(TovelLines, tovel_lines, tovel_vshape_get_type())

namespace {

/// Calls `draw(index, from, to)` for each segment whose vertices exist. An empty `order` is the
/// segments' own.
template <typename Draw>
void for_each_segment(const TovelLines& lines, std::span<const uint32_t> order, Draw draw) {
    for (guint i = 0; i < lines.n_segments; ++i) {
        // An order that is not empty needs an entry for each of the n_segments, or this would read
        // past its end. The index handed on is the segment's own number and not its turn: with the
        // order 2, 0, 1 the first call gets 2, so colours stay with their segments.
        const guint index = order.empty() ? i : order[i];
        const tovel::Corners<2>& segment = lines.segments[index];
        // Segments and vertices are set separately and need not match. With 4 vertices, numbered 0
        // to 3, the segment (3, 4) is left out, as reading its second end would go past the
        // arrays.
        if (!tovel::has_vertices_of(segment, lines.parent.n_vertices)) continue;
        draw(index, segment[0], segment[1]);
    }
}

void draw_cylinders(const TovelLines& lines, const Colouring& colouring,
                    std::span<const uint32_t> order, int sides, const TovelDrawParams* params) {
    using enum CylinderScope::Gradient;
    // A gradient is needed just where the two ends can differ, that is, in the two modes that
    // colour by vertex. In the other modes the tube has what send_primitive sets for the whole
    // segment.
    const auto gradient = colouring.mode() == TOVEL_COLOUR_VERTEX_TEXTURE ? TEXCOORDS
                          : colouring.mode() == TOVEL_COLOUR_VERTEX_RGBA  ? COLOURS
                                                                          : NONE;
    const TovelVShape& vertices = lines.parent;
    CylinderScope tube(sides, lines.cylinder_radius, gradient, params);
    for_each_segment(lines, order, [&](guint index, int32_t from, int32_t to) {
        colouring.send_primitive(index, Colouring::WITH_ALPHA);
        if (gradient == TEXCOORDS) {
            tube.set_texcoords(vertices.texcoords[from], vertices.texcoords[to]);
        } else if (gradient == COLOURS) {
            tube.set_colours(vertices.colours[from], vertices.colours[to]);
        }
        tube.draw(vertices.locations[from], vertices.locations[to]);
    });
}

void draw_lines(TovelLines& lines, const Colouring& colouring, std::span<const uint32_t> order,
                const TovelDrawParams* params) {
    // Blends the colours of the two ends along the line. With flat shading the segment would take
    // the colour of its second vertex throughout.
    if (colouring.mode() == TOVEL_COLOUR_VERTEX_RGBA) glShadeModel(GL_SMOOTH);
    const tovel::VertexArraysScope arrays(&lines.parent, colouring, false, params);
    if (!arrays) return;
    // With the segments in their own order and nothing to send between them, the index array can
    // be drawn in one go. A sorted order or colouring by segment needs the loop below.
    if (order.empty() && !colouring.is_per_primitive()) {
        return tovel::draw_valid_primitives<2>(GL_LINES, {lines.segments, lines.n_segments},
                                               lines.parent.n_vertices);
    }
    // Comes after the vertex arrays, since GL does not allow array state to be changed between
    // glBegin and glEnd. Being declared later it is also destroyed first, which ends the primitive
    // before the arrays are let go.
    const tovel::PrimitiveScope primitive(GL_LINES);
    for_each_segment(lines, order, [&](guint index, int32_t from, int32_t to) {
        // Has to precede the two vertices, which take on the current colour or texture coordinate
        // as they are issued.
        colouring.send_primitive(index, Colouring::OPAQUE);
        glArrayElement(from);
        glArrayElement(to);
    });
}

void draw(TovelShape* shape, const TovelDrawParams* params) {
    TovelLines& lines = *TOVEL_LINES(shape);
    if (lines.parent.n_vertices == 0 || lines.n_segments == 0) return;
    TovelStyle* style = tovel_shape_get_style(shape);
    tovel_style_draw_general(style, params);
    if (!tovel_style_draw_line(style, params)) return;

    const Colouring colouring(lines.colour_mode, lines.parent, lines.segment_texcoords,
                              lines.segment_colours);
    // Held in a variable until draw returns, so that it lasts through either way of drawing.
    const auto colourmap = colouring.bind_colourmap(style, params);
    std::span<const uint32_t> order;
    // The order stays empty, meaning the segments' own, unless there are texture coordinates by
    // segment to sort on; texture coordinates of the vertices do not count here.
    if (lines.mip && lines.segment_texcoords != nullptr) {
        order = lines.priv->intensity_order.begin_projection(
            {lines.segment_texcoords, lines.n_segments});
    }
    const TovelQuality quality = tovel_style_get_current_quality(style, params);
    // Below normal quality even cylinders are drawn as lines. Normal quality gives them 8 sides
    // and anything higher 16.
    if (lines.draw_as_cylinders && quality >= TOVEL_QUALITY_NORMAL) {
        const int sides = quality == TOVEL_QUALITY_NORMAL ? COARSE_SIDES : FINE_SIDES;
        draw_cylinders(lines, colouring, order, sides, params);
    } else {
        draw_lines(lines, colouring, order, params);
    }
}

void on_data_changed(TovelVShape* vshape, const char* array_name) {
    // The name has to match the one that tovel_lines_set_segment_texcoords announces, or a stale
    // order would go on being used. The order is dropped before the parent class hears of the
    // change.
    if (g_strcmp0(array_name, "segment_texcoords") == 0) {
        TOVEL_LINES(vshape)->priv->intensity_order.forget();
    }
    TOVEL_VSHAPE_CLASS(tovel_lines_parent_class)->data_changed(vshape, array_name);
}

}  // namespace

static void tovel_lines_init(TovelLines* lines) {
    lines->priv = new TovelLines::Private;
    TovelArrays* arrays = lines->priv->arrays.get();
    // The addresses of the public fields are registered, so that storing an array updates the
    // pointers that drawing reads. The two arrays without the required flag may be absent, which
    // is why draw tests segment_texcoords for null.
    tovel_arrays_add(arrays, SEGMENTS, &lines->segments, TOVEL_ARRAYS_REQUIRED);
    tovel_arrays_add(arrays, SEGMENT_TEXCOORDS, &lines->segment_texcoords);
    tovel_arrays_add(arrays, SEGMENT_COLOURS, &lines->segment_colours);
}

static void tovel_lines_class_init(TovelLinesClass* klass) {
    G_OBJECT_CLASS(klass)->finalize = tovel::finalize_private<TovelLines>;
    TOVEL_SHAPE_CLASS(klass)->draw = draw;
    klass->parent_class.data_changed = on_data_changed;

    using tovel::property;
    tovel::install_properties<TovelLines>(
        klass, {
                   property<tovel_lines_get_n_segments, tovel_lines_set_n_segments>(
                       "n-segments", "Number of segments", "Number of line segment in the shape", 0,
                       G_MAXUINT, 0),
                   property<tovel_lines_get_draw_as_cylinders, tovel_lines_set_draw_as_cylinders>(
                       "draw-as-cylinders", "Draw as cylinders",
                       "Draw each segment as a solid cylinder rather than a line", false),
                   property<tovel_lines_get_cylinder_radius, tovel_lines_set_cylinder_radius>(
                       "cylinder-radius", "Cylinder radius",
                       "Radius of segment when drawn as cylinders", 0, G_MAXDOUBLE, 0),
                   property<tovel_lines_get_colour_mode, tovel_lines_set_colour_mode>(
                       "colour-mode", "Colour mode", "Mode used for colouring the lines",
                       TOVEL_COLOUR_AUTO),
                   property<tovel_lines_get_mip, tovel_lines_set_mip>("mip", tovel::MIP_NICK,
                                                                      tovel::MIP_BLURB, false),
               });
}

TovelLines* tovel_lines_new(guint n_vertices, guint n_segments) {
    // Both counts go in as properties, so the segments get their length through
    // tovel_lines_set_n_segments, as in a later change.
    return tovel::new_object<TovelLines>("n-vertices", n_vertices, "n-segments", n_segments);
}

gboolean tovel_lines_set_n_segments(TovelLines* lines, guint n_segments) {
    TOVEL_RETURN_VAL_IF_FAIL(TOVEL_IS_LINES(lines), FALSE);
    if (n_segments == lines->n_segments) return TRUE;
    // The arrays are resized before the count is stored. If that fails the old count stays, and
    // with it the bound of the drawing loops.
    if (!tovel_arrays_set_length(lines->priv->arrays.get(), n_segments)) return FALSE;
    // An order made for the old count would no longer fit: after going from 10 segments to 4 it
    // could still name segment 9. It is dropped before the notification, in case a handler leads
    // to a draw.
    lines->priv->intensity_order.forget();
    tovel::update_property(lines, "n-segments", lines->n_segments, n_segments);
    return TRUE;
}

guint tovel_lines_get_n_segments(TovelLines* lines) {
    TOVEL_RETURN_VAL_IF_FAIL(TOVEL_IS_LINES(lines), 0);
    return lines->n_segments;
}

void tovel_lines_set_draw_as_cylinders(TovelLines* lines, gboolean cylinders) {
    TOVEL_RETURN_IF_FAIL(TOVEL_IS_LINES(lines));
    // A gboolean is an int and may hold any number; the comparison makes 2 and TRUE the same
    // value.
    tovel::update_shape(lines, "draw-as-cylinders", lines->draw_as_cylinders, cylinders != FALSE);
}

gboolean tovel_lines_get_draw_as_cylinders(TovelLines* lines) {
    TOVEL_RETURN_VAL_IF_FAIL(TOVEL_IS_LINES(lines), FALSE);
    return lines->draw_as_cylinders;
}

void tovel_lines_set_cylinder_radius(TovelLines* lines, double radius) {
    TOVEL_RETURN_IF_FAIL(TOVEL_IS_LINES(lines));
    // Refuses zero, negative values and NaN, so a radius once set cannot be put back to the
    // initial 0.
    TOVEL_RETURN_IF_FAIL(radius > 0);
    tovel::update_shape(lines, "cylinder-radius", lines->cylinder_radius, radius);
}

double tovel_lines_get_cylinder_radius(TovelLines* lines) {
    TOVEL_RETURN_VAL_IF_FAIL(TOVEL_IS_LINES(lines), 0.0);
    return lines->cylinder_radius;
}

void tovel_lines_set_colour_mode(TovelLines* lines, TovelColourMode colour_mode) {
    TOVEL_RETURN_IF_FAIL(TOVEL_IS_LINES(lines));
    tovel::update_shape(lines, "colour-mode", lines->colour_mode, colour_mode);
}

TovelColourMode tovel_lines_get_colour_mode(TovelLines* lines) {
    TOVEL_RETURN_VAL_IF_FAIL(TOVEL_IS_LINES(lines), TOVEL_COLOUR_AUTO);
    return lines->colour_mode;
}

void tovel_lines_set_mip(TovelLines* lines, gboolean mip) {
    TOVEL_RETURN_IF_FAIL(TOVEL_IS_LINES(lines));
    // The kept order may stay, since it depends on the texture coordinates and the count but not
    // on this switch.
    tovel::update_shape(lines, "mip", lines->mip, mip != FALSE);
}

gboolean tovel_lines_get_mip(TovelLines* lines) {
    TOVEL_RETURN_VAL_IF_FAIL(TOVEL_IS_LINES(lines), FALSE);
    return lines->mip;
}

gboolean tovel_lines_set_segments(TovelLines* lines, const TovelNumpyArray* segments,
                                  GError** error) {
    TOVEL_RETURN_VAL_IF_FAIL(TOVEL_IS_LINES(lines), FALSE);
    // The indices are tested against the vertex count when drawing, since the vertices may be
    // changed later on their own.
    return announce_if(
        tovel_arrays_set_segments(lines->priv->arrays.get(), SEGMENTS, segments, error),
        &lines->parent, "segments");
}

gboolean tovel_lines_set_segment_texcoords(TovelLines* lines, const TovelNumpyArray* texcoords,
                                           gboolean normalise, GError** error) {
    TOVEL_RETURN_VAL_IF_FAIL(TOVEL_IS_LINES(lines), FALSE);
    return announce_if(tovel_arrays_set_texcoords(lines->priv->arrays.get(), SEGMENT_TEXCOORDS,
                                                  texcoords, normalise, error),
                       &lines->parent, "segment_texcoords");
}

gboolean tovel_lines_set_segment_colours(TovelLines* lines, const TovelNumpyArray* colours,
                                         GError** error) {
    TOVEL_RETURN_VAL_IF_FAIL(TOVEL_IS_LINES(lines), FALSE);
    // Colours have no part in the order by intensity, so on_data_changed does not drop it for this
    // name.
    return announce_if(
        tovel_arrays_set_colours(lines->priv->arrays.get(), SEGMENT_COLOURS, colours, error),
        &lines->parent, "segment_colours");
}
