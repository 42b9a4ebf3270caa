/*
 * Collects contours, has GLU cut them into triangles and draws those from client memory. During a
 * run the vertices are stored in a list and handed to the tessellator with their indices; it calls
 * back with indices, and the callback copies the points into the list of triangles. Ending a run
 * drops the tessellator and the vertices, while the triangles and the box stay for drawing. The
 * polygon calls test whether a tessellator is present to know if a run is on.
 */
#include "lib/shapes/toveltessellation.h"

#include <new>
#include <optional>
#include <vector>

#include "lib/gl/clientarrays.h"
#include "lib/gl/scopes.h"
#include "lib/gl/tessellator.h"

namespace {

constexpr size_t TRIANGLE_CORNERS = 3;

// OpenGL reads these in place, with sizeof(Corner) as the step, so the layout must suit both
// pointer calls in tovel_tessellation_draw().
struct Corner {
    TovelVector point;
    GLboolean edge_flag;
};

void report_error(GLenum code) {
    g_critical("glu tessellation error: '%s'", reinterpret_cast<const char*>(gluErrorString(code)));
}

}  // namespace

struct TovelTessellation::Private {
    std::vector<TovelVector> input;  ///< the vertices of the current run
    std::vector<Corner> triangles;
    std::optional<tovel::Tessellator> tess;  ///< present during a run
    TovelBoundingBox bbox{};
};

G_DEFINE_TYPE(TovelTessellation, tovel_tessellation, G_TYPE_OBJECT)

static void tovel_tessellation_init(TovelTessellation* tessellation) {
    tessellation->priv = new TovelTessellation::Private;
}

static void tovel_tessellation_class_init(TovelTessellationClass* klass) {
    G_OBJECT_CLASS(klass)->finalize = tovel::finalize_private<TovelTessellation>;
}

TovelTessellation* tovel_tessellation_new() { return tovel::new_object<TovelTessellation>(); }

void tovel_tessellation_begin(TovelTessellation* tessellation) {
    TOVEL_RETURN_IF_FAIL(TOVEL_IS_TESSELLATION(tessellation));
    TovelTessellation::Private* priv = tessellation->priv;
    // Takes an index, since a pointer into `input` would dangle once the vector grows. The point
    // is copied, so the triangles outlive the run.
    const auto add_corner = [priv](uint32_t index, bool starts_boundary) {
        priv->triangles.push_back({priv->input[index], starts_boundary});
    };
    priv->input.clear();
    // Also replaces a tessellator left by a run that was not ended.
    priv->tess.emplace(tovel::Tessellator::Handlers{add_corner, nullptr, report_error});
    if (!priv->tess->is_valid()) {
        g_critical("gluNewTess failed");
        priv->tess.reset();
    }
}

void tovel_tessellation_begin_polygon(TovelTessellation* tessellation) {
    TOVEL_RETURN_IF_FAIL(TOVEL_IS_TESSELLATION(tessellation));
    if (auto& tess = tessellation->priv->tess) tess->begin_polygon();
}

void tovel_tessellation_begin_contour(TovelTessellation* tessellation) {
    TOVEL_RETURN_IF_FAIL(TOVEL_IS_TESSELLATION(tessellation));
    if (auto& tess = tessellation->priv->tess) tess->begin_contour();
}

void tovel_tessellation_vertex(TovelTessellation* tessellation, double x, double y, double z) {
    TOVEL_RETURN_IF_FAIL(TOVEL_IS_TESSELLATION(tessellation));
    TovelTessellation::Private* priv = tessellation->priv;
    auto& tess = priv->tess;
    if (!tess) return;

    const TovelVector point{x, y, z};
    const auto index = static_cast<uint32_t>(priv->input.size());
    if (tovel::is_finite(point)) {
        try {
            priv->input.push_back(point);
        } catch (const std::bad_alloc&) {
            // The vertex is left out, and the polygon goes on without it.
            return report_error(GLU_OUT_OF_MEMORY);
        }
        // Index 0 marks the first vertex of the run, as begin emptied `input`. Restarting the box
        // here and not in begin lets a run without vertices keep the previous box.
        if (index == 0) priv->bbox = {point, point};
        priv->bbox.include(point);
    }
    tess->vertex(point, index);
}

void tovel_tessellation_vertexv(TovelTessellation* tessellation, const double vertex[3]) {
    TOVEL_RETURN_IF_FAIL(TOVEL_IS_TESSELLATION(tessellation));
    TOVEL_RETURN_IF_FAIL(vertex != nullptr);
    tovel_tessellation_vertex(tessellation, vertex[0], vertex[1], vertex[2]);
}

void tovel_tessellation_end_contour(TovelTessellation* tessellation) {
    TOVEL_RETURN_IF_FAIL(TOVEL_IS_TESSELLATION(tessellation));
    if (auto& tess = tessellation->priv->tess) tess->end_contour();
}

void tovel_tessellation_end_polygon(TovelTessellation* tessellation) {
    TOVEL_RETURN_IF_FAIL(TOVEL_IS_TESSELLATION(tessellation));
    if (auto& tess = tessellation->priv->tess) tess->end_polygon();
    // Running out of memory can leave part of a triangle behind.
    std::vector<Corner>& triangles = tessellation->priv->triangles;
    // Earlier polygons left whole triangles, so the cut takes at most the 2 newest corners: 8
    // corners become 8 - 2 = 6.
    triangles.resize(triangles.size() - triangles.size() % TRIANGLE_CORNERS);
}

void tovel_tessellation_end(TovelTessellation* tessellation) {
    TOVEL_RETURN_IF_FAIL(TOVEL_IS_TESSELLATION(tessellation));
    tessellation->priv->tess.reset();
    // Assigning an empty vector gives the memory back, which clear() would not.
    tessellation->priv->input = std::vector<TovelVector>();
}

void tovel_tessellation_get_bbox(TovelTessellation* tessellation, TovelBoundingBox* bbox) {
    TOVEL_RETURN_IF_FAIL(TOVEL_IS_TESSELLATION(tessellation));
    TOVEL_RETURN_IF_FAIL(bbox != nullptr);
    *bbox = tessellation->priv->bbox;
}

void tovel_tessellation_draw(TovelTessellation* tessellation) {
    TOVEL_RETURN_IF_FAIL(TOVEL_IS_TESSELLATION(tessellation));
    const std::vector<Corner>& triangles = tessellation->priv->triangles;
    if (triangles.empty()) return;

    const tovel::ClientAttribScope arrays(GL_CLIENT_VERTEX_ARRAY_BIT);
    tovel::gl_enable_only_arrays({GL_VERTEX_ARRAY, GL_EDGE_FLAG_ARRAY});
    // Both pointers lead into the vector, which must not change before glDrawArrays() has read it.
    glVertexPointer(3, GL_DOUBLE, sizeof(Corner), &triangles.front().point);
    glEdgeFlagPointer(sizeof(Corner), &triangles.front().edge_flag);
    glDrawArrays(GL_TRIANGLES, 0, static_cast<GLsizei>(triangles.size()));
}
