/*
 * Keeps a shape's per-vertex arrays in one shared array set that writes straight into the public
 * fields, and lends them to GL between a begin and an end. A setter passes its slot and a filler
 * to a common helper, which announces the filled array through "data-changed"; the default handler
 * then updates the placement or the translucency flag and reports the shape as changed. The vertex
 * count governs the length of the arrays, so it is set before they are filled. Drawing code
 * brackets its work with the begin and end calls, which save and restore GL's client state.
 */
#include "lib/shapes/tovelvshape.h"

#include <string_view>

#include "lib/base/tovelproperty.h"
#include "lib/gl/tovelopengl.h"
#include "lib/shapes/shapedata.h"
#include "lib/shapes/vshapeparts.h"

using tovel::announce_if;

namespace {

// The values number the slots of the array set and also index ARRAY_NAMES, so both lists must keep
// the same order.
enum VertexSlot { LOCATIONS, NORMALS, ESTIMATED_NORMALS, TEXCOORDS, COLOURS, N_SLOTS };

// These strings serve as signal argument and signal detail, and the default handler compares
// against them; renaming one breaks handlers connected to its detail.
constexpr const char* ARRAY_NAMES[N_SLOTS] = {"locations", "normals", "estimated_normals",
                                              "texcoords", "colours"};

guint data_changed_signal;
guint n_vertices_changed_signal;

}  // namespace

struct TovelVShape::Private {
    tovel::OwnedArrays arrays{tovel_arrays_new(N_SLOTS)};
    // Counts the begins that still await their end, so that a stray end can be refused before it
    // touches GL's attribute stack.
    int open_begins = 0;
};

namespace {

template <typename Item>
bool has_array(TovelVShape* vshape, Item* TovelVShape::*array) {
    TOVEL_RETURN_VAL_IF_FAIL(TOVEL_IS_VSHAPE(vshape), false);
    return vshape->*array != nullptr;
}

void remove_array(TovelVShape* vshape, VertexSlot slot) {
    TOVEL_RETURN_IF_FAIL(TOVEL_IS_VSHAPE(vshape));
    tovel_arrays_remove(vshape->priv->arrays.get(), slot);
}

/// Runs one of the set's fillers, and announces the array unless it was only removed.
template <typename Filler, typename Source, typename... Arguments>
gboolean fill_array(TovelVShape* vshape, VertexSlot slot, Filler filler, const Source* source,
                    Arguments... arguments) {
    TOVEL_RETURN_VAL_IF_FAIL(TOVEL_IS_VSHAPE(vshape), FALSE);
    // The extra arguments follow the source in the filler's own order, such as `normalise` and
    // then `error` for texture coordinates. The filler works on the array set, which updates the
    // public field, so handlers of the signal below already see the new array.
    const gboolean done = filler(vshape->priv->arrays.get(), slot, source, arguments...);
    return source == nullptr ? done : announce_if(done, vshape, ARRAY_NAMES[slot]);
}

void tovel_vshape_real_data_changed(TovelVShape* vshape, const char* array_name) {
    // A null name becomes an empty one, which matches no array, so such a call merely reports the
    // shape as changed. The same happens for normals, texture coordinates and the arrays of
    // subclasses.
    const std::string_view name = array_name != nullptr ? array_name : "";
    if (name == ARRAY_NAMES[LOCATIONS]) {
        // Rewrites the locations relative to their centre: x values 2 and 6 become -2 and 2, with
        // the origin at 4. Announcing "locations" again without refilling them would find the
        // centre at 0 and move the shape there, so announce them just once per fill.
        tovel::place(&vshape->parent, tovel::recentre({vshape->locations, vshape->n_vertices}));
    } else if (name == ARRAY_NAMES[COLOURS]) {
        vshape->has_alpha = tovel::any_translucent(vshape->colours, vshape->n_vertices);
    }
    // Comes last, so that handlers of "changed" find the box, origin and `has_alpha` up to date.
    tovel_shape_changed(&vshape->parent);
}

bool is_there_if_wanted(gboolean wanted, const void* array, const char* name) {
    if (!wanted || array != nullptr) return true;
    g_critical("vshape object has no %s array", name);
    return false;
}

}  // namespace

G_DEFINE_TYPE(TovelVShape, tovel_vshape, tovel_shape_get_type())

static void tovel_vshape_init(TovelVShape* vshape) {
    vshape->priv = new TovelVShape::Private;
    TovelArrays* arrays = vshape->priv->arrays.get();
    // The set is given the addresses of the public fields and changes them through these.
    // Locations are required: setting the vertex count creates them, while the other arrays stay
    // null until filled.
    tovel_arrays_add(arrays, LOCATIONS, &vshape->locations, TOVEL_ARRAYS_REQUIRED);
    tovel_arrays_add(arrays, NORMALS, &vshape->normals);
    tovel_arrays_add(arrays, ESTIMATED_NORMALS, &vshape->estimated_normals);
    tovel_arrays_add(arrays, TEXCOORDS, &vshape->texcoords);
    tovel_arrays_add(arrays, COLOURS, &vshape->colours);
}

