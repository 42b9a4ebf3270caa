/*
 * Manages a set of equally long arrays whose blocks hang from pointer fields in their owner. Slots
 * are registered while the length is 0, tovel_arrays_set_length() then allocates and resizes them
 * together, and the fillers convert callers' data into them. The numpy fillers share fill(), which
 * checks the source before it touches the slot, and the float fillers share fill_from_floats().
 * Every change of a block goes through replace_block(), so the owner's field is the one record of
 * whether an array exists.
 */
#include "lib/shapes/tovelarrays.h"

#include <algorithm>
#include <cstring>

#include "lib/base/tovelowners.h"
#include "lib/shapes/shapedata.h"

using tovel::for_each_row;
using tovel::ReadAs;

namespace {

using Slot = TovelArrays::Slot;
using Block = tovel::Owned<void>;

constexpr char OUT_OF_MEMORY[] = "out of memory";

// The owner's field points to its own item type, so it is read and written as bytes.

void* block_of(const Slot& slot) {
    // A slot that was never registered has no field, and reads as having no block.
    void* block = nullptr;
    if (slot.pointer != nullptr) std::memcpy(&block, slot.pointer, sizeof block);
    return block;
}

void replace_block(const Slot& slot, Block block) {
    if (slot.pointer == nullptr) return;
    // The old block dies here, so anything worth keeping must be copied out beforehand, and
    // addresses taken from the field earlier become stale.
    g_free(block_of(slot));
    void* address = block.release();
    std::memcpy(slot.pointer, &address, sizeof address);
}

/// Zeroed; null only if memory runs out.
Block new_block(const Slot& slot, gsize length) {
    // At least one item is requested because GLib returns null for zero bytes, which callers would
    // take for a lack of memory. An overflowing product of length and item size also gives null.
    return Block(g_try_malloc0_n(std::max<gsize>(length, 1), slot.itemsize));
}

// A required array gets a block at every resize, even if it had none. An optional one is carried
// over only while it exists, and an array with any other flag is dropped, leaving null in the
// owner's field.
bool survives_resizing(const Slot& slot) {
    return slot.flags == TOVEL_ARRAYS_REQUIRED ||
           (slot.flags == TOVEL_ARRAYS_OPTIONAL && block_of(slot) != nullptr);
}

bool check_slot(const TovelArrays* arrays, int index) {
    TOVEL_RETURN_VAL_IF_FAIL(arrays != nullptr, false);
    TOVEL_RETURN_VAL_IF_FAIL(index >= 0 && index < arrays->n_arrays, false);
    return true;
}

bool has_item_size(const Slot& slot, const char* name, gsize size) {
    // Guards the casts to Item* in the fillers: a slot registered with another item size would be
    // written with the wrong stride.
    if (slot.itemsize == size) return true;
    g_critical("array item size (%u) is incorrect for \"%s\" (%u)", guint(slot.itemsize), name,
               guint(size));
    return false;
}

/// Stores `convert(triple)` for each triple of `data`.
template <typename Item, typename Convert>
bool fill_from_floats(TovelArrays* arrays, int index, const char* name, const float* data,
                      Convert convert) {
    // The order matters: the index is checked before the slot is read, and the item size before a
    // block is allocated. `data` must hold three floats for each item, so 12 for a length of 4.
    if (!check_slot(arrays, index) || !has_item_size(arrays->slots[index], name, sizeof(Item)) ||
        !tovel_arrays_ensure(arrays, index)) {
        return false;
    }
    auto* items = static_cast<Item*>(block_of(arrays->slots[index]));
    for (int i = 0; i < arrays->length; ++i, data += 3) {
        items[i] = convert(tovel::load_vector(data));
    }
    return true;
}

/// What a filler accepts.
struct Kind {
    const char* name;
    int columns;                  ///< 0 for a 1-D array
    bool is_index = false;        ///< only integers will do
    bool may_have_alpha = false;  ///< in one more column
};

constexpr Kind LOCATIONS{"locations", 3};
constexpr Kind NORMALS{"normals", 3};
constexpr Kind TEXCOORDS{"texcoords", 0};
constexpr Kind COLOURS{.name = "colours", .columns = 3, .may_have_alpha = true};
constexpr Kind TRIS{.name = "tris", .columns = 3, .is_index = true};
constexpr Kind SEGMENTS{.name = "segments", .columns = 2, .is_index = true};

bool has_shape(const TovelNumpyArray& source, const Kind& kind, int length) {
    if (kind.columns == 0) return source.n_dims == 1 && source.dims[0] == length;
    // dims[1] is read only once the array is known to have two dimensions. With a length of 10,
    // colours may be 10 by 3 or 10 by 4, but tris only 10 by 3.
    return source.n_dims == 2 && source.dims[0] == length &&
           (source.dims[1] == kind.columns ||
            (kind.may_have_alpha && source.dims[1] == kind.columns + 1));
}

void set_shape_error(GError** error, const Kind& kind, int length) {
    const auto set = [&](const char* format, auto... sizes) {
        // Name and length always come first, so each format must take them in that order before
        // its own sizes. Colours of length 10 give "(10,3) or (10, 4)".
        g_set_error(error, tovel_numpy_error_quark(), TOVEL_NUMPY_ERROR_SHAPE, format, kind.name,
                    length, sizes...);
    };
    if (kind.columns == 0) {
        set("%s array must have shape (%d,)");
    } else if (kind.may_have_alpha) {
        set("%s array must have shape (%d,%d) or (%d, %d)", kind.columns, length, kind.columns + 1);
    } else {
        set("%s array must have shape (%d,%d)", kind.columns);
    }
}

// Handles a null source, which asks for the array to be dropped. Removing an array that is already
// absent succeeds too.
bool remove_unless_required(TovelArrays* arrays, int index, const Kind& kind, GError** error) {
    if (arrays->slots[index].flags == TOVEL_ARRAYS_REQUIRED) {
        g_set_error(error, tovel_numpy_error_quark(), TOVEL_NUMPY_ERROR_NULL,
                    "%s array cannot be removed", kind.name);
        return false;
    }
    tovel_arrays_remove(arrays, index);
    return true;
}

/// The course of every filler; `read(items)` does the converting.
template <typename Item, typename Read>
bool fill(TovelArrays* arrays, int index, const Kind& kind, const TovelNumpyArray* source,
          GError** error, Read read) {
    // A bad index or item size is a programming mistake: it is logged and returns false with
    // `error` unset. Problems with the source or with memory are reported through `error`.
    if (!check_slot(arrays, index)) return false;
    if (source == nullptr) return remove_unless_required(arrays, index, kind, error);
    if (!has_item_size(arrays->slots[index], kind.name, sizeof(Item))) return false;
    if (!has_shape(*source, kind, arrays->length)) {
        set_shape_error(error, kind, arrays->length);
        return false;
    }
    if (kind.is_index && !tovel::has_integer_type(*source)) {
        g_set_error(error, tovel_numpy_error_quark(), TOVEL_NUMPY_ERROR_TYPE,
                    "%s array must have an integer type", kind.name);
        return false;
    }
    // Allocation waits until the source has passed, so a refused source neither creates an
    // optional array nor disturbs existing contents.
    if (!tovel_arrays_ensure(arrays, index)) {
        g_set_error_literal(error, tovel_numpy_error_quark(), TOVEL_NUMPY_ERROR_NOMEM,
                            OUT_OF_MEMORY);
        return false;
    }
    // The address is fetched after tovel_arrays_ensure(), which may just have put a new block in
    // the field.
    read(static_cast<Item*>(block_of(arrays->slots[index])));
    return true;
}

template <int CHANNELS>
void read_colours(const TovelNumpyArray& source, tovel::PackedColour* colours) {
    for_each_row<CHANNELS>(source, ReadAs::COLOURS, [&](int i, const double* row) {
        // Alpha starts opaque. Three channels leave it so, while a fourth overwrites it in the
        // next step.
        colours[i].back() = G_MAXUINT8;
        std::transform(row, row + CHANNELS, colours[i].begin(), tovel::pack_channel);
    });
}

// N must equal the columns of `kind`, because has_shape() checks the source against the kind while
// the rows are read N at a time.
template <int N>
bool fill_indices(TovelArrays* arrays, int index, const Kind& kind, const TovelNumpyArray* source,
                  GError** error) {
    return fill<tovel::Corners<N>>(arrays, index, kind, source, error, [&](auto* primitives) {
        for_each_row<N>(*source, ReadAs::NUMBERS, [&](int i, const double* row) {
            std::transform(row, row + N, primitives[i].begin(), tovel::pack_index);
        });
    });
}

}  // namespace

