/*
 * Answers questions about what the window shows: its pixels and depths, where points lie in window
 * and object space, and which shapes fall within a rectangle. Reading and picking open a GlSession
 * and fall back to an empty result if that fails; conversion opens none and works from the view
 * kept in last_used[0]. A pick draws the shapes again in GL's selection mode, turns the records
 * into hits that hold their shapes, and hands them out once that drawing is over. Callers count
 * rows from the top and GL from the bottom, so y values and rows are flipped on the way.
 */
#include <GL/gl.h>
#include <GL/glu.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <tuple>

#include "lib/gl/framebuffer.h"
#include "lib/gl/scopes.h"
#include "lib/gl/tovelopengl.h"
#include "lib/scene/tovelcamera.h"
#include "lib/scene/tovelcontextprivate.h"
#include "lib/scene/tovelshape.h"

namespace {

// The depth of the far plane in GL's default depth range. Pixels outside the window and a failed
// session give the same value, so a caller cannot tell those cases from an empty background.
constexpr float FAR_DEPTH = 1.0F;

/// The sizes of GL's selection buffer, in words. It doubles for as long as it overflows.
constexpr size_t FIRST_SELECT_BUFFER = 128 * 1024;
// With words of four bytes this is 1 GiB. Eleven doublings lead here from the first size of 2^17
// words; the next one is refused without trying to allocate.
constexpr size_t MAX_SELECT_BUFFER = size_t{1} << 28;

/// A rectangle in which no arithmetic overflows, with its right and bottom edges excluded.
struct Area {
    gint64 left, top, right, bottom;

    /// `rect` may run from any corner to the opposite one.
    static Area of(const GdkRectangle& rect) {
        // A negative extent moves the corner back: x = 10 with width = -4 gives left 6 and right
        // 10. Widening to 64 bits before the sums and before abs() keeps even a width of G_MININT
        // from overflowing.
        const gint64 left = gint64{rect.x} + std::min(rect.width, 0);
        const gint64 top = gint64{rect.y} + std::min(rect.height, 0);
        return {left, top, left + std::abs(gint64{rect.width}),
                top + std::abs(gint64{rect.height})};
    }

    // A rectangle wholly outside the window comes out inverted: 700 to 710 in a window 640 wide
    // becomes left 700, right 640, width -60. That is why is_empty() tests for <= 0, and why it
    // must be asked before the result is used.
    Area within(int window_width, int window_height) const {
        return {std::max<gint64>(left, 0), std::max<gint64>(top, 0),
                std::min<gint64>(right, window_width), std::min<gint64>(bottom, window_height)};
    }

