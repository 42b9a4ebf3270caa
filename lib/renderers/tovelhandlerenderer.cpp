/*
 * Draws a batch of markers in one of three ways, picked from the shape when the batch is opened.
 * Begin saves the GL state and builds the batch, whose constructor changes that state; the vertex
 * functions all lead to one that hands the point to the batch; end draws what is still stored and
 * restores the state. Shape and size are fixed at begin, while the default colour is read at each
 * vertex.
 */
#include "lib/renderers/tovelhandlerenderer.h"

#include <new>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

#include "lib/base/tovelproperty.h"
#include "lib/gl/spherescope.h"
#include "lib/renderers/drawing.h"
#include "lib/renderers/markerbitmaps.h"
#include "lib/scene/tovelstyletable.h"

namespace {

// The three ways to draw markers. Each constructor sets up the GL state for a whole batch.

/// Sends its points only at the end. A glBegin() left open, by a caller that fails before then,
/// would make the GL ignore every later frame.
class PointBatch {
public:
    PointBatch(double size, bool is_round, const TovelDrawParams& params) {
        tovel::gl_point_size(size, params);
        glDisable(GL_LIGHTING);
        glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
        glEnable(GL_CULL_FACE);
        glCullFace(GL_BACK);
        // A smooth point is a square whose alpha is scaled by how much of each pixel the disc
        // covers. The alpha test drops the pixels covered by half or less, which leaves a round
        // marker without blending.
        if (is_round) {
            glEnable(GL_ALPHA_TEST);
            glAlphaFunc(GL_GREATER, 0.5);
            glEnable(GL_POINT_SMOOTH);
        }
    }

    void draw(const TovelVector& point, const TovelRgba& colour) {
        try {
            markers_.emplace_back(point, colour);
        } catch (const std::bad_alloc&) {
            // A vector that fails to grow keeps what it holds, so just this marker is lost and the
            // exception does not reach the caller.
            g_critical("out of memory");
        }
    }

    void finish() const {
        const tovel::PrimitiveScope points(GL_POINTS);
        for (const auto& [point, colour] : markers_) {
            // The GL gives a vertex the colour current at that moment, so the colour has to go
            // first.
            tovel::gl_colour(colour);
            tovel::gl_vertex(point);
        }
    }

private:
    // Copies, since a caller's point need not outlive the vertex call;
    // tovel_handle_renderer_vertexf_colour() passes a local one.
    std::vector<std::pair<TovelVector, TovelRgba>> markers_;
};

class BitmapBatch {
public:
    explicit BitmapBatch(const tovel::MarkerBitmap& bitmap) : bitmap_(&bitmap) {
        glDisable(GL_LIGHTING);  // or the raster position would be lit, and lose its colour
        // The rows are packed to whole bytes, with the leftmost pixel in the lowest bit. With the
        // GL's default alignment of 4, a row of 7 pixels would be read as 4 bytes instead of 1.
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glPixelStorei(GL_UNPACK_LSB_FIRST, GL_TRUE);
    }

    void draw(const TovelVector& point, const TovelRgba& colour) const {
        // The bitmap's origin is its centre, which puts the marker's middle on the point: 3.5
        // pixels in for a size of 7.
        const GLfloat middle = 0.5F * static_cast<GLfloat>(bitmap_->size);
        // glRasterPos takes over the current colour, and glBitmap uses that copy, so a colour set
        // after it would come too late. If the point is clipped, the raster position is invalid
        // and the whole marker is left out.
        tovel::gl_colour(colour);
        glRasterPos3dv(point.data());
        glBitmap(bitmap_->size, bitmap_->size, middle, middle, 0, 0, bitmap_->bytes.data());
    }

private:
    // Not owned, so the bitmap must outlive the batch. A reference member would take away the
    // assignment that begin needs to store a batch.
    const tovel::MarkerBitmap* bitmap_;
};

class SphereBatch {
public:
    SphereBatch(double size, const TovelDrawParams& params)
        : radius_(tovel::pixels_to_length(params, size) / 2) {
        tovel::prepare_spheres(params);
        // Lighting takes its colours from the material; this makes the material follow the colour
        // set for each marker.
        glEnable(GL_COLOR_MATERIAL);
    }

    void draw(const TovelVector& point, const TovelRgba& colour) const {
        tovel::gl_colour(colour);
        tovel::point_arrays_at(*sphere_);  // the caller may have used others since the last one
        tovel::draw_prepared_sphere(*sphere_, point, radius_);
    }

private:
    static constexpr int FREQUENCY = 2;

