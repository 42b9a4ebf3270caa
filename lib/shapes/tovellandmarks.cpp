/*
 * Keeps a list of points in single precision, relative to the shape's origin, and draws them as
 * markers through one handle renderer. The public append and setitem functions come down to append
 * and replace, and indices from callers are resolved by find_landmark. The three drawing passes
 * share draw_markers and differ in the marker's shape, the GL state and the function that picks a
 * colour for an index. That index is the place in the list, which is also the item number looked
 * up in the selection, so deleting a landmark renumbers those after it.
 */
#include "lib/shapes/tovellandmarks.h"

#include <optional>
#include <vector>

#include "lib/renderers/drawing.h"
#include "lib/renderers/tovelhandlerenderer.h"
#include "lib/scene/tovelcontext.h"
#include "lib/scene/tovelselection.h"
#include "lib/scene/tovelstyledraw.h"
#include "lib/shapes/shapeproperty.h"

namespace {

constexpr double DEFAULT_SIZE = 9;

struct Landmark {
    tovel::Vector3f point;            ///< relative to the shape's origin
    std::optional<TovelRgba> colour;  ///< none follows the default colour
};

}  // namespace

// The renderer is shared by the drawing passes, so its shape and size hold only for the pass that
// set them. The adopted reference is the one that came with its creation.
struct TovelLandmarks::Private {
    std::vector<Landmark> landmarks;
    double size = DEFAULT_SIZE;
    TovelRgba default_colour = tovel::OPAQUE_WHITE;
    TovelRgba selected_colour = {1, 0, 0, 0.5};
    tovel::Ref<TovelHandleRenderer> renderer = tovel::adopt(tovel_handle_renderer_new());

    // Looks the default up at the time of use, so a new default colour recolours the landmarks
    // without their own at once. Both draw and tovel_landmarks_getitem go through here, and so
    // agree.
    TovelRgba colour_of(const Landmark& landmark) const {
        return landmark.colour.value_or(default_colour);
    }
};

G_DEFINE_TYPE(TovelLandmarks, tovel_landmarks, tovel_shape_get_type())