    gint64 width() const { return right - left; }
    gint64 height() const { return bottom - top; }
    bool is_empty() const { return width() <= 0 || height() <= 0; }
};

// Coordinates

using Conversion = std::optional<TovelVector> (*)(const TovelLastUsed&, const TovelVector&);

std::optional<TovelVector> unproject(const TovelLastUsed& view, const TovelVector& screen) {
    TovelVector point = {};
    // GL's y grows upwards: with a viewport 480 high, a screen y of 100 becomes 380. The call
    // fails if the combined matrices cannot be inverted.
    if (!gluUnProject(screen.x, view.viewport[3] - screen.y, screen.z, view.modelview.m,
                      view.projection.m, view.viewport, &point.x, &point.y, &point.z)) {
        return std::nullopt;
    }
    // The stored matrices apply to points relative to the view's origin, so it is added back last
    // here and subtracted first in project(). The two must stay mirror images.
    return point + view.origin;
}

std::optional<TovelVector> project(const TovelLastUsed& view, const TovelVector& object) {
    const TovelVector point = object - view.origin;
    TovelVector window = {};
    if (!gluProject(point.x, point.y, point.z, view.modelview.m, view.projection.m, view.viewport,
                    &window.x, &window.y, &window.z)) {
        return std::nullopt;
    }
    return TovelVector{window.x, view.viewport[3] - window.y, window.z};
}

// A point that fails to convert is stored as zeros and the rest still go through, so a false
// result means at least one failure, not an untouched output. `in` and `out` may be the same
// array, as each point is loaded before its result is stored.
bool convert_points(TovelContext* context, Conversion convert, int n_points, const double* in,
                    double* out) {
    bool all_converted = true;
    // The index is a size_t because 3 * i would overflow an int for very large counts.
    for (size_t i = 0; i < static_cast<size_t>(n_points); ++i) {
        const auto point = convert(context->priv->last_used[0], tovel::load_vector(in + 3 * i));
        store_vector(point.value_or(TovelVector{}), out + 3 * i);
        all_converted &= point.has_value();
    }
    return all_converted;
}

bool check_points(TovelContext* context, int n_points, const double* screen, const double* object) {
    TOVEL_RETURN_VAL_IF_FAIL(TOVEL_IS_CONTEXT(context), false);
    TOVEL_RETURN_VAL_IF_FAIL(n_points >= 0, false);
    // Zero points succeed before the arrays are looked at, so null arrays are accepted in that
    // case alone.
    if (n_points == 0) return true;
    TOVEL_RETURN_VAL_IF_FAIL(screen != nullptr, false);
    TOVEL_RETURN_VAL_IF_FAIL(object != nullptr, false);
    return true;
}

// Picking

/// Draws into GL's selection buffer. Returns the number of hit records, or -1 if they do not fit.
int draw_for_pick(TovelContext* context, const TovelDrawParams& params, GLuint* buffer,
                  size_t size) {
    const tovel::AttribScope attributes;
    const tovel::ClientAttribScope client_attributes;
    const tovel::MatrixScope projection(GL_PROJECTION);
    const tovel::MatrixScope modelview(GL_MODELVIEW);
    // The order is GL's rule: it refuses selection mode before a buffer is set, and refuses to
    // change the buffer while in that mode. So the buffer is detached only after the return to
    // GL_RENDER.
    glSelectBuffer(size, buffer);
    glRenderMode(GL_SELECT);

    tovel_camera_draw(params.camera, &params);
    // Set after the camera has drawn, so that these states hold for the shapes. Culling matters
    // even though no pixels are produced: a culled polygon makes no hit, so faces turned away are
    // not picked.
    glDisable(GL_DEPTH_TEST);
    glEnable(GL_CULL_FACE);
    glCullFace(GL_BACK);
    glDisable(GL_LIGHTING);
    glShadeModel(GL_FLAT);
    const bool wants_handles = params.draw_mode == TOVEL_DRAW_HANDLES;
    tovel::draw_shapes(
        context, wants_handles ? tovel_shape_draw_handles : tovel_shape_draw_for_select, params);
    glFinish();
    // Leaving selection mode is what delivers the count, and GL reports an overflow of the buffer
    // as -1.
    const int n_records = glRenderMode(GL_RENDER);
    glSelectBuffer(0, nullptr);  // or whoever next enters selection mode writes into freed memory
    return n_records;
}

/// GL has one selection buffer, so a pick from within a pick's own drawing would spoil both.
bool is_drawing_for_pick() {
    GLint mode = GL_RENDER;
    glGetIntegerv(GL_RENDER_MODE, &mode);
    return mode == GL_SELECT;
}

/// A hit whose shape stays alive whatever the callbacks do.
struct HeldHit : TovelPickHit {
    tovel::Ref<TovelShape> held_shape;
};

/// A record is its number of names, its two depths and its names, which for a pick are a shape's id
/// and an item. Reading ends at a record of any other form.
std::vector<HeldHit> read_hits(const GLuint* record, int n_records) {
    enum Word { N_NAMES, ZMIN, ZMAX, SHAPE_ID, ITEM, RECORD_SIZE };
    // GL scales depths of 0 to 1 up to the whole unsigned 32-bit range, so a word of 0x80000000
    // reads back as about 0.5.
    constexpr double DEPTH_SCALE = G_MAXUINT32;
    std::vector<HeldHit> hits;
    // The count is tested before the record, so nothing past the last record is read. Hits keep
    // the order in which GL recorded them and are not sorted by depth.
    for (; n_records > 0 && record[N_NAMES] == 2; --n_records, record += RECORD_SIZE) {
        // An id that no longer leads to a shape drops its record, so there can be fewer hits than
        // records.
        if (TovelShape* shape = tovel_shape_from_id(record[SHAPE_ID])) {
            hits.push_back(
                {{shape, record[ITEM], record[ZMIN] / DEPTH_SCALE, record[ZMAX] / DEPTH_SCALE},
                 tovel::Ref(shape)});
        }
    }
    return hits;
}

std::vector<HeldHit> pick(TovelContext* context, TovelDrawMode mode, const GdkRectangle& rect) {
    const Area area = Area::of(rect);
    if (area.is_empty()) return {};  // as an interest rectangle it would not limit the pick
    const tovel::GlSession gl(context);
    if (!gl) return {};
    // Asked only once the session is open, since the query needs a current GL context.
    TOVEL_RETURN_VAL_IF_FAIL(!is_drawing_for_pick(), {});

    tovel::HeldDrawParams params(context);
    params.draw_mode = mode;
    params.use_interest_rect = TRUE;
    params.interest_rect = {static_cast<int>(area.left), static_cast<int>(area.top),
                            static_cast<int>(area.width()), static_cast<int>(area.height())};

    // Each pick has a buffer of its own, of which only the pages that receive hits are touched.
    for (size_t size = FIRST_SELECT_BUFFER;; size *= 2) {
        // Freed at the end of each round, by which time draw_for_pick() has detached it from GL
        // and read_hits() has copied what it needs.
        const tovel::Owned<GLuint> buffer(size <= MAX_SELECT_BUFFER ? g_try_new(GLuint, size)
                                                                    : nullptr);
        // Also the way out of the loop: once the size passes MAX_SELECT_BUFFER the buffer is null,
        // and the pick ends without hits.
        if (!buffer) {
            g_critical("out of memory, failed to allocate %uK for selection buffer",
                       static_cast<guint>(size * sizeof(GLuint) / 1024));
            return {};
        }
        // The whole scene is drawn again after an overflow, as the records that did fit are no use
        // without the rest.
        const int n_records = draw_for_pick(context, params, buffer.get(), size);
        tovel_gl_check_error("drawing in selection buffer");
        if (n_records >= 0) return read_hits(buffer.get(), n_records);
    }
}

/// The nearest hit, or zeros.
TovelPickHit pick_nearest(TovelContext* context, TovelDrawMode mode, const GdkRectangle& rect) {
    const std::vector<HeldHit> hits = pick(context, mode, rect);
    if (hits.empty()) return {};
    // Among equal depths the first recorded hit wins. The copy is a plain TovelPickHit without the
    // held reference, so its shape pointer is borrowed.
    return *std::ranges::min_element(hits, {}, &TovelPickHit::zmin);
}

}  // namespace

