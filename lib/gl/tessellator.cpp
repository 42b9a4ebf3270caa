/*
 * Feeds polygons to the GLU tessellator and passes its triangles on to the handlers as vertex
 * indices. Calls must nest as polygon, contour, vertex; begin_polygon() hands GLU the object
 * itself, which comes back to the static callbacks as `self`. Both GLU's errors and those found
 * here reach the error handler through on_error().
 */
#include "lib/gl/tessellator.h"

#include <array>
#include <new>
#include <utility>

namespace tovel {
namespace {

// GLU takes a null name to mean "no vertex", so names are indices plus one.
void* name_of(uint32_t index) { return reinterpret_cast<void*>(uintptr_t{index} + 1); }
uint32_t index_of(void* name) { return reinterpret_cast<uintptr_t>(name) - 1; }

template <typename Function>
void set_callback(GLUtesselator* tess, GLenum which, Function* function) {
    // GLU keeps callbacks without their types, so each function's signature must be the one that
    // `which` calls for.
    gluTessCallback(tess, which, reinterpret_cast<void (*)()>(function));
}

}  // namespace

Tessellator::Tessellator(Handlers handlers) : handlers_(std::move(handlers)), tess_(gluNewTess()) {
    if (tess_ == nullptr) return;
    // With an edge-flag callback GLU emits separate triangles, never fans or strips.
    set_callback(tess_, GLU_TESS_EDGE_FLAG_DATA, on_edge_flag);
    set_callback(tess_, GLU_TESS_VERTEX_DATA, on_vertex);
    set_callback(tess_, GLU_TESS_ERROR_DATA, on_error);
    // Without this callback GLU reports an error where contours cross and a new vertex is needed.
    if (handlers_.combine) set_callback(tess_, GLU_TESS_COMBINE_DATA, on_combine);
}

Tessellator::~Tessellator() {
    if (tess_ == nullptr) return;
    handlers_.error = nullptr;  // GLU would complain of a polygon that is left open
    gluDeleteTess(tess_);
}

void Tessellator::begin_polygon() {
    out_of_memory_ = false;
    gluTessBeginPolygon(tess_, this);
    in_polygon_ = true;
}

// Outside a polygon GLU would open one itself, and pass its callbacks a null `self`.
bool Tessellator::require_polygon() {
    if (!in_polygon_) on_error(GLU_TESS_MISSING_BEGIN_POLYGON, this);
    return in_polygon_;
}

void Tessellator::begin_contour() {
    if (require_polygon()) gluTessBeginContour(tess_);
}

void Tessellator::vertex(const Vector3d& point, uint32_t index) {
    if (!require_polygon()) return;
    // A point that is not finite is reported and left out, and the polygon stays open for further
    // vertices.
    if (!is_finite(point)) return on_error(GLU_TESS_COORD_TOO_LARGE, this);
    // GLU's parameter is a pointer to non-const numbers.
    Vector3d copy = point;
    gluTessVertex(tess_, copy.data(), name_of(index));
}

void Tessellator::end_contour() {
    if (require_polygon()) gluTessEndContour(tess_);
}

void Tessellator::end_polygon() {
    if (require_polygon()) gluTessEndPolygon(tess_);
    in_polygon_ = false;
}

// Runs a handler on behalf of GLU, whose C code no exception may unwind through. After a failed
// allocation the remaining corners and combines of the polygon are skipped, so the failure is
// reported once; begin_polygon() clears the flag.
template <typename Call>
void Tessellator::guarded(const Call& call) {
    if (out_of_memory_) return;
    try {
        call();
    } catch (const std::bad_alloc&) {
        out_of_memory_ = true;
        on_error(GLU_OUT_OF_MEMORY, this);
    }
}

// GLU sends the flag only when it changes, so the last value is kept for all the corners that
// follow.
void Tessellator::on_edge_flag(GLboolean flag, Tessellator* self) {
    self->starts_boundary_ = flag != GL_FALSE;
}

void Tessellator::on_vertex(void* name, Tessellator* self) {
    self->guarded([&] { self->handlers_.corner(index_of(name), self->starts_boundary_); });
}

void Tessellator::on_combine(const double point[3], void* names[4], const float weights[4],
                             void** new_name, Tessellator* self) {
    std::array<Share, 4> shares{};
    size_t count = 0;
    // GLU fills unused places with null names. The others move to the front with their weights, so
    // two names and two nulls give the handler a span of two.
    for (size_t i = 0; i < shares.size(); ++i) {
        if (names[i] != nullptr) shares[count++] = {index_of(names[i]), weights[i]};
    }
    self->guarded([&] {
        *new_name = name_of(self->handlers_.combine(load_vector(point), {shares.data(), count}));
    });
}

void Tessellator::on_error(GLenum code, Tessellator* self) {
    if (self->handlers_.error) self->handlers_.error(code);
}

}  // namespace tovel
