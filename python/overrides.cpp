/*
 * Connects the drawing and event slots of TovelShapeClass with Python methods, in both directions.
 * slot_table() holds one row per slot, pairing the `do_` class method that Python can call with a
 * function that installs the matching proxy. When a Python subclass is registered, subclass_init()
 * installs proxies for the methods that class defines; the library then calls proxy(), which calls
 * Python, and an override gets back to its parent's slot through chain(). PyTovelShape takes a
 * second route: its four drawing slots look up a plain method such as `draw` on the shape.
 * enable_slot_overrides() has to run before the Python subclasses that rely on the first route are
 * registered.
 */
#include "python/overrides.h"

#include <algorithm>

#include "lib/scene/tovelcontext.h"
#include "lib/scene/tovelcursor.h"
#include "lib/scene/tovelshape.h"

namespace pytovel {
namespace {

/// A string that can be a template argument.
template <std::size_t N>
struct Name {
    // Public, as a template argument's members must be, and it includes the terminating null:
    // "draw" gives N = 5.
    char text[N];
    constexpr Name(const char (&literal)[N]) { std::copy_n(literal, N, text); }
};

/// What Python sees of a slot's result.
enum class Reply { NOTHING, TRUTH, CURSOR };

/// The only ints among the slots' parameters are gbooleans.
Object slot_argument(gboolean flag) { return to_object(flag != FALSE); }

// Since overload resolution prefers a plain function, a gboolean goes to the one above and becomes
// True or False; other types come here.
template <typename T>
Object slot_argument(T value) {
    return to_object(value);
}

/// The slot returns a cursor without a reference, so the shape holds it until the next one.
TovelCursor* keep_cursor(TovelShape* shape, const Object& reply) {
    // None leaves an earlier cursor attached to the shape; only another cursor or the end of the
    // shape releases it.
    if (reply.get() == Py_None) return nullptr;
    auto* cursor = unwrap<TovelCursor>(reply.get());
    if (!cursor) raise(PyExc_TypeError, "retval should be a TovelCursor or None");
    // The new reference is taken before the old data is released, so returning the same cursor
    // twice in a row never drops its last reference.
    g_object_set_data_full(G_OBJECT(shape), "pytovel-handle-cursor", g_object_ref(cursor),
                           g_object_unref);
    return cursor;
}

// The defaulted last parameter lets the specialisation below split the slot's type into Result and
// Args. For `draw` these are void and const TovelDrawParams*.
template <auto Field, Name Text, Reply Kind, typename = decltype(Field)>
struct Slot;

/// One slot of TovelShapeClass, in both directions.
template <auto Field, Name Text, Reply Kind, typename Result, typename... Args>
struct Slot<Field, Text, Kind, Result (*TovelShapeClass::*)(TovelShape*, Args...)> {
    static std::string method_name() { return std::string("do_") + Text.text; }

    /// From the library to Python. A method that fails counts as having done nothing.
    static Result proxy(TovelShape* shape, Args... args) {
        // Starts as FALSE or null, which is what the library receives if the method raises or the
        // interpreter is already finalised.
        std::conditional_t<Kind == Reply::CURSOR, TovelCursor*, gboolean> result{};
        call_python([&] {
            // The temporary Objects live until the end of this whole expression, so the borrowed
            // pointers from get() stay valid during the call. The final nullptr ends the argument
            // list.
            const Object reply = Object::take(
                PyObject_CallMethodObjArgs(to_object(shape).get(), to_object(method_name()).get(),
                                           slot_argument(args).get()..., nullptr));
            if constexpr (Kind == Reply::CURSOR) {
                result = keep_cursor(shape, reply);
            } else if constexpr (Kind == Reply::TRUTH) {
                result = is_true(reply.get());
            } else if (reply.get() != Py_None) {
                raise(PyExc_TypeError, "retval should be None");
            }
        });
        return static_cast<Result>(result);
    }