// Reading a frame back

GdkPixbuf* tovel_context_capture_pixbuf(TovelContext* context, gboolean with_alpha) {
    TOVEL_RETURN_VAL_IF_FAIL(TOVEL_IS_CONTEXT(context), nullptr);
    const tovel::GlSession gl(context);
    if (!gl) return nullptr;
    int width = 0;
    int height = 0;
    tovel_context_get_size(context, &width, &height);
    const auto bottom_up =
        tovel::adopt(gdk_pixbuf_new(GDK_COLORSPACE_RGB, with_alpha != FALSE, 8, width, height));
    if (!bottom_up) return nullptr;

    // GL delivers the bottom row first, hence the flip below. The flip makes a new pixbuf, which
    // belongs to the caller; `bottom_up` is released here.
    tovel::read_front_buffer({0, 0, width, height}, bottom_up);
    return gdk_pixbuf_flip(bottom_up, FALSE);
}

gboolean tovel_context_read_depth(TovelContext* context, int u, int v, double* depth) {
    TOVEL_RETURN_VAL_IF_FAIL(TOVEL_IS_CONTEXT(context), FALSE);
    TOVEL_RETURN_VAL_IF_FAIL(depth != nullptr, FALSE);
    const GdkRectangle pixel = {u, v, 1, 1};
    float value = FAR_DEPTH;
    tovel_context_read_depth_rect(context, &pixel, &value);
    *depth = value;
    // An exact comparison works because FAR_DEPTH is assigned unchanged and 1 has an exact float
    // form. *depth is written in either case.
    return value != FAR_DEPTH;
}