namespace {

/// Null, after a critical, if the index is out of range.
Landmark* find_landmark(TovelLandmarks* landmarks, int index) {
    // The count is signed so that -count works. With 3 landmarks the indices -3 to 2 pass, -1
    // meaning 2 and -3 meaning 0; with an empty list no index does.
    const int count = tovel_landmarks_count(landmarks);
    if (index < -count || index >= count) {
        g_critical("landmark index out of range (%d)", index);
        return nullptr;
    }
    // Points into the vector, so it must not be kept across an append, a clear or a deletion.
    return &landmarks->priv->landmarks[index < 0 ? index + count : index];
}

tovel::Vector3f stored_form(TovelLandmarks* landmarks, const TovelVector& point) {
    return tovel::vector_cast<float>(point - landmarks->parent.origin);
}

void append(TovelLandmarks* landmarks, const TovelVector* point, std::optional<TovelRgba> colour) {
    TOVEL_RETURN_IF_FAIL(TOVEL_IS_LANDMARKS(landmarks));
    TOVEL_RETURN_IF_FAIL(point != nullptr);
    // An origin that is not finite would take all later landmarks with it.
    if (landmarks->priv->landmarks.empty() && is_finite(*point)) {
        tovel_shape_set_origin(&landmarks->parent, point);
    }
    // The origin has to be settled before this, as stored_form subtracts it. A finite first point
    // is thus stored as (0, 0, 0), and later ones as offsets from it.
    landmarks->priv->landmarks.push_back({stored_form(landmarks, *point), colour});
    tovel_shape_changed(&landmarks->parent);
}

// Changes just the parts that are given: without a colour the landmark keeps the one it has, be it
// its own or the default. The origin stays put even if landmark 0 is moved, since the other points
// are stored relative to it.
void replace(TovelLandmarks* landmarks, int index, const TovelVector* point,
             std::optional<TovelRgba> colour) {
    TOVEL_RETURN_IF_FAIL(TOVEL_IS_LANDMARKS(landmarks));
    Landmark* landmark = find_landmark(landmarks, index);
    if (landmark == nullptr) return;
    if (point != nullptr) landmark->point = stored_form(landmarks, *point);
    if (colour) landmark->colour = colour;
    tovel_shape_changed(&landmarks->parent);
}

/// Draws a marker for each landmark to which `colour_at(index)` gives a colour.
template <typename ColourAt>
void draw_markers(const TovelLandmarks::Private& self, TovelHandleShape marker,
                  const TovelDrawParams* params, ColourAt colour_at) {
    tovel_handle_renderer_set_shape(self.renderer, marker);
    // Limits the size for drawing alone; the "size" property keeps the larger value.
    tovel_handle_renderer_set_size(self.renderer, std::min(self.size, TOVEL_HANDLE_MAX_SIZE));
    tovel_handle_renderer_begin(self.renderer, params);
    for (guint i = 0; i < self.landmarks.size(); ++i) {
        // An empty colour skips the landmark but not its index, so i still matches the item number
        // in the selection.
        if (const std::optional<TovelRgba> colour = colour_at(i)) {
            tovel_handle_renderer_vertexf_colour(self.renderer, self.landmarks[i].point.data(),
                                                 *colour);
        }
    }
    tovel_handle_renderer_end(self.renderer);
}

/// Sets the GL state of the shape's style, and returns the marker that its quality calls for.
TovelHandleShape apply_style(TovelShape* shape, const TovelDrawParams* params) {
    TovelStyle* style = tovel_shape_get_style(shape);
    tovel_style_draw_general(style, params);
    return tovel_style_get_current_quality(style, params) < TOVEL_QUALITY_NORMAL
               ? TOVEL_HANDLE_SHAPE_SQUARE
               : TOVEL_HANDLE_SHAPE_SPHERE;
}

void draw(TovelShape* shape, const TovelDrawParams* params) {
    const TovelLandmarks::Private& self = *TOVEL_LANDMARKS(shape)->priv;
    draw_markers(self, apply_style(shape, params), params,
                 [&](guint i) { return self.colour_of(self.landmarks[i]); });
}

void draw_front(TovelShape* shape, const TovelDrawParams* params) {
    const TovelLandmarks::Private& self = *TOVEL_LANDMARKS(shape)->priv;
    const TovelHandleShape marker = apply_style(shape, params);
    // A tinted marker has the same shape and place as the one that draw made, hence the same
    // depth. GL_LESS would reject it there; GL_LEQUAL lets it be blended on top.
    glDepthFunc(GL_LEQUAL);
    tovel::enable_alpha_blending();
    draw_markers(self, marker, params, [&](guint i) {
        const bool is_selected = tovel_selection_is_selected(params->selection, shape, i);
        return is_selected ? std::optional(self.selected_colour) : std::nullopt;
    });
}

// Uses spheres at whatever quality, and leaves the style out. The colour is a mere placeholder
// that makes draw_markers include the landmark.
void draw_for_select(TovelShape* shape, const TovelDrawParams* params) {
    draw_markers(*TOVEL_LANDMARKS(shape)->priv, TOVEL_HANDLE_SHAPE_SPHERE, params,
                 [](guint) { return tovel::OPAQUE_WHITE; });
}

}  // namespace

static void tovel_landmarks_init(TovelLandmarks* landmarks) {
    landmarks->priv = new TovelLandmarks::Private;
}

static void tovel_landmarks_class_init(TovelLandmarksClass* klass) {
    TovelShapeClass& slots = klass->parent_class;
    slots.draw = draw;
    slots.draw_front = draw_front;
    slots.draw_for_select = draw_for_select;
    // Selecting changes nothing but the tint, which draw_front paints, so just the front is
    // reported as changed.
    slots.selected = [](TovelShape*, guint, TovelContext* context, gboolean) {
        tovel_context_changed_front(context);
    };

    using tovel::property;
    G_OBJECT_CLASS(klass)->finalize = tovel::finalize_private<TovelLandmarks>;
    tovel::install_properties<TovelLandmarks>(
        klass,
        {
            property<tovel_landmarks_get_size, tovel_landmarks_set_size>(
                "size", "Size", "Size, in pixels, of the lardmark markers", 0, G_MAXDOUBLE,
                DEFAULT_SIZE),
            property<tovel_landmarks_get_default_colour, tovel_landmarks_set_default_colour>(
                "default_colour", "Default Colour",
                "Colour used for marks that don't have their own colour"),
            property<tovel_landmarks_get_selected_colour, tovel_landmarks_set_selected_colour>(
                "selected_colour", "Selected Colour",
                "Colour that is blended onto selected markers"),
        });
}

