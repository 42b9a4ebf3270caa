/*
 * Keeps a context's list of shapes and derives from it the drawing order and the space the shapes
 * fill. Adding or removing a shape, or a change in a listed one, only sets needs_boxes or
 * needs_sort; the work waits for a getter or an ordered walk, which clears the flag. Walks go over
 * a copied list of references, so callbacks may add and remove shapes.
 */
#include <algorithm>
#include <optional>
#include <tuple>

#include "lib/scene/tovelcamera.h"
#include "lib/scene/tovelcontextprivate.h"
#include "lib/scene/tovelshape.h"

using tovel::ShapeEntry;
using tovel::ShapeFilter;
using tovel::ShapeOrder;

namespace {

void mark_boxes(TovelContext* context) { context->priv->needs_boxes = true; }

void mark_order(TovelContext* context) { context->priv->needs_sort = true; }

// Connects the context to the changes in a shape that make its cached state stale, and returns the
// connections for the list entry to hold. A hidden shape's box is watched too, because it counts
// towards full_bbox.
std::vector<tovel::Connection> follow_shape(TovelContext* context, TovelShape* shape) {
    constexpr struct {
        const char* signal;
        void (*handler)(TovelContext*);
    } HOOKS[] = {
        {"changed", tovel_context_changed}, {"changed-front", tovel_context_changed_front},
        {"notify::bbox", mark_boxes},       {"notify::has-bbox", mark_boxes},
        {"notify::is-visible", mark_boxes}, {"notify::draw-order", mark_order},
    };
    std::vector<tovel::Connection> hooks;
    for (const auto& [signal, handler] : HOOKS) hooks.emplace_back(shape, signal, handler, context);
    // Swapped, the handler is called with (context, shape).
    hooks.emplace_back(
        shape, g_signal_connect_swapped(shape, "destroy", G_CALLBACK(tovel_context_remove_shape),
                                        context));
    return hooks;
}

/// Removes the first entry of `shape`. Returns false if there is none.
bool remove_entry(TovelContext* context, TovelShape* shape) {
    auto& shapes = context->priv->shapes;
    const auto entry =
        std::ranges::find_if(shapes, [shape](const ShapeEntry& e) { return e.shape == shape; });
    if (entry == shapes.end()) return false;

    // The entry may hold the last reference, and the shape is still used after the erase.
    const tovel::Ref keep_alive(shape);
    // Comes before the signals, so that a handler finds this entry gone and gets boxes without it.
    // The remaining entries keep their order, so no new sort is needed.
    shapes.erase(entry);
    mark_boxes(context);
    if (shape->is_visible) tovel_context_changed(context);
    tovel::release_handles(context, shape);
    g_signal_emit_by_name(shape, "removed", context);
    return true;
}

// Walks a snapshot: a shape that func removes is still visited when its turn comes, and one that
// func adds is not.
void foreach_shape(TovelContext* context, ShapeOrder order, ShapeFilter filter, TovelShapeFunc func,
                   gpointer data) {
    TOVEL_RETURN_IF_FAIL(TOVEL_IS_CONTEXT(context));
    TOVEL_RETURN_IF_FAIL(func != nullptr);
    for (TovelShape* shape : list_shapes(context, order, filter)) func(shape, data);
}

/// Any other box would leave the camera nothing to frame, and so blank the whole scene.
bool has_finite_box(const TovelShape* shape) {
    return shape->has_bbox && is_finite(shape->bbox.min) && is_finite(shape->bbox.max);
}

// Grows one box around the shapes that pass the filter: x ranges of -1..2 and 0..5 give -1..5. The
// first accepted shape seeds the box, so the origin is not drawn in by accident. If none is
// accepted, the default box is returned.
TovelBoundingBox combined_box(TovelContext* context, ShapeFilter filter) {
    std::optional<TovelBoundingBox> box;
    for (const ShapeEntry& entry : context->priv->shapes) {
        const TovelShape* shape = entry.shape;
        if (!has_finite_box(shape)) continue;
        if (filter == ShapeFilter::VISIBLE && !shape->is_visible) continue;
        if (!box) box = shape->bbox;
        for (int axis = 0; axis < 3; ++axis) {
            box->min[axis] = std::min(box->min[axis], shape->bbox.min[axis]);
            box->max[axis] = std::max(box->max[axis], shape->bbox.max[axis]);
        }
    }
    return box.value_or(TOVEL_BOUNDING_BOX_DEFAULT);
}

void update_boxes(TovelContext* context) {
    auto* priv = context->priv;
    // Cleared before the work, so that a handler of the notifications below can read a box without
    // recursing, and a change it makes sets the flag again for the next call.
    if (!std::exchange(priv->needs_boxes, false)) return;
    const tovel::NotifyFreeze until_both_are_stored(context);
    tovel::update_property(context, "bbox", priv->bbox,
                           combined_box(context, ShapeFilter::VISIBLE));
    tovel::update_property(context, "full-bbox", priv->full_bbox,
                           combined_box(context, ShapeFilter::ALL));
}

const TovelBoundingBox& visible_box(TovelContext* context) {
    update_boxes(context);
    return context->priv->bbox;
}

}  // namespace

