/*
 * Implements the GObject that ties a drawable to the things shown in it and the settings for
 * showing them. Camera, style, selection and slicer are followed: a change in one calls
 * tovel_context_changed, which marks a redraw as pending and queues it on the drawable unless the
 * context is frozen. The outermost thaw queues what was held back. Without a drawable, before
 * construction or after destruction, a request only leaves its mark. Destruction drops the shapes
 * and the drawable, and disposal then lets go of the other members.
 */
#include "lib/scene/tovelcontext.h"

#include "lib/base/tovelmarshal.h"
#include "lib/base/tovelproperty.h"
#include "lib/gl/tovelglinfo.h"
#include "lib/scene/tovelbindings.h"
#include "lib/scene/tovelcamera.h"
#include "lib/scene/tovelcontextprivate.h"
#include "lib/scene/tovelcursor.h"
#include "lib/scene/toveldrawable.h"
#include "lib/scene/tovelhiddenoptions.h"
#include "lib/scene/tovelselection.h"
#include "lib/scene/tovelslicer.h"
#include "lib/scene/tovelstyle.h"

namespace {

// Set in class initialisation, before there is an instance that could emit it.
guint destroy_signal;

// Runs for the construct-only property, so a context keeps the drawable it was built with until it
// is destroyed.
void set_drawable(TovelContext* context, TovelDrawable* drawable) {
    TOVEL_RETURN_IF_FAIL(context->priv->drawable == nullptr);
    context->priv->drawable.reset(drawable);
}

/// Replaces a member whose changes show in the picture.
template <typename T>
void set_followed(TovelContext* context, const char* property, tovel::Followed<T>& member,
                  T* object) {
    // When follow returns false, the call ends with neither a notification nor a redraw.
    if (!member.follow(object, tovel_context_changed, context)) return;
    g_object_notify(G_OBJECT(context), property);
    tovel_context_changed(context);
}

// Replaces a member that is not part of the picture: unlike set_followed, this connects no changed
// handler and requests no redraw.
template <typename T>
void set_held(TovelContext* context, const char* property, tovel::Ref<T>& member, T* object) {
    tovel::update_property(context, property, member, tovel::Ref(object));
}

void queue_draw(TovelContext* context) {
    // A request held back by a freeze is not lost, because the callers set their pending flag
    // first and tovel_context_thaw looks at the flags.
    if (context->priv->freeze_count == 0 && context->priv->drawable) {
        tovel_drawable_queue_draw(context->priv->drawable);
    }
}

// Default handler of the destroy signal. Dropping the drawable is also what marks the context as
// destroyed, so a later tovel_context_event_destroy emits nothing.
void tovel_context_real_destroy(TovelContext* context) {
    tovel_context_remove_all_shapes(context);
    context->priv->drawable.reset();
}

void install_properties(TovelContextClass* klass) {
    using tovel::property;
    // Names are registered here mostly with underscores, while the setters notify with hyphens, as
    // in use_swap_buffers and use-swap-buffers. GObject treats the two spellings as one name. Some
    // settings list only their getter here and are changed through their C setter.
    tovel::install_properties<TovelContext>(
        klass,
        {
            property<tovel_context_get_drawable, set_drawable>(
                "drawable", "Drawable", "The drawable that the context belongs to and renders into")
                .construct_only(),
            property<tovel_context_get_camera, tovel_context_set_camera>(
                "camera", "Camera",
                "Defines and controls the viewing angle and related parameters"),
            property<tovel_context_get_style, tovel_context_set_style>(
                "style", "Style", "Global style settings for all shapes in the context"),
            property<tovel_context_get_selection>(
                "selection", "Selection",
                "Stores and controls the shapes and components that are selected"),
            property<tovel_context_get_slicer, tovel_context_set_slicer>(
                "slicer", "Slicer", "An optional plane that slices shapes in the context"),
            property<tovel_context_get_bindings, tovel_context_set_bindings>(
                "bindings", "Bindings", "Keyboard and mouse bindings"),
            property<tovel_context_get_glinfo>(
                "glinfo", "Glinfo",
                "Information about the OpenGL limits and settings of the context"),
            property<tovel_context_get_last_used>(
                "last_used", "Last used", "Value of the most recently used OpenGL matrices"),
            property<tovel_context_get_is_frozen>(
                "is_frozen", "Is frozen",
                "Whether the context is frozen and not redrawing when changed", false),
            property<tovel_context_get_is_moving>(
                "is_moving", "Is moving",
                "Whether the context currently being changed by the user and drawing should choose "
                "speed over quality",
                false),
            property<tovel_context_get_use_swap_buffers>(
                "use_swap_buffers", "Use swap-buffers",
                "Whether the system swap-buffers command is used to copy the back buffer to the "
                "front",
                true),
            property<tovel_context_get_redraw_on_expose>(
                "redraw_on_expose", "Redraw on expose",
                "Whether the whole context is redrawn when an expose event arrives, or just "
                "re-copied from the back buffer",
                false),
            property<tovel_context_get_handle_mouse_overs>(
                "handle_mouse_overs", "Handle mouse-overs",
                "Whether mouse movements over handles are tracked", false),
            property<tovel_context_get_handle_cursors>(
                "handle_cursors", "Handle cursors",
                "Whether the cursor is updated when the mouse moves over a handle (requires "
                "handle-mouse-overs)",
                true),
            property<tovel_context_get_default_cursor, tovel_context_set_default_cursor>(
                "default_cursor", "Default cursor", "Cursor used when not over a handle"),
            property<tovel_context_get_stereo_mode, tovel_context_set_stereo_mode>(
                "stereo_mode", "Stereo mode", "Display mode used for stereo display",
                TOVEL_STEREO_OFF),
            property<tovel_context_get_bbox>(
                "bbox", "Bounding box",
                "Combined bounding box of the visible shapes in the context"),
            property<tovel_context_get_full_bbox>(
                "full-bbox", "Full bounding box",
                "Combined bounding box of all the shapes in the context"),
        });
}

}  // namespace

