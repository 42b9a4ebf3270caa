/*
 * Implements the Python object that wraps a `Pointer`, with its creation, printing, destruction
 * and check for life. `ready_handle_type` must succeed before the other functions run, as they use
 * the shared `handle_type`.
 */
#include "radial/handle.h"

#include <utility>

namespace radiform {
namespace {

struct Handle {
    PyObject_HEAD
    Pointer pointer;
};

PyTypeObject* handle_type = nullptr;

Pointer& pointer_of(PyObject* handle) { return reinterpret_cast<Handle*>(handle)->pointer; }

void handle_dealloc(PyObject* self) {
    PyTypeObject* type = Py_TYPE(self);
    // Python frees raw memory and runs no C++ destructor, so the shared record is released by
    // hand. The type comes last: each instance of a heap type holds a reference to it.
    std::destroy_at(&pointer_of(self));
    type->tp_free(self);
    Py_DECREF(type);
}

PyObject* handle_repr(PyObject* self) {
    const Pointer& pointer = pointer_of(self);
    return PyUnicode_FromFormat("<%s'%s' handle at %p>", live_pointer(self) ? "" : "dead ",
                                pointer.c_type, pointer.address);
}

}  // namespace

bool ready_handle_type() {
    static PyType_Slot slots[] = {{Py_tp_dealloc, reinterpret_cast<void*>(handle_dealloc)},
                                  {Py_tp_repr, reinterpret_cast<void*>(handle_repr)},
                                  {0, nullptr}};
    static PyType_Spec spec = {"_Radiform.Handle", sizeof(Handle), 0,
                               Py_TPFLAGS_DEFAULT | Py_TPFLAGS_DISALLOW_INSTANTIATION, slots};
    if (!handle_type) handle_type = reinterpret_cast<PyTypeObject*>(PyType_FromSpec(&spec));
    return handle_type != nullptr;
}

PyObject* new_handle(Pointer pointer) {
    PyObject* handle = handle_type->tp_alloc(handle_type, 0);
    // `tp_alloc` returns zeroed bytes, not a constructed `Pointer`, so it is built in place.
    if (handle) std::construct_at(&pointer_of(handle), std::move(pointer));
    return handle;
}

const Pointer* live_pointer(PyObject* object) {
    // The type test must come first, as `pointer_of` casts blindly.
    if (!Py_IS_TYPE(object, handle_type) || !pointer_of(object).record->memory) return nullptr;
    return &pointer_of(object);
}

}  // namespace radiform