static void tovel_vshape_class_init(TovelVShapeClass* klass) {
    G_OBJECT_CLASS(klass)->finalize = tovel::finalize_private<TovelVShape>;
    klass->data_changed = tovel_vshape_real_data_changed;

    tovel::install_properties<TovelVShape>(
        klass,
        {tovel::property<tovel_vshape_get_n_vertices, tovel_vshape_set_n_vertices>(
            "n-vertices", "N-Vertices", "Number of vertices in the shape", 0, G_MAXUINT, 0)});

    // Being run-last, the default handler follows handlers connected in the ordinary way; those
    // see new locations before they are recentred, and handlers connected with the "after" flag
    // see them afterwards. The detail lets a handler listen for a single array, as in
    // "data-changed::colours".
    data_changed_signal =
        g_signal_new("data-changed", G_TYPE_FROM_CLASS(klass),
                     GSignalFlags(G_SIGNAL_RUN_LAST | G_SIGNAL_DETAILED),
                     G_STRUCT_OFFSET(TovelVShapeClass, data_changed), nullptr, nullptr,
                     g_cclosure_marshal_VOID__STRING, G_TYPE_NONE, 1, G_TYPE_STRING);
    n_vertices_changed_signal =
        g_signal_new("n-vertices-changed", G_TYPE_FROM_CLASS(klass), G_SIGNAL_RUN_LAST,
                     G_STRUCT_OFFSET(TovelVShapeClass, n_vertices_changed), nullptr, nullptr,
                     g_cclosure_marshal_VOID__VOID, G_TYPE_NONE, 0);
}

gboolean tovel_vshape_set_n_vertices(TovelVShape* vshape, guint n_vertices) {
    TOVEL_RETURN_VAL_IF_FAIL(TOVEL_IS_VSHAPE(vshape), FALSE);
    // Resizing comes first because it can fail; the count, the box and the signals are then still
    // untouched.
    if (!tovel_arrays_set_length(vshape->priv->arrays.get(), n_vertices)) return FALSE;
    vshape->n_vertices = n_vertices;
    // A shape that had a box loses it with its last vertex. Other counts leave the box as it was
    // until locations are filled again.
    if (n_vertices == 0) tovel_shape_set_has_bbox(&vshape->parent, FALSE);
    tovel_vshape_n_vertices_changed(vshape);
    g_object_notify(G_OBJECT(vshape), "n-vertices");
    return TRUE;
}

guint tovel_vshape_get_n_vertices(TovelVShape* vshape) {
    TOVEL_RETURN_VAL_IF_FAIL(TOVEL_IS_VSHAPE(vshape), 0);
    return vshape->n_vertices;
}

gboolean tovel_vshape_has_locations(TovelVShape* vshape) {
    return has_array(vshape, &TovelVShape::locations);
}

gboolean tovel_vshape_has_normals(TovelVShape* vshape) {
    return has_array(vshape, &TovelVShape::normals);
}

gboolean tovel_vshape_has_estimated_normals(TovelVShape* vshape) {
    return has_array(vshape, &TovelVShape::estimated_normals);
}

gboolean tovel_vshape_has_texcoords(TovelVShape* vshape) {
    return has_array(vshape, &TovelVShape::texcoords);
}

gboolean tovel_vshape_has_colours(TovelVShape* vshape) {
    return has_array(vshape, &TovelVShape::colours);
}

void tovel_vshape_remove_normals(TovelVShape* vshape) { remove_array(vshape, NORMALS); }

void tovel_vshape_remove_estimated_normals(TovelVShape* vshape) {
    remove_array(vshape, ESTIMATED_NORMALS);
}

void tovel_vshape_remove_texcoords(TovelVShape* vshape) { remove_array(vshape, TEXCOORDS); }

void tovel_vshape_remove_colours(TovelVShape* vshape) { remove_array(vshape, COLOURS); }

gboolean tovel_vshape_set_locations(TovelVShape* vshape, const TovelNumpyArray* locations,
                                    GError** error) {
    TOVEL_RETURN_VAL_IF_FAIL(TOVEL_IS_VSHAPE(vshape), FALSE);
    // Handled before the common helper, which takes a null source as a request to remove the
    // array. This failure is reported through `error`.
    if (locations == nullptr) {
        g_set_error_literal(error, tovel_numpy_error_quark(), TOVEL_NUMPY_ERROR_NULL,
                            "vertex locations array may not be omitted");
        return FALSE;
    }
    return fill_array(vshape, LOCATIONS, tovel_arrays_set_locations, locations, error);
}

gboolean tovel_vshape_set_normals(TovelVShape* vshape, const TovelNumpyArray* normals,
                                  GError** error) {
    return fill_array(vshape, NORMALS, tovel_arrays_set_normals, normals, error);
}

gboolean tovel_vshape_set_estimated_normals(TovelVShape* vshape,
                                            const TovelNumpyArray* estimated_normals,
                                            GError** error) {
    return fill_array(vshape, ESTIMATED_NORMALS, tovel_arrays_set_normals, estimated_normals,
                      error);
}

