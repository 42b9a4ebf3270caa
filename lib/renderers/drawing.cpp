/*
 * Converts points between object, window and whole-image coordinates, and wraps the immediate-mode
 * steps that drawing code repeats. The measuring functions build on each other: a pixel distance
 * is found by going to the window, moving there and coming back. A conversion that fails travels
 * up as an empty optional until pixels_to_length() turns it into 0.
 */
#include "lib/renderers/drawing.h"

#include "lib/scene/tovelcamera.h"
#include "lib/scene/tovelcontext.h"

namespace tovel {
namespace {

template <auto Convert>
std::optional<TovelVector> converted(TovelContext* context, const TovelVector& point) {
    // The array is both input and output of Convert, so the caller's point is never touched. A
    // conversion that reports success is still dropped if a coordinate is infinite or NaN.
    double coordinates[3];
    store_vector(point, coordinates);
    if (!Convert(context, coordinates, coordinates)) return std::nullopt;
    const TovelVector result = load_vector(coordinates);
    return is_finite(result) ? std::optional(result) : std::nullopt;
}

/// Every tile has its own single-precision matrices. Without this rounding, a point on a pixel's
/// edge would fall on either side of it, and text that spans two tiles would tear.
double without_rounding_noise(double coordinate) {
    // A coordinate of 10.49999 becomes 671.99936 steps, which round to 672 and give 10.5, as
    // 10.50001 does.
    constexpr double STEPS_PER_PIXEL = 64;
    return std::round(coordinate * STEPS_PER_PIXEL) / STEPS_PER_PIXEL;
}

}  // namespace

std::optional<TovelVector> to_window(TovelContext* context, const TovelVector& point) {
    return converted<tovel_context_object_to_screen>(context, point);
}

std::optional<TovelVector> to_object(TovelContext* context, const TovelVector& window_point) {
    return converted<tovel_context_screen_to_object>(context, window_point);
}

std::optional<TovelVector> to_image(const TovelDrawParams& params, const TovelVector& point) {
    const auto in_tile = to_window(params.context, point);
    if (!in_tile) return std::nullopt;
    // Rounding comes before the tile's offset is added, so the noise is removed from the
    // coordinate that the tile's own matrices produced.
    return TovelVector{without_rounding_noise(in_tile->x) + params.tile_rect.x,
                       without_rounding_noise(in_tile->y) + params.tile_rect.y, in_tile->z};
}

std::optional<TovelVector> moved_by_pixels(TovelContext* context, const TovelVector& point,
                                           double du, double dv) {
    const auto window_point = to_window(context, point);
    if (!window_point) return std::nullopt;
    // The window depth is kept, so the way back ends at the same depth as the point.
    return to_object(context, *window_point + TovelVector{du, dv, 0});
}

double pixels_to_length(TovelContext* context, const TovelVector& point, double pixels) {
    // The move is to the right, and the distance is measured in object space: where a pixel covers
    // 0.01, 50 pixels give 0.5.
    const auto moved = moved_by_pixels(context, point, pixels, 0);
    return moved ? length(*moved - point) : 0;
}

double pixels_to_length(const TovelDrawParams& params, double pixels) {
    TovelVector centre{};
    tovel_camera_get_centre(params.camera, &centre);
    return pixels_to_length(params.context, centre, pixels);
}

// Nothing is restored here, so a caller that needs the former state must save it first.
void set_overlay_state() {
    glDisable(GL_LIGHTING);
    glDisable(GL_CULL_FACE);
    glDisable(GL_DEPTH_TEST);
    glDepthMask(GL_FALSE);
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    enable_alpha_blending();
}

void draw_primitive(GLenum primitive, std::span<const TovelVector> points) {
    const PrimitiveScope batch(primitive);
    for (const TovelVector& point : points) gl_vertex(point);
}

void draw_line(const TovelVector& from, const TovelVector& to) {
    draw_primitive(GL_LINES, std::array{from, to});
}

bool draw_textured_quad(TovelTexture2d* texture, const std::array<TovelVector, 4>& corners,
                        const TovelDrawParams& params) {
    if (texture == nullptr || !tovel_texture2d_begin(texture, &params)) return false;
    {
        constexpr GLfloat TEXTURE_CORNERS[][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
        // The inner block closes the batch before the texture is ended, because GL allows no
        // binding or matrix change inside an open primitive.
        const PrimitiveScope quad(GL_QUADS);
        for (size_t i = 0; i < corners.size(); ++i) {
            glTexCoord2fv(TEXTURE_CORNERS[i]);
            gl_vertex(corners[i]);
        }
    }
    tovel_texture2d_end(texture);
    return true;
}

void rectangle_vertices(double left, double top, double right, double bottom, double depth) {
    glVertex3d(left, top, depth);
    glVertex3d(right, top, depth);
    glVertex3d(right, bottom, depth);
    glVertex3d(left, bottom, depth);
}

}  // namespace tovel