G_DEFINE_TYPE(TovelContext, tovel_context, G_TYPE_OBJECT)

static void tovel_context_init(TovelContext* context) {
    using tovel::adopt;
    // Instance initialisation runs before construct properties are set, so there is no drawable
    // yet and a change reported during these steps cannot queue a draw. No slicer or default
    // cursor is created: both are optional, and their setters accept null, while those of camera,
    // style and bindings refuse it.
    auto* priv = context->priv = new TovelContext::Private;
    priv->camera.follow(adopt(tovel_camera_new()), tovel_context_changed, context);
    priv->style.follow(adopt(tovel_style_new()), tovel_context_changed, context);
    priv->selection.follow(adopt(tovel_selection_new(context)), tovel_context_changed, context);
    // The context gets a bindings object of its own with the default set as its parent, instead of
    // holding the default set directly.
    priv->bindings = adopt(tovel_bindings_new_with_parent(tovel_bindings_default()));
    // Comes last so that the options find the camera, style, selection and bindings in place.
    tovel_hidden_options_apply(context);
}

static void tovel_context_dispose(GObject* object) {
    TovelContext* context = TOVEL_CONTEXT(object);
    // Emits the destroy signal while all the members are still there for its handlers. It does
    // nothing if the context was destroyed earlier.
    tovel_context_event_destroy(context);
    // Needed although the destroy handler removes shapes too: without a drawable the signal is not
    // emitted, and shapes may have been added after an earlier destruction. It has to come before
    // the selection and the other members are reset.
    tovel_context_remove_all_shapes(context);

    // GObject may run dispose more than once, so members are reset here and the private structure
    // itself is left for finalization.
    auto* priv = context->priv;
    priv->mouse = {};
    priv->drag = {};
    priv->camera.reset();
    priv->style.reset();
    priv->selection.reset();
    priv->slicer.reset();
    priv->bindings.reset();
    priv->default_cursor.reset();
    // The GL information stays until finalization, as a frame that is being drawn relies on it.
    G_OBJECT_CLASS(tovel_context_parent_class)->dispose(object);
}

static void tovel_context_class_init(TovelContextClass* klass) {
    G_OBJECT_CLASS(klass)->dispose = tovel_context_dispose;
    G_OBJECT_CLASS(klass)->finalize = tovel::finalize_private<TovelContext>;
    klass->destroy = tovel_context_real_destroy;

    install_properties(klass);
    // With G_SIGNAL_RUN_CLEANUP the class handler runs after the connected ones, which can
    // therefore still use the shapes and the drawable. The offset ties the signal to the destroy
    // slot of the class, so a subclass that overrides the slot must chain up for the drawable to
    // be dropped.
    destroy_signal = tovel::new_signal(
        klass, "destroy", G_SIGNAL_RUN_CLEANUP | G_SIGNAL_NO_RECURSE | G_SIGNAL_NO_HOOKS,
        offsetof(TovelContextClass, destroy), g_cclosure_marshal_VOID__VOID, G_TYPE_NONE, {});
    tovel::install_input_signals(klass);
}