void tovel_context_read_depth_rect(TovelContext* context, const GdkRectangle* rect,
                                   float* output_array) {
    TOVEL_RETURN_IF_FAIL(TOVEL_IS_CONTEXT(context));
    TOVEL_RETURN_IF_FAIL(rect != nullptr);
    TOVEL_RETURN_IF_FAIL(output_array != nullptr);
    const Area area = Area::of(*rect);
    // The array must hold |width| * |height| floats. Filling it first means that a failed session,
    // or a rectangle partly or wholly outside the window, still leaves every element defined.
    std::fill_n(output_array, area.width() * area.height(), FAR_DEPTH);

    const tovel::GlSession gl(context);
    if (!gl) return;
    int width = 0;
    int height = 0;
    tovel_context_get_size(context, &width, &height);
    const Area inside = area.within(width, height);
    if (inside.is_empty()) return;

    // The element for the first visible column of window row v. For a rectangle 10 wide with left
    // = -3 and top = 0, row 2 starts at 2 * 10 + 3 = 23.
    const auto row_at = [&](gint64 v) {
        return output_array + (v - area.top) * area.width() + (inside.left - area.left);
    };
    const tovel::ClientAttribScope pixel_store(GL_CLIENT_PIXEL_STORE_BIT);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    // Makes GL step by the full width of the caller's rows while it writes just the visible
    // columns, so the filled margins survive.
    glPixelStorei(GL_PACK_ROW_LENGTH, area.width());
    // The lower edge in GL's terms: in a window 480 high, rows 0 to 2 have bottom = 3 and are read
    // from y = 477.
    glReadPixels(inside.left, height - inside.bottom, inside.width(), inside.height(),
                 GL_DEPTH_COMPONENT, GL_FLOAT, row_at(inside.top));
    tovel_gl_check_error("read depth");

    // Turns GL's bottom-up rows over in place, visible columns only. With three rows, the first
    // and last change places and the middle one stays.
    for (gint64 upper = inside.top, lower = inside.bottom - 1; upper < lower; ++upper, --lower) {
        std::swap_ranges(row_at(upper), row_at(upper) + inside.width(), row_at(lower));
    }
}

// Coordinates

void tovel_context_get_last_used(TovelContext* context, TovelLastUsed* last_used) {
    TOVEL_RETURN_IF_FAIL(TOVEL_IS_CONTEXT(context));
    TOVEL_RETURN_IF_FAIL(last_used != nullptr);
    *last_used = context->priv->last_used[0];
}

gboolean tovel_context_screen_to_object_array(TovelContext* context, int n_points,
                                              const double* screen, double* object) {
    // The arrays are checked in the same order for both directions, but converted from source to
    // target.
    return check_points(context, n_points, screen, object) &&
           convert_points(context, unproject, n_points, screen, object);
}

gboolean tovel_context_object_to_screen_array(TovelContext* context, int n_points,
                                              const double* object, double* screen) {
    return check_points(context, n_points, screen, object) &&
           convert_points(context, project, n_points, object, screen);
}

gboolean tovel_context_screen_to_object(TovelContext* context, const double screen[3],
                                        double object[3]) {
    return tovel_context_screen_to_object_array(context, 1, screen, object);
}

gboolean tovel_context_object_to_screen(TovelContext* context, const double object[3],
                                        double screen[3]) {
    return tovel_context_object_to_screen_array(context, 1, object, screen);
}

