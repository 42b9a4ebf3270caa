/// TovelArrays: a shape's parallel per-item arrays, which change length together, all or nothing.
///
/// The set owns the blocks, but keeps their addresses in fields of the shape, so that the shape
/// reads them directly and hands them to GL. A null field is an absent array; an array of length 0
/// is present.
#pragma once

#include <vector>

#include "lib/base/tovelnumpy.h"

enum TovelArraysFlags : int {
    /// Present only once it is filled or ensured, and then resized with the set.
    TOVEL_ARRAYS_OPTIONAL = 0,
    /// Made by every change of length; the fillers refuse to remove it.
    TOVEL_ARRAYS_REQUIRED = 1,
    /// Derived data, dropped by every change of length.
    TOVEL_ARRAYS_DISCARD = 2,
};

struct TovelArrays {
    struct Slot {
        gsize itemsize = 0;
        void* pointer = nullptr;  ///< the address of the owner's pointer to the block
        TovelArraysFlags flags = TOVEL_ARRAYS_OPTIONAL;
    };

    int n_arrays;
    int length;
    std::vector<Slot> slots;
};

/// A set of length 0, whose slots are then described with tovel_arrays_add().
TovelArrays* tovel_arrays_new(int n_arrays);

/// Frees every array, and clears the owner's pointers.
void tovel_arrays_free(TovelArrays* arrays);

/// Describes a slot, while the length is still 0. `pointer` is the address of the owner's field.
void tovel_arrays_add(TovelArrays* arrays, int index, gsize itemsize, void* pointer,
                      TovelArraysFlags flags);

/// The same, with the item size of the field's type.
template <typename Item>
void tovel_arrays_add(TovelArrays* arrays, int index, Item** pointer,
                      TovelArraysFlags flags = TOVEL_ARRAYS_OPTIONAL) {
    tovel_arrays_add(arrays, index, sizeof(Item), pointer, flags);
}

/// Keeps the leading items and zeroes new ones. If memory runs out, or `length` is beyond an int,
/// logs the critical "out of memory", changes nothing and returns FALSE.
gboolean tovel_arrays_set_length(TovelArrays* arrays, guint length);

/// Makes a zeroed array unless the slot has one; FALSE, after that critical, if it cannot.
gboolean tovel_arrays_ensure(TovelArrays* arrays, int index);

/// Frees the slot's array, whatever its flags.
void tovel_arrays_remove(TovelArrays* arrays, int index);

/// Fill a slot of Vector3f or of PackedNormal from `length` triples. Failures are criticals.
gboolean tovel_arrays_set_locations_from_floats(TovelArrays* arrays, int index, const float* data);
gboolean tovel_arrays_set_normals_from_floats(TovelArrays* arrays, int index, const float* data);

// The fillers from a caller's array, which must have `length` rows; null removes the slot's array.
// A failure sets an error of tovel_numpy_error_quark() and leaves the slot as it was. Integer
// normals, texture coordinates and colours are scaled as by tovel_numpy_array_get_colour().

/// (length, 3) into Vector3f.
gboolean tovel_arrays_set_locations(TovelArrays* arrays, int index, const TovelNumpyArray* source,
                                    GError** error);
/// (length, 3) into PackedNormal.
gboolean tovel_arrays_set_normals(TovelArrays* arrays, int index, const TovelNumpyArray* source,
                                  GError** error);
/// (length,) into float. `normalise` maps their range onto 0..1, and equal values to 0.
gboolean tovel_arrays_set_texcoords(TovelArrays* arrays, int index, const TovelNumpyArray* source,
                                    gboolean normalise, GError** error);
/// (length, 3), which is opaque, or (length, 4) into PackedColour.
gboolean tovel_arrays_set_colours(TovelArrays* arrays, int index, const TovelNumpyArray* source,
                                  GError** error);
/// Integers (length, 3) into Corners<3>, and (length, 2) into Corners<2>. They are not checked
/// against any number of vertices.
gboolean tovel_arrays_set_tris(TovelArrays* arrays, int index, const TovelNumpyArray* source,
                               GError** error);
gboolean tovel_arrays_set_segments(TovelArrays* arrays, int index, const TovelNumpyArray* source,
                                   GError** error);