TovelContext* tovel_context_new(TovelDrawable* drawable) {
    return tovel::new_object<TovelContext>("drawable", drawable);
}

void tovel_context_event_destroy(TovelContext* context) {
    TOVEL_RETURN_IF_FAIL(TOVEL_IS_CONTEXT(context));
    // The drawable serves as the flag for a living context, which keeps the signal from being
    // emitted again once the default handler has run.
    if (context->priv->drawable) g_signal_emit(context, destroy_signal, 0);
}

// Members

TovelDrawable* tovel_context_get_drawable(TovelContext* context) {
    TOVEL_RETURN_VAL_IF_FAIL(TOVEL_IS_CONTEXT(context), nullptr);
    // Null once the context has been destroyed, so callers have to check it.
    return context->priv->drawable;
}

TovelCamera* tovel_context_get_camera(TovelContext* context) {
    TOVEL_RETURN_VAL_IF_FAIL(TOVEL_IS_CONTEXT(context), nullptr);
    return context->priv->camera;
}

void tovel_context_set_camera(TovelContext* context, TovelCamera* camera) {
    TOVEL_RETURN_IF_FAIL(TOVEL_IS_CONTEXT(context));
    TOVEL_RETURN_IF_FAIL(TOVEL_IS_CAMERA(camera));
    set_followed(context, "camera", context->priv->camera, camera);
}

TovelStyle* tovel_context_get_style(TovelContext* context) {
    TOVEL_RETURN_VAL_IF_FAIL(TOVEL_IS_CONTEXT(context), nullptr);
    return context->priv->style;
}

void tovel_context_set_style(TovelContext* context, TovelStyle* style) {
    TOVEL_RETURN_IF_FAIL(TOVEL_IS_CONTEXT(context));
    TOVEL_RETURN_IF_FAIL(TOVEL_IS_STYLE(style));
    set_followed(context, "style", context->priv->style, style);
}

TovelSelection* tovel_context_get_selection(TovelContext* context) {
    TOVEL_RETURN_VAL_IF_FAIL(TOVEL_IS_CONTEXT(context), nullptr);
    return context->priv->selection;
}

TovelBindings* tovel_context_get_bindings(TovelContext* context) {
    TOVEL_RETURN_VAL_IF_FAIL(TOVEL_IS_CONTEXT(context), nullptr);
    return context->priv->bindings;
}

void tovel_context_set_bindings(TovelContext* context, TovelBindings* bindings) {
    TOVEL_RETURN_IF_FAIL(TOVEL_IS_CONTEXT(context));
    TOVEL_RETURN_IF_FAIL(TOVEL_IS_BINDINGS(bindings));
    // Bindings affect input and not the picture, hence set_held and no redraw.
    set_held(context, "bindings", context->priv->bindings, bindings);
}

TovelSlicer* tovel_context_get_slicer(TovelContext* context) {
    TOVEL_RETURN_VAL_IF_FAIL(TOVEL_IS_CONTEXT(context), nullptr);
    return context->priv->slicer;
}

void tovel_context_set_slicer(TovelContext* context, TovelSlicer* slicer) {
    TOVEL_RETURN_IF_FAIL(TOVEL_IS_CONTEXT(context));
    // Null is valid and takes the slicer away, which also redraws the picture.
    TOVEL_RETURN_IF_FAIL(slicer == nullptr || TOVEL_IS_SLICER(slicer));
    set_followed(context, "slicer", context->priv->slicer, slicer);
}

TovelCursor* tovel_context_get_default_cursor(TovelContext* context) {
    TOVEL_RETURN_VAL_IF_FAIL(TOVEL_IS_CONTEXT(context), nullptr);
    return context->priv->default_cursor;
}

void tovel_context_set_default_cursor(TovelContext* context, TovelCursor* cursor) {
    TOVEL_RETURN_IF_FAIL(TOVEL_IS_CONTEXT(context));
    TOVEL_RETURN_IF_FAIL(cursor == nullptr || TOVEL_IS_CURSOR(cursor));
    set_held(context, "default-cursor", context->priv->default_cursor, cursor);
}

TovelGlinfo* tovel_context_get_glinfo(TovelContext* context) {
    TOVEL_RETURN_VAL_IF_FAIL(TOVEL_IS_CONTEXT(context), nullptr);
    // The information is obtained on demand: if there is none yet, GL is begun and ended once with
    // nothing drawn between. The end call is made only after a successful begin. If GL cannot
    // begin, the result is still null. Reading the glinfo property takes this path too.
    if (!context->priv->glinfo && tovel_context_gl_begin(context)) tovel_context_gl_end(context);
    return context->priv->glinfo;
}