gboolean tovel_vshape_set_texcoords(TovelVShape* vshape, const TovelNumpyArray* texcoords,
                                    gboolean normalise, GError** error) {
    return fill_array(vshape, TEXCOORDS, tovel_arrays_set_texcoords, texcoords, normalise, error);
}

gboolean tovel_vshape_set_colours(TovelVShape* vshape, const TovelNumpyArray* colours,
                                  GError** error) {
    return fill_array(vshape, COLOURS, tovel_arrays_set_colours, colours, error);
}

gboolean tovel_vshape_set_locations_from_floats(TovelVShape* vshape, const float* data) {
    // The float block carries no length of its own, so it must cover the current vertex count: 4
    // vertices take 12 floats.
    return fill_array(vshape, LOCATIONS, tovel_arrays_set_locations_from_floats, data);
}

gboolean tovel_vshape_set_normals_from_floats(TovelVShape* vshape, const float* data) {
    return fill_array(vshape, NORMALS, tovel_arrays_set_normals_from_floats, data);
}

gboolean tovel_vshape_set_estimated_normals_from_floats(TovelVShape* vshape, const float* data) {
    return fill_array(vshape, ESTIMATED_NORMALS, tovel_arrays_set_normals_from_floats, data);
}

void tovel_vshape_data_changed(TovelVShape* vshape, const char* array_name) {
    TOVEL_RETURN_IF_FAIL(TOVEL_IS_VSHAPE(vshape));
    // The array name doubles as the detail. A null name gives quark 0, which means no detail, so
    // just handlers connected without one run.
    g_signal_emit(vshape, data_changed_signal, g_quark_from_string(array_name), array_name);
}

void tovel_vshape_n_vertices_changed(TovelVShape* vshape) {
    TOVEL_RETURN_IF_FAIL(TOVEL_IS_VSHAPE(vshape));
    g_signal_emit(vshape, n_vertices_changed_signal, 0);
}

gboolean tovel_vshape_begin(TovelVShape* vshape, gboolean load_vertices, gboolean load_normals,
                            gboolean load_texcoords, gboolean load_colours,
                            const TovelDrawParams* params) {
    TOVEL_RETURN_VAL_IF_FAIL(TOVEL_IS_VSHAPE(vshape), FALSE);
    TOVEL_RETURN_VAL_IF_FAIL(params != nullptr, FALSE);
    // The choice is made for the whole array: estimated normals are used when `normals` is null,
    // never to fill gaps in it.
    const tovel::PackedNormal* normals =
        vshape->normals != nullptr ? vshape->normals : vshape->estimated_normals;
    // These checks precede the first GL call, so a refusal leaves nothing to undo. Evaluation
    // stops at the first missing array, which is thus the one named in the log.
    if (!is_there_if_wanted(load_vertices, vshape->locations, "locations") ||
        !is_there_if_wanted(load_normals, normals, "normals or estimated normals") ||
        !is_there_if_wanted(load_texcoords, vshape->texcoords, "texcoords") ||
        !is_there_if_wanted(load_colours, vshape->colours, "colours")) {
        return FALSE;
    }

    glPushClientAttrib(GL_CLIENT_VERTEX_ARRAY_BIT);
    tovel::gl_enable_only_arrays({});
    // Pointers are set even for arrays that were not asked for and may be null; GL does not read
    // an array while it is disabled. A stride of 0 means tightly packed items: 12 bytes per
    // location, one float per texture coordinate and 4 bytes per colour.
    glVertexPointer(3, GL_FLOAT, 0, vshape->locations);
    glNormalPointer(GL_SHORT, 0, normals);
    glTexCoordPointer(1, GL_FLOAT, 0, vshape->texcoords);
    glColorPointer(4, GL_UNSIGNED_BYTE, 0, vshape->colours);
    tovel::gl_set_array_enabled(GL_VERTEX_ARRAY, load_vertices);
    tovel::gl_set_array_enabled(GL_NORMAL_ARRAY, load_normals);
    tovel::gl_set_array_enabled(GL_TEXTURE_COORD_ARRAY, load_texcoords);
    tovel::gl_set_array_enabled(GL_COLOR_ARRAY, load_colours);
    // Locking lets GL keep vertices it has already processed, so it has to follow the pointer and
    // enable calls, and covers indices 0 to n_vertices - 1.
    tovel_gl_lock_arrays(0, static_cast<int>(vshape->n_vertices), params);
    ++vshape->priv->open_begins;
    return TRUE;
}

void tovel_vshape_end(TovelVShape* vshape, const TovelDrawParams* params) {
    TOVEL_RETURN_IF_FAIL(TOVEL_IS_VSHAPE(vshape));
    TOVEL_RETURN_IF_FAIL(params != nullptr);
    TOVEL_RETURN_IF_FAIL(vshape->priv->open_begins > 0);  // or the pop would take another's push
    --vshape->priv->open_begins;
    // Undoes the begin in reverse: the lock is released while this shape's pointers are still set,
    // and the pop then brings back the caller's arrays.
    tovel_gl_unlock_arrays(params);
    glPopClientAttrib();
}
