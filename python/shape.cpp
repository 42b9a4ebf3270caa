// The classes Shape and PyShape.
#include "python/binding.h"

#include "lib/scene/tovelcontext.h"
#include "lib/scene/tovelcursor.h"
#include "lib/scene/tovelshape.h"
#include "lib/scene/tovelstyle.h"
#include "python/families.h"
#include "python/overrides.h"

namespace pytovel {
namespace {

// An absent box becomes an empty optional. The flag is tested first because `box` starts
// uninitialised and holds meaningful numbers only after the library has filled it.
std::optional<TovelBoundingBox> get_bbox(TovelShape* shape) {
    if (!tovel_shape_get_has_bbox(shape)) return std::nullopt;
    TovelBoundingBox box;
    tovel_shape_get_bbox(shape, &box);
    return box;
}

// Turns the library's search by callback into a list. The items are copies that name objects
// without holding them, so the references have to come from the Python wrappers made for them.
std::vector<TovelFindItem> find_point(TovelShape* shape, const GdkRectangle* rect,
                                      const TovelDrawParams* params) {
    using Items = std::vector<TovelFindItem>;
    Items items;
    // The lambda captures nothing, because only then does it convert to a plain C function
    // pointer. The list travels through the user data argument instead, and the cast has to match
    // the type of `items`.
    const auto append = [](const TovelFindItem* item, gpointer list) {
        static_cast<Items*>(list)->push_back(*item);
    };
    tovel_shape_find_point(shape, rect, params, append, &items);
    return items;
}

// All of Python's data for a context is one dictionary under an id of our own, so that no id which
// Python chooses can meet one of the library's records.

GQuark python_data_id() { return g_quark_from_static_string("pytovel-per-context-data"); }

// The result is borrowed from the shape, and is null until per_context_set() has stored something
// for this context.
PyObject* python_data(TovelShape* shape, TovelContext* context) {
    return static_cast<PyObject*>(tovel_shape_per_context_get(shape, context, python_data_id()));
}

Object per_context_get(TovelShape* shape, TovelContext* context, guint id) {
    // An id of 0 gives None here, whereas per_context_set() raises ValueError for it.
    TOVEL_RETURN_VAL_IF_FAIL(id != 0, Object::none());
    PyObject* entries = python_data(shape, context);
    // PyDict_GetItem() returns a borrowed reference, so a reference is taken below before the
    // value is handed out. Keys are Python integers made from the id, which compare by value, so a
    // new key object finds the old entry.
    PyObject* data = entries ? PyDict_GetItem(entries, to_object(id).get()) : nullptr;
    // A context without a dictionary and an id without an entry both give None, as does a stored
    // None. Callers cannot tell the three apart.
    return data ? Object::borrow(data) : Object::none();
}

void per_context_set(TovelShape* shape, TovelContext* context, guint id, PyObject* data) {
    if (id == 0) raise(PyExc_ValueError, "'id' quark may not be zero");
    // The dictionary is made on the first store for a context. release() hands its only reference
    // to the shape's record, and release_reference gives it back when the record goes.
    if (!python_data(shape, context)) {
        tovel_shape_per_context_set(shape, context, python_data_id(),
                                    Object::take(PyDict_New()).release(), release_reference);
    }
    // Held, because releasing the old value may run code that drops the dictionary.
    const Object entries = Object::borrow(python_data(shape, context));
    // The dictionary takes its own references to key and value, so the temporary key may go at the
    // end of the statement. A second store under the same id replaces the first.
    check(PyDict_SetItem(entries.get(), to_object(id).get(), data) == 0);
}

// Built apart from the class so that add_shape() can join it with the methods that
// slot_class_methods() supplies.
std::vector<Member> shape_methods() {
    return {
        method("changed", tovel_shape_changed),
        method("changed_front", tovel_shape_changed_front),
        method("destroy", tovel_shape_destroy),
        method("draw", tovel_shape_draw, "params"),
        predicate("draw_for_find", tovel_shape_draw_for_find, "level", "previous_level", "params"),
        method("draw_for_select", tovel_shape_draw_for_select, "params"),
        method("draw_front", tovel_shape_draw_front, "params"),
        method("draw_handles", tovel_shape_draw_handles, "params"),
        method("find_point", find_point, "rect", "params"),
        method("get_bbox", get_bbox),
        method("get_depth_writing", tovel_shape_get_depth_writing),
        method("get_draw_order", tovel_shape_get_draw_order),
        method("get_handle_cursor", tovel_shape_get_handle_cursor, "handle"),
        predicate("get_has_bbox", tovel_shape_get_has_bbox),
        method("get_id", tovel_shape_get_id),
        predicate("get_is_selectable", tovel_shape_get_is_selectable),
        predicate("get_is_visible", tovel_shape_get_is_visible),
        method("get_name", tovel_shape_get_name),
        method("get_origin", tovel_shape_get_origin),
        method("get_pose", tovel_shape_get_pose),
        method("get_style", tovel_shape_get_style),
        predicate("handle_click", tovel_shape_handle_click, "handle", "command"),
        predicate("handle_drag_end", tovel_shape_handle_drag_end, "handle", "command"),
        predicate("handle_drag_move", tovel_shape_handle_drag_move, "handle", "command"),
        predicate("handle_drag_start", tovel_shape_handle_drag_start, "handle", "command"),
        method("hide", tovel_shape_hide),
        predicate("is_find_sliced", tovel_shape_is_find_sliced, "find", "params"),
        method("per_context_get", per_context_get, "context", "id").unnamed_in_errors(),
        method("per_context_remove_context", tovel_shape_per_context_remove_context, "context"),
        method("per_context_set", per_context_set, "context", "id", "data").unnamed_in_errors(),
        method("selected", tovel_shape_selected, "part", "context", "selected"),
        method("set_bbox", tovel_shape_set_bbox, "bbox"),
        method("set_depth_writing", tovel_shape_set_depth_writing, "depth_writing"),
        method("set_draw_order", tovel_shape_set_draw_order, "draw_order"),
        method("set_has_bbox", tovel_shape_set_has_bbox, "has_bbox"),
        method("set_is_selectable", tovel_shape_set_is_selectable, "is_selectable"),
        method("set_is_visible", tovel_shape_set_is_visible, "is_visible"),
        method("set_name", tovel_shape_set_name, "name"),
        method("set_origin", tovel_shape_set_origin, "origin"),
        method("set_originl", tovel_shape_set_originl, "x", "y", "z"),
        method("set_pose", tovel_shape_set_pose, "pose"),
        method("set_style", tovel_shape_set_style, "style"),
        method("show", tovel_shape_show),
    };
}

}  // namespace

// Shape is registered before the slot overrides are enabled and before PyShape is added. Shape's
// own table has no constructor(), whereas PyShape's has nothing else. PyShape is named by its
// GType, as it has no C++ type here to serve as the template argument.
void add_shape(PyObject* module) {
    add_class<TovelShape>(module, "Shape", joined({shape_methods(), slot_class_methods()}));
    enable_slot_overrides();
    add_class(module, "PyShape", pytovel_shape_get_type(), {constructor()});
    add_functions(module, {function("shape_from_id", tovel_shape_from_id, "id")});
}

}  // namespace pytovel