const PangoFontDescription* tovel_context_get_font(TovelContext* context) {
    // The getter also validates the context, so a bad context and a missing drawable both end in
    // null.
    TovelDrawable* drawable = tovel_context_get_drawable(context);
    return drawable ? tovel_drawable_get_font(drawable) : nullptr;
}

gpointer tovel_context_get_win32_hglrc(TovelContext* context) {
    TovelDrawable* drawable = tovel_context_get_drawable(context);
    return drawable ? tovel_drawable_get_win32_hglrc(drawable) : nullptr;
}

void tovel_context_get_size(TovelContext* context, int* width, int* height) {
    if (TovelDrawable* drawable = tovel_context_get_drawable(context)) {
        tovel_drawable_get_size(drawable, width, height);
    } else {
        // A context without a drawable, such as a destroyed one, reports a size of 0 by 0.
        tovel::set_optional(width, 0);
        tovel::set_optional(height, 0);
    }
}

// Makes dest show the same things as context. Camera, style, slicer, bindings, cursor and shapes
// are shared and not cloned, so moving the camera afterwards affects both contexts. The drawable
// is left out, and each context keeps its own selection object. Shapes that dest already had stay
// in it.
void tovel_context_copy_to(TovelContext* context, TovelContext* dest) {
    TOVEL_RETURN_IF_FAIL(TOVEL_IS_CONTEXT(context));
    TOVEL_RETURN_IF_FAIL(TOVEL_IS_CONTEXT(dest));
    TOVEL_RETURN_IF_FAIL(context != dest);
    const auto* priv = context->priv;
    // Holds back the redraws of dest, which nearly every step below would otherwise request, until
    // the function returns.
    const tovel::ContextFreeze freeze(dest);

    tovel_context_set_camera(dest, priv->camera);
    tovel_context_set_style(dest, priv->style);
    // May pass null, which removes a slicer that dest had; the default cursor below works the same
    // way.
    tovel_context_set_slicer(dest, priv->slicer);
    tovel_context_set_bindings(dest, priv->bindings);
    tovel_context_set_use_swap_buffers(dest, priv->use_swap_buffers);
    tovel_context_set_redraw_on_expose(dest, priv->redraw_on_expose);
    tovel_context_set_handle_mouse_overs(dest, priv->handle_mouse_overs);
    tovel_context_set_handle_cursors(dest, priv->handle_cursors);
    tovel_context_set_default_cursor(dest, priv->default_cursor);
    tovel_context_set_stereo_mode(dest, priv->stereo_mode);

    // Takes hidden shapes as well, and keeps the order in which they are listed.
    for (TovelShape* shape :
         list_shapes(context, tovel::ShapeOrder::AS_LISTED, tovel::ShapeFilter::ALL)) {
        tovel_context_add_shape(dest, shape);
    }
    // Captures nothing, so that it converts to the plain callback that the selection expects; the
    // target selection travels through the user data pointer.
    const auto select = [](TovelShape* shape, guint part, gpointer selection) {
        tovel_selection_select(TOVEL_SELECTION(selection), shape, part);
    };
    // Runs after the shapes have been added, so that dest selects parts of shapes it already
    // contains. The temporary reference lasts until the call returns and keeps the selection of
    // dest alive during the callbacks.
    tovel_selection_foreach(priv->selection, select, tovel::Ref(dest->priv->selection.get()));
}

// Settings

gboolean tovel_context_get_use_swap_buffers(TovelContext* context) {
    TOVEL_RETURN_VAL_IF_FAIL(TOVEL_IS_CONTEXT(context), TRUE);
    return context->priv->use_swap_buffers;
}

void tovel_context_set_use_swap_buffers(TovelContext* context, gboolean use_swap_buffers) {
    TOVEL_RETURN_IF_FAIL(TOVEL_IS_CONTEXT(context));
    // A gboolean is an int, so the comparison folds every nonzero value into true: 2 is stored
    // just like 1.
    tovel::update_property(context, "use-swap-buffers", context->priv->use_swap_buffers,
                           use_swap_buffers != FALSE);
}

gboolean tovel_context_get_redraw_on_expose(TovelContext* context) {
    TOVEL_RETURN_VAL_IF_FAIL(TOVEL_IS_CONTEXT(context), TRUE);
    return context->priv->redraw_on_expose;
}