TovelArrays* tovel_arrays_new(int n_arrays) {
    TOVEL_RETURN_VAL_IF_FAIL(n_arrays >= 0, nullptr);
    return new TovelArrays{n_arrays, 0, std::vector<Slot>(n_arrays)};
}

void tovel_arrays_free(TovelArrays* arrays) {
    TOVEL_RETURN_IF_FAIL(arrays != nullptr);
    // Writes null into the owner's fields as well as freeing the blocks, so the owner's memory
    // must still be there when this is called.
    for (const Slot& slot : arrays->slots) replace_block(slot, nullptr);
    delete arrays;
}

void tovel_arrays_add(TovelArrays* arrays, int index, gsize itemsize, void* pointer,
                      TovelArraysFlags flags) {
    TOVEL_RETURN_IF_FAIL(arrays != nullptr);
    // Registering allocates nothing, so a slot added at a greater length would lack the block that
    // a required array should have.
    TOVEL_RETURN_IF_FAIL(arrays->length == 0);
    TOVEL_RETURN_IF_FAIL(index >= 0);
    TOVEL_RETURN_IF_FAIL(index < arrays->n_arrays);
    TOVEL_RETURN_IF_FAIL(itemsize > 0);
    TOVEL_RETURN_IF_FAIL(pointer != nullptr);
    // From here on the field is read and its block freed with g_free(), so it must already hold
    // null or a block from GLib.
    arrays->slots[index] = {itemsize, pointer, flags};
}

