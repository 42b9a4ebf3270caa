// The classes of the boxed records.
#include "python/records.h"

#include <array>

#include "python/binding.h"
#include "python/families.h"

namespace pytovel {
namespace {

// Set by TovelDrawParams, which names five objects: context, camera, glinfo, selection and slicer.
// A record that names a sixth needs a larger value here.
constexpr int MAX_NAMED_OBJECTS = 5;
// Serves as the length of the array, the bound of an index and the result of len(). It is a
// Py_ssize_t so that the lambda returning it fits sq_length.
constexpr Py_ssize_t CHANNELS = 4;

using NamedObjects = std::array<void*, MAX_NAMED_OBJECTS>;

/// The wrapper of a record that names objects. Starts as zeros.
struct HoldingWrapper {
    // Must stay the first member: PyGObject sees only a PyGBoxed, and the casts between the two
    // types rely on both starting at the same address.
    PyGBoxed boxed;
    NamedObjects held;
};

// Empty places are null and are skipped, since most records fill fewer than five.
void drop_references(const NamedObjects& objects) {
    for (void* object : objects) {
        if (object) g_object_unref(object);
    }
}

void holding_dealloc(PyObject* self) {
    // Copied first because the base dealloc frees the wrapper's memory. The references go last, so
    // the named objects outlive the record that points to them.
    const NamedObjects held = reinterpret_cast<HoldingWrapper*>(self)->held;
    PyGBoxed_Type.tp_dealloc(self);
    drop_references(held);
}

HoldingWrapper* as_holding(PyObject* wrapper) {
    // The dealloc function serves as the mark of the larger layout. Reading `held` from a wrapper
    // without it would go past the end of a plain PyGBoxed.
    const bool holds = Py_TYPE(wrapper)->tp_dealloc == holding_dealloc;
    return holds ? reinterpret_cast<HoldingWrapper*>(wrapper) : nullptr;
}

// Gives null if the wrapper is of another type, and also if it has no record.
template <typename T>
T* record_as(const PyGBoxed& wrapper) {
    return wrapper.gtype == tovel::type_of<T>() ? static_cast<T*>(wrapper.boxed) : nullptr;
}

// Places that a record does not fill are null, so a find item gives its shape and four nulls. The
// order matters, as is_usable_record() compares place by place.
NamedObjects named_objects(const PyGBoxed& wrapper) {
    if (const auto* params = record_as<TovelDrawParams>(wrapper)) {
        return {params->context, params->camera, params->glinfo, params->selection, params->slicer};
    }
    if (const auto* item = record_as<TovelFindItem>(wrapper)) return {item->shape};
    if (const auto* command = record_as<TovelKeyCommand>(wrapper)) return {command->context};
    if (const auto* command = record_as<TovelMouseCommand>(wrapper)) return {command->context};
    return {};
}

// Reached when Python code calls the class. PyGObject wraps a record from the library by
// allocating the wrapper directly, without tp_init.
int refuse_construction(PyObject* self, PyObject*, PyObject*) {
    PyErr_Format(PyExc_NotImplementedError, "%s is an abstract widget", Py_TYPE(self)->tp_name);
    return -1;
}

template <typename T>
void add_boxed_class(PyObject* module, PyTypeObject* cls, const char* name,
                     std::vector<Member> members) {
    // Registering returns nothing, so a failure shows only as a pending Python exception. It also
    // readies the type, which is why callers fill in the type's slots beforehand.
    pyg_register_boxed(PyModule_GetDict(module), name, tovel::type_of<T>(), cls);
    check(!PyErr_Occurred());
    // The inherited copy() would hold no objects, and fails badly on a wrapper without a record.
    members.push_back(method("copy", [](T* record) { return record; }));
    add_members(cls, tovel::type_of<T>(), std::move(members));
}

/// A class whose instances come only from the library.
template <typename T>
void add_record_class(PyObject* module, const char* name, std::vector<Member> members) {
    PyTypeObject* cls = new_static_type(name, sizeof(PyGBoxed));
    cls->tp_init = refuse_construction;
    cls->tp_repr = PyBaseObject_Type.tp_repr;  // PyGObject's needs a record and a heap type
    // The size and the dealloc belong together: one makes room for the references, the other drops
    // them. For other types as_holding() gives null.
    if constexpr (RecordType<T>) {
        cls->tp_basicsize = sizeof(HoldingWrapper);
        cls->tp_dealloc = holding_dealloc;
    }
    add_boxed_class<T>(module, cls, name, std::move(members));
}

void add_draw_params(PyObject* module) {
    using Params = TovelDrawParams;
    // A gboolean is a plain int to C++, so returns_bool() marks the fields that Python should see
    // as True or False.
    add_record_class<Params>(
        module, "DrawParams",
        {
            attribute("widget_width", &Params::widget_width),
            attribute("widget_height", &Params::widget_height),
            attribute("use_interest_rect", &Params::use_interest_rect).returns_bool(),
            attribute("interest_rect", &Params::interest_rect),
            attribute("origin", &Params::origin),
            attribute("draw_level", &Params::draw_level),
            attribute("antialias", &Params::antialias),
            attribute("antialias_frame_num", &Params::antialias_frame_num),
            attribute("antialias_jitter_x", &Params::antialias_jitter_x),
            attribute("antialias_jitter_y", &Params::antialias_jitter_y),
            attribute("is_tile_render_setup", &Params::is_tile_render_setup).returns_bool(),
            attribute("is_tile_render", &Params::is_tile_render).returns_bool(),
            attribute("tile_rect", &Params::tile_rect),
            attribute("tile_scale", &Params::tile_scale),
            attribute("draw_mode", &Params::draw_mode),
            attribute("eye", &Params::eye),
            attribute("context", &Params::context),
            attribute("camera", &Params::camera),
            attribute("glinfo", &Params::glinfo),
            attribute("selection", &Params::selection),
            attribute("slicer", &Params::slicer),
        });
}

// Copies the numbers, so the result does not depend on the item's lifetime. Numbers 3 and 7 give
// (3, 7), and a count of zero gives ().
Object find_numbers(const TovelFindItem* item) {
    const std::vector<int> numbers(item->numbers, item->numbers + item->n_numbers);
    return Object::take(PyList_AsTuple(to_object(numbers).get()));
}

void add_command_records(PyObject* module) {
    add_record_class<TovelKeyCommand>(module, "KeyCommand",
                                      {
                                          attribute("context", &TovelKeyCommand::context),
                                          attribute("keyval", &TovelKeyCommand::keyval),
                                          attribute("state", &TovelKeyCommand::state),
                                          attribute("name", &TovelKeyCommand::name),
                                          attribute("modifier", &TovelKeyCommand::modifier),
                                          attribute("arg", &TovelKeyCommand::arg),
                                      });
    add_record_class<TovelMouseCommand>(
        module, "MouseCommand",
        {
            attribute("context", &TovelMouseCommand::context),
            attribute("button", &TovelMouseCommand::button),
            attribute("state", &TovelMouseCommand::state),
            attribute("u0", &TovelMouseCommand::u0),
            attribute("v0", &TovelMouseCommand::v0),
            attribute("u1", &TovelMouseCommand::u1),
            attribute("v1", &TovelMouseCommand::v1),
            attribute("name", &TovelMouseCommand::name).ignoring_assignment(),
            attribute("modifier", &TovelMouseCommand::modifier),
        });
}

int rgba_init(PyObject* self, PyObject* args, PyObject* kwargs) {
    static const char* keywords[] = {"red", "green", "blue", "alpha", nullptr};
    // Arguments left out keep these values, so Rgba(0.5) is red 0.5, green 0, blue 0, alpha 1.
    // Parsing into a local leaves the wrapper untouched if an argument is bad.
    TovelRgba colour{0, 0, 0, 1};
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "|ffff", const_cast<char**>(keywords),
                                     &colour.red, &colour.green, &colour.blue, &colour.alpha)) {
        return -1;
    }
    auto* wrapper = reinterpret_cast<PyGBoxed*>(self);
    // A second call of __init__ on the same object overwrites its record in place, with no new
    // allocation.
    if (wrapper->boxed) {
        *static_cast<TovelRgba*>(wrapper->boxed) = colour;
    } else {
        // The wrapper owns this copy: free_on_dealloc makes PyGObject free it through the boxed
        // type in gtype, so the three fields must be set together.
        wrapper->boxed = tovel_rgba_copy(&colour);
        wrapper->gtype = tovel_rgba_get_type();
        wrapper->free_on_dealloc = TRUE;
    }
    return 0;
}

