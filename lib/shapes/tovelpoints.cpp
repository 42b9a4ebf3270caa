/*
 * Draws the vertices of a shape in one of two ways, as a batch of GL points or as one sphere per
 * vertex, depending on a flag and on the current quality. Both paths take the same colouring and
 * the same optional drawing order. That order serves the intensity projection and depends on the
 * texture coordinates, so the hooks for changed data and a changed vertex count drop it, and the
 * next projected draw asks for it again.
 */
#include "lib/shapes/tovelpoints.h"

#include "lib/gl/spherescope.h"
#include "lib/scene/tovelstyledraw.h"
#include "lib/shapes/shapeproperty.h"
#include "lib/shapes/vshapeparts.h"

using tovel::Colouring;

// Kept between draws, so it must be told to forget whenever the texture coordinates or the number
// of vertices change.
struct TovelPoints::Private {
    tovel::IntensityOrder intensity_order;
};

G_DEFINE_TYPE(TovelPoints, tovel_points, tovel_vshape_get_type())

namespace {

// In these two an empty `order` is the vertices' own.

void draw_spheres(const TovelPoints& points, const Colouring& colouring,
                  std::span<const uint32_t> order, int frequency, const TovelDrawParams* params) {
    const TovelVShape& vertices = points.parent;
    const tovel::SphereScope spheres(frequency, params);
    // Spheres are drawn one by one in the given order, which is what lets the brightest end up on
    // top in a projection.
    for (guint i = 0; i < vertices.n_vertices; ++i) {
        const guint vertex = order.empty() ? i : order[i];
        // The current texture coordinate or colour in GL holds for the vertices that follow, so
        // one call before a sphere covers the whole of it. In other modes nothing is set and the
        // current colour stays in force.
        if (colouring.mode() == TOVEL_COLOUR_VERTEX_TEXTURE) {
            glTexCoord1f(vertices.texcoords[vertex]);
        } else if (colouring.mode() == TOVEL_COLOUR_VERTEX_RGBA) {
            glColor4ubv(vertices.colours[vertex].data());
        }
        spheres.draw(tovel::vector_cast<double>(vertices.locations[vertex]), points.sphere_radius);
    }
}

void draw_points(TovelVShape& vertices, const Colouring& colouring, std::span<const uint32_t> order,
                 const TovelDrawParams* params) {
    const tovel::VertexArraysScope arrays(&vertices, colouring, false, params);
    // The scope tests as false when the arrays cannot be used, and then nothing is drawn.
    if (arrays) tovel::gl_draw_points(vertices.n_vertices, order);
}

void draw(TovelShape* shape, const TovelDrawParams* params) {
    TovelPoints& points = *TOVEL_POINTS(shape);
    TovelVShape& vertices = points.parent;
    if (vertices.n_vertices == 0) return;
    TovelStyle* style = tovel_shape_get_style(shape);
    // Made before the style calls, so that the state they change lies inside the scope, which ends
    // when the function returns.
    const tovel::AttribScope attributes;
    tovel_style_draw_general(style, params);
    tovel_style_draw_point(style, params);

    const Colouring colouring(points.colour_mode, vertices);
    // Held in a variable, though never read, so that it lasts until the drawing is done.
    const auto colourmap = colouring.bind_colourmap(style, params);
    std::span<const uint32_t> order;
    // Without texture coordinates there is nothing to sort by, so the projection is skipped and
    // the order stays empty. With coordinates 0.9, 0.1 and 0.5 the rising order is 1, 2, 0.
    if (points.mip && vertices.texcoords != nullptr) {
        order = points.priv->intensity_order.begin_projection(
            {vertices.texcoords, vertices.n_vertices});
    }
    const TovelQuality quality = tovel_style_get_current_quality(style, params);
    if (points.draw_as_spheres && quality >= TOVEL_QUALITY_NORMAL) {
        // The triangles number 20 times the square of the frequency: 20 for 1 and 80 for 2.
        draw_spheres(points, colouring, order, quality == TOVEL_QUALITY_NORMAL ? 1 : 2, params);
    } else {
        draw_points(vertices, colouring, order, params);
    }
}

// Has the signature of the n_vertices_changed hook and serves as that hook directly. An order kept
// after the shape shrinks would index past the end of the arrays.
void forget_order(TovelVShape* vshape) { TOVEL_POINTS(vshape)->priv->intensity_order.forget(); }

void on_data_changed(TovelVShape* vshape, const char* array_name) {
    // g_strcmp0 accepts a null name, which simply does not match. Other arrays leave the order
    // alone, since it depends on the coordinates and not on places or colours.
    if (g_strcmp0(array_name, "texcoords") == 0) forget_order(vshape);
    // This override takes the place of the parent's handler, so the parent's work has to be called
    // for explicitly.
    TOVEL_VSHAPE_CLASS(tovel_points_parent_class)->data_changed(vshape, array_name);
}

// A point has one vertex, so a colour per primitive and a colour per vertex would mean the same
// thing here.
TovelColourMode per_vertex_twin(TovelColourMode mode) {
    if (mode == TOVEL_COLOUR_PRIMITIVE_TEXTURE) {
        g_warning("per-primitive texture is meaningless for points, using per-vertex");
        return TOVEL_COLOUR_VERTEX_TEXTURE;
    }
    if (mode == TOVEL_COLOUR_PRIMITIVE_RGBA) {
        g_warning("per-primitive rgba is meaningless for points, using per-vertex");
        return TOVEL_COLOUR_VERTEX_RGBA;
    }
    return mode;
}

}  // namespace