// Works in two passes so that failure changes nothing: all new blocks are obtained first, and only
// then are the old ones copied and replaced. Blocks move even if the length stays the same, so
// addresses must be read again from the owner's fields.
gboolean tovel_arrays_set_length(TovelArrays* arrays, guint length) {
    TOVEL_RETURN_VAL_IF_FAIL(arrays != nullptr, FALSE);
    std::vector<Block> blocks(arrays->n_arrays);
    // The length is stored as an int, so a larger one is refused in the same way as a failed
    // allocation.
    bool allocated = length <= G_MAXINT;
    for (int i = 0; allocated && i < arrays->n_arrays; ++i) {
        if (!survives_resizing(arrays->slots[i])) continue;
        blocks[i] = new_block(arrays->slots[i], length);
        allocated = blocks[i] != nullptr;
    }
    if (!allocated) {
        g_critical(OUT_OF_MEMORY);
        return FALSE;
    }

    // Going from 5 items to 3 keeps the first three; going from 3 to 5 leaves the last two zeroed.
    const gsize kept = std::min<gsize>(arrays->length, length);
    for (int i = 0; i < arrays->n_arrays; ++i) {
        const Slot& slot = arrays->slots[i];
        const void* old_block = block_of(slot);
        if (blocks[i] && old_block) std::memcpy(blocks[i].get(), old_block, kept * slot.itemsize);
        // For a slot that does not survive, blocks[i] is null, so this frees the old block and
        // clears the field.
        replace_block(slot, std::move(blocks[i]));
    }
    arrays->length = static_cast<int>(length);
    return TRUE;
}