void tovel_context_set_redraw_on_expose(TovelContext* context, gboolean redraw_on_expose) {
    TOVEL_RETURN_IF_FAIL(TOVEL_IS_CONTEXT(context));
    tovel::update_property(context, "redraw-on-expose", context->priv->redraw_on_expose,
                           redraw_on_expose != FALSE);
}

gboolean tovel_context_get_handle_mouse_overs(TovelContext* context) {
    TOVEL_RETURN_VAL_IF_FAIL(TOVEL_IS_CONTEXT(context), FALSE);
    return context->priv->handle_mouse_overs;
}

void tovel_context_set_handle_mouse_overs(TovelContext* context, gboolean handle_mouse_overs) {
    TOVEL_RETURN_IF_FAIL(TOVEL_IS_CONTEXT(context));
    tovel::update_property(context, "handle-mouse-overs", context->priv->handle_mouse_overs,
                           handle_mouse_overs != FALSE);
}

gboolean tovel_context_get_handle_cursors(TovelContext* context) {
    TOVEL_RETURN_VAL_IF_FAIL(TOVEL_IS_CONTEXT(context), FALSE);
    return context->priv->handle_cursors;
}

void tovel_context_set_handle_cursors(TovelContext* context, gboolean handle_cursors) {
    TOVEL_RETURN_IF_FAIL(TOVEL_IS_CONTEXT(context));
    tovel::update_property(context, "handle-cursors", context->priv->handle_cursors,
                           handle_cursors != FALSE);
}

TovelStereoMode tovel_context_get_stereo_mode(TovelContext* context) {
    TOVEL_RETURN_VAL_IF_FAIL(TOVEL_IS_CONTEXT(context), TOVEL_STEREO_OFF);
    return context->priv->stereo_mode;
}

void tovel_context_set_stereo_mode(TovelContext* context, TovelStereoMode stereo_mode) {
    TOVEL_RETURN_IF_FAIL(TOVEL_IS_CONTEXT(context));
    tovel::update_property(context, "stereo-mode", context->priv->stereo_mode, stereo_mode);
}

// Redrawing

void tovel_context_changed(TovelContext* context) {
    TOVEL_RETURN_IF_FAIL(TOVEL_IS_CONTEXT(context));
    // Set before queue_draw and even when that does nothing, so a change made during a freeze is
    // remembered for the thaw.
    context->priv->redraw_pending = true;
    queue_draw(context);
}

void tovel_context_changed_front(TovelContext* context) {
    TOVEL_RETURN_IF_FAIL(TOVEL_IS_CONTEXT(context));
    // Kept apart from redraw_pending, so a change to the front alone can be told from one that
    // needs the full picture.
    context->priv->front_redraw_pending = true;
    queue_draw(context);
}

void tovel_context_freeze(TovelContext* context) {
    TOVEL_RETURN_IF_FAIL(TOVEL_IS_CONTEXT(context));
    // Freezes nest: each one needs its own thaw before drawing requests go through again.
    ++context->priv->freeze_count;
}

void tovel_context_thaw(TovelContext* context, gboolean discard) {
    TOVEL_RETURN_IF_FAIL(TOVEL_IS_CONTEXT(context));
    auto* priv = context->priv;
    // With a count of 2, this thaw lowers it to 1 and returns, ignoring discard. With a count of
    // 1, it reaches 0 and goes on. At 0 the first test fails, so an extra thaw cannot make the
    // count negative, but the steps below still run.
    if (priv->freeze_count > 0 && --priv->freeze_count > 0) return;
    // Only the outermost thaw gets here, so its discard decides for all the nested ones. It drops
    // both kinds of request, including those that were pending before the freeze began.
    if (discard) priv->redraw_pending = priv->front_redraw_pending = false;
    if (priv->redraw_pending || priv->front_redraw_pending) queue_draw(context);
}

gboolean tovel_context_get_is_frozen(TovelContext* context) {
    TOVEL_RETURN_VAL_IF_FAIL(TOVEL_IS_CONTEXT(context), FALSE);
    return context->priv->freeze_count > 0;
}

gboolean tovel_context_get_is_moving(TovelContext* context) {
    TOVEL_RETURN_VAL_IF_FAIL(TOVEL_IS_CONTEXT(context), FALSE);
    const auto* priv = context->priv;
    // The slicer is optional, so it is tested before it is asked. As tovel_context_copy_to shares
    // the camera, one moving camera makes every context that holds it report true.
    return tovel_camera_get_is_moving(priv->camera) ||
           (priv->slicer && tovel_slicer_get_is_moving(priv->slicer));
}
