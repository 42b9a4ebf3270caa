/// GLU's polygon tessellator, with vertices named by index. It needs no GL context.
#pragma once

#include <GL/glu.h>

#include <cstdint>
#include <functional>
#include <span>

#include "lib/geometry/vector.h"

namespace tovel {

/// Cuts polygons, each made of contours, into separate triangles by the odd winding rule.
class Tessellator {
public:
    /// An input vertex's share in a new one.
    struct Share {
        uint32_t index;
        float weight;
    };

    /// Called from end_polygon(). A handler may throw std::bad_alloc, which ends the polygon's
    /// output with the error GLU_OUT_OF_MEMORY.
    struct Handlers {
        /// Three calls make a triangle. `starts_boundary` tells whether the edge to the next corner
        /// belongs to a contour.
        std::function<void(uint32_t index, bool starts_boundary)> corner;
        /// Returns the index of a new vertex where edges cross or vertices coincide. Without this
        /// handler crossing edges are an error, and their polygon yields no triangles.
        std::function<uint32_t(const Vector3d& point, std::span<const Share> shares)> combine;
        /// Optional; gets a code for gluErrorString().
        std::function<void(GLenum code)> error;
    };

    explicit Tessellator(Handlers handlers);
    Tessellator(const Tessellator&) = delete;
    Tessellator& operator=(const Tessellator&) = delete;
    ~Tessellator();

    /// False if GLU could not create its tessellator; nothing else may be called then.
    bool is_valid() const { return tess_ != nullptr; }

    void begin_polygon();
    void begin_contour();
    /// A point that is not finite is left out, with the error GLU_TESS_COORD_TOO_LARGE.
    void vertex(const Vector3d& point, uint32_t index);
    void end_contour();
    void end_polygon();

private:
    static void on_edge_flag(GLboolean flag, Tessellator* self);
    static void on_vertex(void* name, Tessellator* self);
    static void on_combine(const double point[3], void* names[4], const float weights[4],
                           void** new_name, Tessellator* self);
    static void on_error(GLenum code, Tessellator* self);

    bool require_polygon();

    /// Runs a handler, unless one has already failed; no exception may pass through GLU.
    template <typename Call>
    void guarded(const Call& call);

    Handlers handlers_;
    GLUtesselator* tess_;
    bool in_polygon_ = false;
    bool starts_boundary_ = false;
    bool out_of_memory_ = false;
};

}  // namespace tovel