// Fixes the order that both the repr and indexing use. Both call it inside guarded(), so a C++
// exception does not reach the interpreter.
std::array<float, CHANNELS> channels_of(PyObject* self) {
    const TovelRgba* colour = detail::receiver_as<TovelRgba*>(self);
    return {colour->red, colour->green, colour->blue, colour->alpha};
}

PyObject* rgba_repr(PyObject* self) {
    return guarded([&] {
        std::string numbers;
        for (float channel : channels_of(self)) {
            char text[G_ASCII_DTOSTR_BUF_SIZE];  // printf would follow the locale that GTK sets
            if (!numbers.empty()) numbers += ", ";
            // Four significant digits: 0.33333 is shown as 0.3333 and 1 as 1, so the text can be
            // less exact than the colour.
            numbers += g_ascii_formatd(text, sizeof text, "%.4g", channel);
        }
        return to_object("tovel2.Rgba(" + numbers + ")");
    });
}

/// The interpreter has already added the length to a negative index.
PyObject* rgba_item(PyObject* self, Py_ssize_t index) {
    return guarded([&] {
        // With four channels, -1 arrives as 3 and gives alpha, while -5 arrives as -1 and is
        // refused. The IndexError at 4 is also what ends iteration over a sequence.
        if (index < 0 || index >= CHANNELS) raise(PyExc_IndexError, "index out of range");
        return to_object(channels_of(self)[index]);
    });
}