    const tovel::SphereMesh* sphere_ = &tovel::unit_sphere(FREQUENCY);
    double radius_;
};

using Batch = std::variant<PointBatch, BitmapBatch, SphereBatch>;

// Changes GL state through the constructors, so it must run after the state is saved. Just the
// bitmaps use the rounded size, where 5.4 becomes 5 and 5.5 becomes 6; points and spheres keep the
// fraction.
Batch open_batch(TovelHandleShape shape, double size, const TovelDrawParams& params) {
    const int whole_size = static_cast<int>(std::lround(size));
    switch (shape) {
        case TOVEL_HANDLE_SHAPE_OPEN_SQUARE:
            return BitmapBatch(tovel::open_square_bitmap(whole_size));
        case TOVEL_HANDLE_SHAPE_OPEN_CIRCLE:
            return BitmapBatch(tovel::open_circle_bitmap(whole_size));
        case TOVEL_HANDLE_SHAPE_SPHERE: return SphereBatch(size, params);
        // Squares and circles. A shape added to the enumeration without a case of its own would be
        // drawn as a square.
        default: return PointBatch(size, shape == TOVEL_HANDLE_SHAPE_CIRCLE, params);
    }
}

TovelVector widened(const float point[3]) {
    return tovel::vector_cast<double>(tovel::load_vector(point));
}

}  // namespace

struct TovelHandleRenderer::Private {
    TovelHandleShape shape = TOVEL_HANDLE_SHAPE_SQUARE;
    double size = 5;
    TovelRgba colour = tovel::OPAQUE_WHITE;
    std::optional<Batch> batch;  ///< present between begin and end
};

G_DEFINE_TYPE(TovelHandleRenderer, tovel_handle_renderer, G_TYPE_OBJECT)

static void tovel_handle_renderer_init(TovelHandleRenderer* renderer) {
    // Freed by the finalize function set in class_init.
    renderer->priv = new TovelHandleRenderer::Private;
}

static void tovel_handle_renderer_class_init(TovelHandleRendererClass* klass) {
    using tovel::property;
    G_OBJECT_CLASS(klass)->finalize = tovel::finalize_private<TovelHandleRenderer>;
    tovel::install_properties<TovelHandleRenderer>(
        klass,
        {
            property<tovel_handle_renderer_get_shape, tovel_handle_renderer_set_shape>(
                "shape", "Shape", "Shape of the handles", TOVEL_HANDLE_SHAPE_SQUARE),
            // The declared default is not the value of a new renderer; callers may know either.
            property<tovel_handle_renderer_get_size, tovel_handle_renderer_set_size>(
                "size", "Size", "Size of the handles", 0, TOVEL_HANDLE_MAX_SIZE, 7),
            property<tovel_handle_renderer_get_colour, tovel_handle_renderer_set_colour>(
                "colour", "Colour", "RGB colour of the handles"),
        });
}

TovelHandleRenderer* tovel_handle_renderer_new() {
    return tovel::new_object<TovelHandleRenderer>();
}

void tovel_handle_renderer_set_shape(TovelHandleRenderer* renderer, TovelHandleShape shape) {
    TOVEL_RETURN_IF_FAIL(TOVEL_IS_HANDLE_RENDERER(renderer));
    // Relies on the square being the first enumerator and the sphere the last; a shape outside
    // that span is refused.
    TOVEL_RETURN_IF_FAIL(shape >= TOVEL_HANDLE_SHAPE_SQUARE && shape <= TOVEL_HANDLE_SHAPE_SPHERE);
    tovel::update_property(renderer, "shape", renderer->priv->shape, shape);
}

TovelHandleShape tovel_handle_renderer_get_shape(TovelHandleRenderer* renderer) {
    TOVEL_RETURN_VAL_IF_FAIL(TOVEL_IS_HANDLE_RENDERER(renderer), TOVEL_HANDLE_SHAPE_SQUARE);
    return renderer->priv->shape;
}

void tovel_handle_renderer_set_size(TovelHandleRenderer* renderer, double size) {
    TOVEL_RETURN_IF_FAIL(TOVEL_IS_HANDLE_RENDERER(renderer));
    // The text spells out the limit, so it has to be changed along with TOVEL_HANDLE_MAX_SIZE. A
    // NaN fails the comparison and is refused too.
    if (!TOVEL_CHECK_AS(size > 0 && size <= TOVEL_HANDLE_MAX_SIZE, "size > 0 && size <= 20")) {
        return;
    }
    tovel::update_property(renderer, "size", renderer->priv->size, size);
}