gboolean tovel_context_screen_to_objectl(TovelContext* context, double u, double v, double w,
                                         double* x, double* y, double* z) {
    TOVEL_RETURN_VAL_IF_FAIL(TOVEL_IS_CONTEXT(context), FALSE);
    TOVEL_RETURN_VAL_IF_FAIL(x != nullptr, FALSE);
    TOVEL_RETURN_VAL_IF_FAIL(y != nullptr, FALSE);
    TOVEL_RETURN_VAL_IF_FAIL(z != nullptr, FALSE);
    double point[3] = {u, v, w};
    const gboolean is_converted = tovel_context_screen_to_object(context, point, point);
    // Reached on failure too, in which case the outputs receive the zeros that convert_points()
    // stored.
    std::tie(*x, *y, *z) = std::tie(point[0], point[1], point[2]);
    return is_converted;
}

gboolean tovel_context_object_to_screenl(TovelContext* context, double x, double y, double z,
                                         double* u, double* v, double* w) {
    TOVEL_RETURN_VAL_IF_FAIL(TOVEL_IS_CONTEXT(context), FALSE);
    TOVEL_RETURN_VAL_IF_FAIL(u != nullptr, FALSE);
    TOVEL_RETURN_VAL_IF_FAIL(v != nullptr, FALSE);
    TOVEL_RETURN_VAL_IF_FAIL(w != nullptr, FALSE);
    double point[3] = {x, y, z};
    const gboolean is_converted = tovel_context_object_to_screen(context, point, point);
    std::tie(*u, *v, *w) = std::tie(point[0], point[1], point[2]);
    return is_converted;
}

// Picking

gboolean tovel_context_pick(TovelContext* context, const GdkRectangle* rect, TovelPickFunc func,
                            gpointer data) {
    TOVEL_RETURN_VAL_IF_FAIL(TOVEL_IS_CONTEXT(context), FALSE);
    TOVEL_RETURN_VAL_IF_FAIL(rect != nullptr, FALSE);
    TOVEL_RETURN_VAL_IF_FAIL(func != nullptr, FALSE);
    // Hits are gathered before the first callback, so `func` runs outside selection mode and may
    // remove shapes from the context. The hit it is given lasts only for this call of the
    // function.
    const std::vector<HeldHit> hits = pick(context, TOVEL_DRAW_SELECT, *rect);
    for (const HeldHit& hit : hits) func(&hit, data);
    return !hits.empty();
}

gboolean tovel_context_pick_top(TovelContext* context, const GdkRectangle* rect,
                                TovelPickHit* hit) {
    TOVEL_RETURN_VAL_IF_FAIL(TOVEL_IS_CONTEXT(context), FALSE);
    TOVEL_RETURN_VAL_IF_FAIL(rect != nullptr, FALSE);
    TOVEL_RETURN_VAL_IF_FAIL(hit != nullptr, FALSE);
    *hit = pick_nearest(context, TOVEL_DRAW_SELECT, *rect);
    // A miss leaves *hit zeroed, so a null shape is the sign that nothing was found.
    return hit->shape != nullptr;
}

gboolean tovel_context_find_handle(TovelContext* context, int u, int v, TovelShape** shape,
                                   guint* handle) {
    TOVEL_RETURN_VAL_IF_FAIL(TOVEL_IS_CONTEXT(context), FALSE);
    // Gives the corner of a 3 by 3 square centred on the pointer: u = 10 covers columns 9 to 11,
    // which allows a near miss of one pixel. Clamping first keeps G_MININT - 1 from overflowing.
    const auto before = [](int position) { return std::max(position, G_MININT + 1) - 1; };
    const TovelPickHit hit =
        pick_nearest(context, TOVEL_DRAW_HANDLES, {before(u), before(v), 3, 3});
    // On a miss these pass on a null shape and handle 0. As 0 can also be a real item number, the
    // return value is what tells the two apart.
    tovel::set_optional(shape, hit.shape);
    tovel::set_optional(handle, hit.item);
    return hit.shape != nullptr;
}