    /// From Python to the slot of the class that was named, whatever the shape's own class does.
    static Object chain(Class cls, TovelShape* shape, Args... args) {
        // This check also lets the peek below succeed: an instance of the type keeps its class
        // structure alive.
        if (!G_TYPE_CHECK_INSTANCE_TYPE(shape, cls.type)) {
            raise(PyExc_TypeError, "self should be a %s", g_type_name(cls.type));
        }
        const auto slot = static_cast<TovelShapeClass*>(g_type_class_peek(cls.type))->*Field;
        if (!slot) {
            raise(PyExc_NotImplementedError, "virtual method TovelShape.%s not implemented",
                  Text.text);
        }
        if constexpr (Kind == Reply::NOTHING) {
            slot(shape, args...);
            return Object::none();
        } else {
            return slot_argument(slot(shape, args...));
        }
    }
};

// Hides the differing slot signatures behind one type, so that all the slots fit in one vector.
struct SlotRow {
    Member class_method;
    void (*install_proxy)(TovelShapeClass* klass);
};

template <auto Field, Name Text, Reply Kind = Reply::NOTHING, typename... Keys>
SlotRow slot(Keys... keys) {
    using This = Slot<Field, Text, Kind>;
    // Field is a template argument, so the lambda captures nothing and converts to a plain
    // function pointer.
    return {class_method(This::method_name(), This::chain, "self", keys...)
                .named_in_errors(std::string("TovelShape.") + Text.text),
            [](TovelShapeClass* klass) { klass->*Field = This::proxy; }};
}

const std::vector<SlotRow>& slot_table() {
    using Slots = TovelShapeClass;
    using enum Reply;
    // Built once, on first use. The strings in brackets name the slot's parameters after the
    // shape, in order, so `selected` has three.
    static const std::vector<SlotRow> table = {
        slot<&Slots::draw, "draw">("params"),
        slot<&Slots::draw_front, "draw_front">("params"),
        slot<&Slots::draw_handles, "draw_handles">("params"),
        slot<&Slots::draw_for_select, "draw_for_select">("params"),
        slot<&Slots::get_handle_cursor, "get_handle_cursor", CURSOR>("handle"),
        slot<&Slots::selected, "selected">("part", "context", "selected"),
        slot<&Slots::handle_click, "handle_click", TRUTH>("handle", "command"),
        slot<&Slots::handle_drag_start, "handle_drag_start", TRUTH>("handle", "command"),
        slot<&Slots::handle_drag_move, "handle_drag_move", TRUTH>("handle", "command"),
        slot<&Slots::handle_drag_end, "handle_drag_end", TRUTH>("handle", "command"),
        slot<&Slots::handle_enter, "handle_enter">("handle", "context"),
        slot<&Slots::handle_leave, "handle_leave">("handle", "context"),
    };
    return table;
}

/// Looks at the class's own dictionary only: what a Python base overrides is inherited as a slot.
int subclass_init(gpointer klass, PyTypeObject* cls) {
    for (const SlotRow& row : slot_table()) {
        // The reference is borrowed and must not be released.
        PyObject* method = PyDict_GetItemString(cls->tp_dict, row.class_method.name.c_str());
        if (method && !is_builtin(method)) row.install_proxy(static_cast<TovelShapeClass*>(klass));
    }
    return 0;
}

/// A drawing slot of PyShape. The method inherited from Shape would only call the slot again.
template <Name Text>
void call_draw_method(TovelShape* shape, const TovelDrawParams* params) {
    if (!TOVEL_CHECK_AS(G_TYPE_CHECK_INSTANCE_TYPE(shape, pytovel_shape_get_type()),
                        "PYTOVEL_IS_SHAPE (shape)")) {
        return;
    }
    call_python([&] {
        // Looked up on the shape at each call, so a `draw` from any class in its hierarchy is
        // found. Unlike proxy(), this route accepts any return value.
        const Object method =
            Object::take(PyObject_GetAttrString(to_object(shape).get(), Text.text));
        if (is_builtin(method.get())) return;
        Object::take(PyObject_CallOneArg(method.get(), to_object(params).get()));
    });
}

// GObject copies these slots into each subclass, where a `do_draw` would then replace the first
// with its proxy.
void pytovel_shape_class_init(gpointer klass, gpointer) {
    auto* slots = static_cast<TovelShapeClass*>(klass);
    slots->draw = call_draw_method<"draw">;
    slots->draw_front = call_draw_method<"draw_front">;
    slots->draw_handles = call_draw_method<"draw_handles">;
    slots->draw_for_select = call_draw_method<"draw_for_select">;
}

}  // namespace

std::vector<Member> slot_class_methods() {
    std::vector<Member> methods;
    for (const SlotRow& row : slot_table()) methods.push_back(row.class_method);
    return methods;
}

void enable_slot_overrides() { pyg_register_class_init(tovel_shape_get_type(), subclass_init); }

// The static registers the name once, as GObject refuses a second registration. The sizes are the
// parent's because the type adds no fields.
GType pytovel_shape_get_type() {
    static const GType type = g_type_register_static_simple(
        tovel_shape_get_type(), "PyTovelShape", sizeof(TovelShapeClass), pytovel_shape_class_init,
        sizeof(TovelShape), nullptr, GTypeFlags{});
    return type;
}

}  // namespace pytovel