void tovel_landmarks_set_size(TovelLandmarks* landmarks, double size) {
    TOVEL_RETURN_IF_FAIL(TOVEL_IS_LANDMARKS(landmarks));
    // Turns away NaN as well as zero and negative sizes, since a comparison with NaN is false.
    TOVEL_RETURN_IF_FAIL(size > 0);
    tovel::update_shape(landmarks, "size", landmarks->priv->size, size);
}

double tovel_landmarks_get_size(TovelLandmarks* landmarks) {
    return TOVEL_IS_LANDMARKS(landmarks) ? landmarks->priv->size : DEFAULT_SIZE;
}

void tovel_landmarks_set_default_colour(TovelLandmarks* landmarks, TovelRgba colour) {
    TOVEL_RETURN_IF_FAIL(TOVEL_IS_LANDMARKS(landmarks));
    tovel::update_shape(landmarks, "default_colour", landmarks->priv->default_colour, colour);
}

TovelRgba tovel_landmarks_get_default_colour(TovelLandmarks* landmarks) {
    return TOVEL_IS_LANDMARKS(landmarks) ? landmarks->priv->default_colour : tovel::OPAQUE_BLACK;
}

void tovel_landmarks_set_selected_colour(TovelLandmarks* landmarks, TovelRgba colour) {
    TOVEL_RETURN_IF_FAIL(TOVEL_IS_LANDMARKS(landmarks));
    tovel::update_shape(landmarks, "selected_colour", landmarks->priv->selected_colour, colour);
}

TovelRgba tovel_landmarks_get_selected_colour(TovelLandmarks* landmarks) {
    return TOVEL_IS_LANDMARKS(landmarks) ? landmarks->priv->selected_colour : tovel::OPAQUE_BLACK;
}

// Gives 0 for an object of another type, without a critical.
int tovel_landmarks_count(TovelLandmarks* landmarks) {
    return TOVEL_IS_LANDMARKS(landmarks) ? static_cast<int>(landmarks->priv->landmarks.size()) : 0;
}

void tovel_landmarks_append(TovelLandmarks* landmarks, const TovelVector* point) {
    append(landmarks, point, std::nullopt);
}

void tovel_landmarks_append_colour(TovelLandmarks* landmarks, const TovelVector* point,
                                   TovelRgba colour) {
    append(landmarks, point, colour);
}

void tovel_landmarks_clear(TovelLandmarks* landmarks) {
    if (!TOVEL_IS_LANDMARKS(landmarks)) return;
    // Assigning a new vector lets go of the old storage, which clear() would keep. The origin
    // stays as it is until the next append finds the list empty and may move it.
    landmarks->priv->landmarks = std::vector<Landmark>();
    tovel_shape_changed(&landmarks->parent);
}

void tovel_landmarks_delitem(TovelLandmarks* landmarks, int index) {
    TOVEL_RETURN_IF_FAIL(TOVEL_IS_LANDMARKS(landmarks));
    const Landmark* landmark = find_landmark(landmarks, index);
    if (landmark == nullptr) return;
    std::vector<Landmark>& list = landmarks->priv->landmarks;
    // The distance from the start of the data is the resolved index: of 5 landmarks, -2 was found
    // at 3, and 3 is erased. The landmark at 4 then moves down to 3.
    list.erase(list.begin() + (landmark - list.data()));
    tovel_shape_changed(&landmarks->parent);
}

void tovel_landmarks_setitem(TovelLandmarks* landmarks, int index, const TovelVector* point) {
    replace(landmarks, index, point, std::nullopt);
}

void tovel_landmarks_setitem_colour(TovelLandmarks* landmarks, int index, const TovelVector* point,
                                    TovelRgba colour) {
    replace(landmarks, index, point, colour);
}

gboolean tovel_landmarks_getitem(TovelLandmarks* landmarks, int index, TovelVector* point,
                                 TovelRgba* colour) {
    TOVEL_RETURN_VAL_IF_FAIL(TOVEL_IS_LANDMARKS(landmarks), FALSE);
    const Landmark* landmark = find_landmark(landmarks, index);
    if (landmark == nullptr) return FALSE;
    // The origin is added back in double precision, but the rounding to float at storing remains,
    // so the point may differ slightly from the one that was set.
    tovel::set_optional(point,
                        landmarks->parent.origin + tovel::vector_cast<double>(landmark->point));
    // Reports the colour as drawn, so a landmark without its own yields the default and cannot be
    // told from one that was given that same colour.
    tovel::set_optional(colour, landmarks->priv->colour_of(*landmark));
    return TRUE;
}