double tovel_handle_renderer_get_size(TovelHandleRenderer* renderer) {
    TOVEL_RETURN_VAL_IF_FAIL(TOVEL_IS_HANDLE_RENDERER(renderer), 1);
    return renderer->priv->size;
}

void tovel_handle_renderer_set_colour(TovelHandleRenderer* renderer, TovelRgba colour) {
    TOVEL_RETURN_IF_FAIL(TOVEL_IS_HANDLE_RENDERER(renderer));
    tovel::update_property(renderer, "colour", renderer->priv->colour, colour);
}

TovelRgba tovel_handle_renderer_get_colour(TovelHandleRenderer* renderer) {
    TOVEL_RETURN_VAL_IF_FAIL(TOVEL_IS_HANDLE_RENDERER(renderer), tovel::OPAQUE_BLACK);
    return renderer->priv->colour;
}

void tovel_handle_renderer_begin(TovelHandleRenderer* renderer, const TovelDrawParams* params) {
    TOVEL_RETURN_IF_FAIL(TOVEL_IS_HANDLE_RENDERER(renderer));
    TOVEL_RETURN_IF_FAIL(params != nullptr);
    TovelHandleRenderer::Private& self = *renderer->priv;
    // Tested before the pushes, so a nested begin leaves the GL's attribute stacks balanced.
    if (!TOVEL_CHECK_AS(!self.batch, "!renderer->drawing")) return;
    tovel::gl_push_attrib(GL_ALL_ATTRIB_BITS);
    // The pixel storage that the bitmaps change and the vertex arrays of the spheres are client
    // state, which the push above does not cover.
    glPushClientAttrib(GL_CLIENT_ALL_ATTRIB_BITS);
    self.batch = open_batch(self.shape, self.size, *params);
}

void tovel_handle_renderer_vertex_colour(TovelHandleRenderer* renderer, const TovelVector* point,
                                         TovelRgba colour) {
    TOVEL_RETURN_IF_FAIL(TOVEL_IS_HANDLE_RENDERER(renderer));
    TOVEL_RETURN_IF_FAIL(point != nullptr);
    std::optional<Batch>& batch = renderer->priv->batch;
    if (!batch) {
        g_critical("tovel_handle_renderer_vertex called outside tovel_handle_renderer_begin/end");
        return;
    }
    // Bitmaps and spheres are drawn right here; squares and circles are just stored.
    std::visit([&](auto& markers) { markers.draw(*point, colour); }, *batch);
}

void tovel_handle_renderer_vertex(TovelHandleRenderer* renderer, const TovelVector* point) {
    // Needed although the function called checks again, because the colour is read from the
    // renderer first.
    TOVEL_RETURN_IF_FAIL(TOVEL_IS_HANDLE_RENDERER(renderer));
    tovel_handle_renderer_vertex_colour(renderer, point, renderer->priv->colour);
}

void tovel_handle_renderer_vertexf_colour(TovelHandleRenderer* renderer, const float point[3],
                                          TovelRgba colour) {
    // Checked before widened() reads the three floats; the renderer is checked further on.
    TOVEL_RETURN_IF_FAIL(point != nullptr);
    const TovelVector wide = widened(point);
    tovel_handle_renderer_vertex_colour(renderer, &wide, colour);
}

void tovel_handle_renderer_vertexf(TovelHandleRenderer* renderer, const float point[3]) {
    TOVEL_RETURN_IF_FAIL(TOVEL_IS_HANDLE_RENDERER(renderer));
    tovel_handle_renderer_vertexf_colour(renderer, point, renderer->priv->colour);
}

void tovel_handle_renderer_end(TovelHandleRenderer* renderer) {
    TOVEL_RETURN_IF_FAIL(TOVEL_IS_HANDLE_RENDERER(renderer));
    std::optional<Batch>& batch = renderer->priv->batch;
    // Without an open batch there is nothing to pop, so a second end stops here.
    if (!TOVEL_CHECK_AS(batch, "renderer->drawing")) return;
    // The stored points need the size and modes set at begin, so they are sent before the state is
    // restored. The other two kinds have nothing left to draw.
    if (const auto* points = std::get_if<PointBatch>(&*batch)) points->finish();
    batch.reset();
    glPopClientAttrib();
    tovel::gl_pop_attrib();
}
