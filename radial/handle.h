// The opaque pointers of the Python interface.
//
// A handle knows its C type, the length of its block and whether that has been deleted, so no
// misuse reaches freed memory. What nobody deletes goes with the last handle that can reach it.
#pragma once

#include <Python.h>

#include <cstdint>
#include <memory>

#include "radial/slicing.h"

namespace radiform {

/// The C type that a value has in error messages. Handles are told apart by its address.
template <typename T>
inline constexpr char C_TYPE[] = "void *";
template <>
inline constexpr char C_TYPE<double>[] = "double *";
template <>
inline constexpr char C_TYPE<int>[] = "int *";
template <>
inline constexpr char C_TYPE<Mesh>[] = "Mesh *";
template <>
inline constexpr char C_TYPE<AaopAxis>[] = "AaopAxis *";
template <>
inline constexpr char C_TYPE<AaopObject>[] = "AaopObject *";

/// One allocation, shared by its own handle and by the handles that point into it.
struct Record {
    std::shared_ptr<void> memory;  ///< empty once deleted or handed to an object
};

struct Pointer {
    const char* c_type;
    std::shared_ptr<Record> record;
    void* address;
    int64_t size;   ///< in elements
    bool interior;  ///< points into an object, and cannot be deleted on its own
};

/// Prepares the handles' Python type; false with an exception set on failure.
bool ready_handle_type();

/// A new reference to a new handle.
PyObject* new_handle(Pointer pointer);

/// What `object` points to; null unless it is a handle whose memory is still there.
const Pointer* live_pointer(PyObject* object);

}  // namespace radiform