// Adapts the library function, which takes a colour by value, to a method whose receiver is a
// pointer. The receiver itself is not changed.
TovelRgba rgba_shade(const TovelRgba* colour, double factor) {
    return tovel_rgba_shade(*colour, factor);
}

void add_rgba(PyObject* module) {
    // Static because the type keeps a pointer to it for as long as the type exists.
    static PySequenceMethods sequence{};
    sequence.sq_length = [](PyObject*) { return CHANNELS; };
    sequence.sq_item = rgba_item;

    PyTypeObject* cls = new_static_type("Rgba", sizeof(PyGBoxed));
    cls->tp_init = rgba_init;
    cls->tp_repr = rgba_repr;
    cls->tp_as_sequence = &sequence;
    add_boxed_class<TovelRgba>(module, cls, "Rgba",
                               {
                                   attribute("red", &TovelRgba::red),
                                   attribute("green", &TovelRgba::green),
                                   attribute("blue", &TovelRgba::blue),
                                   attribute("alpha", &TovelRgba::alpha),
                                   method("shade", rgba_shade, "factor"),
                               });
}

}  // namespace

// Makes the wrapper own references to the objects that its record names at this moment. It can be
// called again after the record changes.
void hold_named_objects(PyObject* wrapper) {
    HoldingWrapper* holder = as_holding(wrapper);
    if (!holder) return;
    // The tile grid is no object and ends with its render, so a copy cannot keep it.
    if (auto* params = record_as<TovelDrawParams>(holder->boxed)) {
        params->tile_render_context = nullptr;
    }
    const NamedObjects named = named_objects(holder->boxed);
    // New references are taken before the old ones are dropped. An object named both before and
    // after, with no other owner, would otherwise be destroyed in between.
    for (void* object : named) {
        if (object) g_object_ref(object);
    }
    drop_references(std::exchange(holder->held, named));
}

bool is_usable_record(PyObject* wrapper) {
    const HoldingWrapper* holder = as_holding(wrapper);
    // A holding wrapper passes only while its record names exactly the objects it holds. If it
    // holds context A and the record now points to B, the result is false until
    // hold_named_objects() runs again.
    return pyg_boxed_get_ptr(wrapper) && (!holder || holder->held == named_objects(holder->boxed));
}

void add_records(PyObject* module) {
    add_record_class<TovelBoundingBox>(
        module, "BoundingBox",
        {attribute("min", &TovelBoundingBox::min), attribute("max", &TovelBoundingBox::max)});
    add_record_class<TovelFindItem>(module, "FindItem",
                                    {
                                        attribute("shape", &TovelFindItem::shape),
                                        attribute("numbers", find_numbers),
                                        attribute("depth", &TovelFindItem::depth),
                                    });
    // Matrix and Vector list no members of their own, but still receive copy() from
    // add_boxed_class().
    add_record_class<TovelMatrix>(module, "Matrix", {});
    add_record_class<TovelVector>(module, "Vector", {});
    add_draw_params(module);
    add_command_records(module);
    add_rgba(module);
}

}  // namespace pytovel