// The plain fields start at zero because GObject clears the instance. Private has a member with a
// constructor, hence the explicit new.
static void tovel_points_init(TovelPoints* points) { points->priv = new TovelPoints::Private; }

static void tovel_points_class_init(TovelPointsClass* klass) {
    G_OBJECT_CLASS(klass)->finalize = tovel::finalize_private<TovelPoints>;
    TOVEL_SHAPE_CLASS(klass)->draw = draw;
    klass->parent_class.data_changed = on_data_changed;
    klass->parent_class.n_vertices_changed = forget_order;

    using tovel::property;
    tovel::install_properties<TovelPoints>(
        klass, {
                   property<tovel_points_get_draw_as_spheres, tovel_points_set_draw_as_spheres>(
                       "draw-as-spheres", "Draw as spheres",
                       "Draw each points as a solid sphere rather than a line", false),
                   property<tovel_points_get_sphere_radius, tovel_points_set_sphere_radius>(
                       "sphere-radius", "Sphere radius", "Radius of points when drawn as spheres",
                       0, G_MAXDOUBLE, 0),
                   property<tovel_points_get_colour_mode, tovel_points_set_colour_mode>(
                       "colour-mode", "Colour mode", "Mode used for colouring the points",
                       TOVEL_COLOUR_AUTO),
                   property<tovel_points_get_mip, tovel_points_set_mip>("mip", tovel::MIP_NICK,
                                                                        tovel::MIP_BLURB, false),
               });
}

// "n-vertices" is not among the properties installed above; it comes from the parent class.
TovelPoints* tovel_points_new(guint n_vertices) {
    return tovel::new_object<TovelPoints>("n-vertices", n_vertices);
}

void tovel_points_set_draw_as_spheres(TovelPoints* points, gboolean spheres) {
    TOVEL_RETURN_IF_FAIL(TOVEL_IS_POINTS(points));
    // A gboolean is an int, so any value other than 0 must become true before it is compared with
    // the bool field; 2 would otherwise differ from a stored true.
    tovel::update_shape(points, "draw-as-spheres", points->draw_as_spheres, spheres != FALSE);
}

gboolean tovel_points_get_draw_as_spheres(TovelPoints* points) {
    TOVEL_RETURN_VAL_IF_FAIL(TOVEL_IS_POINTS(points), FALSE);
    return points->draw_as_spheres;
}

// The property's range begins at 0 to admit the unset value, but 0 is refused here, so a radius
// once set cannot be returned to that state.
void tovel_points_set_sphere_radius(TovelPoints* points, double radius) {
    TOVEL_RETURN_IF_FAIL(TOVEL_IS_POINTS(points));
    TOVEL_RETURN_IF_FAIL(radius > 0);
    tovel::update_shape(points, "sphere-radius", points->sphere_radius, radius);
}

double tovel_points_get_sphere_radius(TovelPoints* points) {
    TOVEL_RETURN_VAL_IF_FAIL(TOVEL_IS_POINTS(points), 0.0);
    return points->sphere_radius;
}

void tovel_points_set_colour_mode(TovelPoints* points, TovelColourMode colour_mode) {
    TOVEL_RETURN_IF_FAIL(TOVEL_IS_POINTS(points));
    // The mode is mapped before the comparison, so asking for a per-primitive mode whose twin is
    // already set gives the warning but no change.
    tovel::update_shape(points, "colour-mode", points->colour_mode, per_vertex_twin(colour_mode));
}

TovelColourMode tovel_points_get_colour_mode(TovelPoints* points) {
    TOVEL_RETURN_VAL_IF_FAIL(TOVEL_IS_POINTS(points), TOVEL_COLOUR_AUTO);
    return points->colour_mode;
}

void tovel_points_set_mip(TovelPoints* points, gboolean mip) {
    TOVEL_RETURN_IF_FAIL(TOVEL_IS_POINTS(points));
    tovel::update_shape(points, "mip", points->mip, mip != FALSE);
}

gboolean tovel_points_get_mip(TovelPoints* points) {
    TOVEL_RETURN_VAL_IF_FAIL(TOVEL_IS_POINTS(points), FALSE);
    return points->mip;
}