std::vector<tovel::Ref<TovelShape>> tovel::list_shapes(TovelContext* context, ShapeOrder order,
                                                       ShapeFilter filter) {
    auto* priv = context->priv;
    // Sorting rearranges the stored list itself, so AS_LISTED gives the plain order of addition
    // only until the first sort. An AS_LISTED request leaves a pending sort pending.
    if (order == ShapeOrder::AS_DRAWN && std::exchange(priv->needs_sort, false)) {
        priv->shapes.sort([](const ShapeEntry& a, const ShapeEntry& b) {
            // Equal draw orders fall back on the order of addition: (1, 0), (0, 1), (0, 2) become
            // (0, 1), (0, 2), (1, 0). Without the sequence, a shape whose draw order changed and
            // changed back could end up elsewhere among its equals.
            return std::tie(a.shape->draw_order, a.sequence) <
                   std::tie(b.shape->draw_order, b.sequence);
        });
    }
    std::vector<Ref<TovelShape>> shapes;
    shapes.reserve(priv->shapes.size());
    for (const ShapeEntry& entry : priv->shapes) {
        if (filter == ShapeFilter::ALL || entry.shape->is_visible) shapes.push_back(entry.shape);
    }
    return shapes;
}

void tovel_context_add_shape(TovelContext* context, TovelShape* shape) {
    TOVEL_RETURN_IF_FAIL(TOVEL_IS_CONTEXT(context));
    TOVEL_RETURN_IF_FAIL(TOVEL_IS_SHAPE(shape));
    auto* priv = context->priv;
    const tovel::Ref held(shape);
    // A shape added twice gets two entries, and one removal takes away only the first.
    priv->shapes.push_back({held, priv->next_sequence++, follow_shape(context, shape)});
    mark_order(context);
    mark_boxes(context);
    // Emitted once the entry and both flags are in place, so a handler that asks for a box gets
    // one that reflects the new shape. Visibility is read afterwards, to include what a handler
    // did to it.
    g_signal_emit_by_name(shape, "added", context);
    if (shape->is_visible) tovel_context_changed(context);
}

void tovel_context_remove_shape(TovelContext* context, TovelShape* shape) {
    TOVEL_RETURN_IF_FAIL(TOVEL_IS_CONTEXT(context));
    TOVEL_RETURN_IF_FAIL(TOVEL_IS_SHAPE(shape));
    if (!remove_entry(context, shape)) g_critical("shape not found in context");
}

void tovel_context_remove_all_shapes(TovelContext* context) {
    TOVEL_RETURN_IF_FAIL(TOVEL_IS_CONTEXT(context));
    for (TovelShape* shape : list_shapes(context, ShapeOrder::AS_LISTED, ShapeFilter::ALL)) {
        remove_entry(context, shape);  // unless a handler of "removed" has done so already
    }
}

void tovel_context_foreach_shape(TovelContext* context, TovelShapeFunc func, gpointer data) {
    foreach_shape(context, ShapeOrder::AS_DRAWN, ShapeFilter::ALL, func, data);
}

void tovel_context_foreach_visible_shape(TovelContext* context, TovelShapeFunc func,
                                         gpointer data) {
    foreach_shape(context, ShapeOrder::AS_DRAWN, ShapeFilter::VISIBLE, func, data);
}

void tovel_context_foreach_shape_unsorted(TovelContext* context, TovelShapeFunc func,
                                          gpointer data) {
    foreach_shape(context, ShapeOrder::AS_LISTED, ShapeFilter::ALL, func, data);
}

void tovel_context_foreach_visible_shape_unsorted(TovelContext* context, TovelShapeFunc func,
                                                  gpointer data) {
    foreach_shape(context, ShapeOrder::AS_LISTED, ShapeFilter::VISIBLE, func, data);
}

void tovel_context_get_bbox(TovelContext* context, TovelBoundingBox* bbox) {
    TOVEL_RETURN_IF_FAIL(TOVEL_IS_CONTEXT(context));
    TOVEL_RETURN_IF_FAIL(bbox != nullptr);
    *bbox = visible_box(context);
}

void tovel_context_get_full_bbox(TovelContext* context, TovelBoundingBox* bbox) {
    TOVEL_RETURN_IF_FAIL(TOVEL_IS_CONTEXT(context));
    TOVEL_RETURN_IF_FAIL(bbox != nullptr);
    update_boxes(context);
    *bbox = context->priv->full_bbox;
}

void tovel_context_get_bboxl(TovelContext* context, double* xmin, double* ymin, double* zmin,
                             double* xmax, double* ymax, double* zmax) {
    TOVEL_RETURN_IF_FAIL(TOVEL_IS_CONTEXT(context));
    const auto& [min, max] = visible_box(context);
    tovel::set_optional(xmin, min.x);
    tovel::set_optional(ymin, min.y);
    tovel::set_optional(zmin, min.z);
    tovel::set_optional(xmax, max.x);
    tovel::set_optional(ymax, max.y);
    tovel::set_optional(zmax, max.z);
}

double tovel_context_get_bbox_radius(TovelContext* context) {
    TOVEL_RETURN_VAL_IF_FAIL(TOVEL_IS_CONTEXT(context), 1.0);
    return visible_box(context).radius();
}

void tovel_context_get_bbox_centre(TovelContext* context, double centre[3]) {
    TOVEL_RETURN_IF_FAIL(TOVEL_IS_CONTEXT(context));
    TOVEL_RETURN_IF_FAIL(centre != nullptr);
    store_vector(visible_box(context).centre(), centre);
}

void tovel_context_reset_camera(TovelContext* context, gboolean centre, gboolean radius,
                                gboolean orient, gboolean use_full_bbox) {
    TOVEL_RETURN_IF_FAIL(TOVEL_IS_CONTEXT(context));
    update_boxes(context);
    // A copy, so that an update of the stored boxes during the reset cannot alter what the camera
    // is reading.
    const TovelBoundingBox box = use_full_bbox ? context->priv->full_bbox : context->priv->bbox;
    tovel_camera_reset(tovel::Ref(context->priv->camera.get()), &box, centre, radius, orient);
}