gboolean tovel_arrays_ensure(TovelArrays* arrays, int index) {
    if (!check_slot(arrays, index)) return FALSE;
    const Slot& slot = arrays->slots[index];
    // An existing block is kept with its contents. A new one is zeroed and has the current length.
    if (block_of(slot) == nullptr) replace_block(slot, new_block(slot, arrays->length));
    if (block_of(slot) != nullptr) return TRUE;
    g_critical(OUT_OF_MEMORY);
    return FALSE;
}

void tovel_arrays_remove(TovelArrays* arrays, int index) {
    // Required slots are not refused here, only in fill(); the next resize gives such a slot a
    // zeroed block again.
    if (check_slot(arrays, index)) replace_block(arrays->slots[index], nullptr);
}

gboolean tovel_arrays_set_locations_from_floats(TovelArrays* arrays, int index, const float* data) {
    return fill_from_floats<tovel::Vector3f>(arrays, index, LOCATIONS.name, data, std::identity());
}

gboolean tovel_arrays_set_normals_from_floats(TovelArrays* arrays, int index, const float* data) {
    return fill_from_floats<tovel::PackedNormal>(arrays, index, NORMALS.name, data,
                                                 tovel::pack_normal<float>);
}

gboolean tovel_arrays_set_locations(TovelArrays* arrays, int index, const TovelNumpyArray* source,
                                    GError** error) {
    return fill<tovel::Vector3f>(arrays, index, LOCATIONS, source, error, [&](auto* locations) {
        for_each_row<3>(*source, ReadAs::NUMBERS, [&](int i, const double* row) {
            locations[i] = tovel::vector_cast<float>(tovel::load_vector(row));
        });
    });
}

gboolean tovel_arrays_set_normals(TovelArrays* arrays, int index, const TovelNumpyArray* source,
                                  GError** error) {
    return fill<tovel::PackedNormal>(arrays, index, NORMALS, source, error, [&](auto* normals) {
        for_each_row<3>(*source, ReadAs::COLOURS, [&](int i, const double* row) {
            normals[i] = tovel::pack_normal(tovel::load_vector(row));
        });
    });
}

gboolean tovel_arrays_set_texcoords(TovelArrays* arrays, int index, const TovelNumpyArray* source,
                                    gboolean normalise, GError** error) {
    return fill<float>(arrays, index, TEXCOORDS, source, error, [&](float* texcoords) {
        // Normalising comes first: as floats, small 32-bit integers would all be scaled to 1.
        const tovel::ValueRange range =
            normalise ? tovel::range_of(*source, ReadAs::COLOURS) : tovel::ValueRange{0, 1};
        for_each_row<1>(*source, ReadAs::COLOURS, [&](int i, const double* value) {
            texcoords[i] = static_cast<float>(range.ratio(*value));
        });
    });
}

gboolean tovel_arrays_set_colours(TovelArrays* arrays, int index, const TovelNumpyArray* source,
                                  GError** error) {
    return fill<tovel::PackedColour>(arrays, index, COLOURS, source, error, [&](auto* colours) {
        // has_shape() has already limited the columns to three or four, and a null source never
        // gets this far.
        source->dims[1] == 4 ? read_colours<4>(*source, colours)
                             : read_colours<3>(*source, colours);
    });
}

gboolean tovel_arrays_set_tris(TovelArrays* arrays, int index, const TovelNumpyArray* source,
                               GError** error) {
    return fill_indices<3>(arrays, index, TRIS, source, error);
}

gboolean tovel_arrays_set_segments(TovelArrays* arrays, int index, const TovelNumpyArray* source,
                                   GError** error) {
    return fill_indices<2>(arrays, index, SEGMENTS, source, error);
}
