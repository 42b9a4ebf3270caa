/// The scene of one drawable: its shapes, and the camera, style, selection, slicer and bindings
/// with which they are drawn and handled. The context follows every change of these and asks its
/// drawable for a redraw. Everything here belongs to the thread of the main loop.
///
/// Window positions (u, v) are in pixels from the top left corner; a depth w runs from 0 to 1.
///
/// Properties: "drawable" (construct-only); "camera", "style", "slicer", "bindings",
/// "default_cursor", "stereo_mode"; and, read-only, "selection", "glinfo", "last_used",
/// "is_frozen", "is_moving", "use_swap_buffers", "redraw_on_expose", "handle_mouse_overs",
/// "handle_cursors", "bbox", "full-bbox".
///
/// Signals; those with a result stop at the first handler that returns TRUE:
///   "key_command" (TovelKeyCommand) -> handled
///   "mouse_click_command", "mouse_drag_start_command", "mouse_drag_move_command",
///   "mouse_drag_end_command" (TovelMouseCommand) -> handled
///       The detail is the command's name. By default a command is offered to a shape's handle,
///       the camera, the slicer and the context itself, in that order.
///   "handle_enter", "handle_leave" (shape, handle) -> handled; by default sets the cursor
///   "menu" (u, v, shape or null, item)
///   "choose_point" (u, v), "choose_line" (u0, v0, u1, v1)
///   "choose_rect" (GdkRectangle from the press to the release, so its size may be negative)
///   "destroy": the drawable is going; by default removes all shapes and forgets the drawable
#pragma once

#include <pango/pango.h>

#include "lib/base/tovelowners.h"
#include "lib/base/toveltypes.h"

struct TovelBindings;
struct TovelCursor;
struct TovelDrawable;
struct TovelStyle;

TOVEL_DECLARE_TYPE(TovelContext, tovel_context, CONTEXT)

struct TovelContext {
    GObject parent;
    struct Private;
    Private* priv;
};

struct TovelContextClass {
    GObjectClass parent_class;

    void (*destroy)(TovelContext* context);
    gboolean (*key_command)(TovelContext* context, const TovelKeyCommand* command);
    gboolean (*mouse_click_command)(TovelContext* context, const TovelMouseCommand* command);
    gboolean (*mouse_drag_start_command)(TovelContext* context, const TovelMouseCommand* command);
    gboolean (*mouse_drag_move_command)(TovelContext* context, const TovelMouseCommand* command);
    gboolean (*mouse_drag_end_command)(TovelContext* context, const TovelMouseCommand* command);
    gboolean (*handle_enter)(TovelContext* context, TovelShape* shape, guint handle);
    gboolean (*handle_leave)(TovelContext* context, TovelShape* shape, guint handle);
};

/// One hit of a pick.
struct TovelPickHit {
    TovelShape* shape;
    guint item;         ///< the number of the part or handle
    double zmin, zmax;  ///< the range of its depths
};

using TovelShapeFunc = void (*)(TovelShape* shape, gpointer data);
using TovelPickFunc = void (*)(const TovelPickHit* hit, gpointer data);

/// For drawables, which own their context; it does not keep the drawable alive.
TovelContext* tovel_context_new(TovelDrawable* drawable);

// Members. No getter adds a reference; every setter takes one.

/// Null once the drawable has been destroyed.
TovelDrawable* tovel_context_get_drawable(TovelContext* context);
TovelCamera* tovel_context_get_camera(TovelContext* context);
void tovel_context_set_camera(TovelContext* context, TovelCamera* camera);
TovelStyle* tovel_context_get_style(TovelContext* context);
void tovel_context_set_style(TovelContext* context, TovelStyle* style);
TovelSelection* tovel_context_get_selection(TovelContext* context);
TovelBindings* tovel_context_get_bindings(TovelContext* context);
void tovel_context_set_bindings(TovelContext* context, TovelBindings* bindings);

/// The slicer may be null.
TovelSlicer* tovel_context_get_slicer(TovelContext* context);
void tovel_context_set_slicer(TovelContext* context, TovelSlicer* slicer);

/// The pointer shown away from handles; it may be null.
TovelCursor* tovel_context_get_default_cursor(TovelContext* context);
void tovel_context_set_default_cursor(TovelContext* context, TovelCursor* cursor);

/// Null while the drawable's GL context has never been, and cannot be, made current.
TovelGlinfo* tovel_context_get_glinfo(TovelContext* context);

/// Those of the drawable; null and 0 by 0 without one. Either size may be null.
const PangoFontDescription* tovel_context_get_font(TovelContext* context);
gpointer tovel_context_get_win32_hglrc(TovelContext* context);
void tovel_context_get_size(TovelContext* context, int* width, int* height);

/// Shares with `dest` the camera, style, slicer, bindings, settings, shapes and selected parts.
void tovel_context_copy_to(TovelContext* context, TovelContext* dest);

// Settings. None of them causes a redraw.

/// Whether the drawable shows a finished frame itself (the default), or the context copies it.
gboolean tovel_context_get_use_swap_buffers(TovelContext* context);
void tovel_context_set_use_swap_buffers(TovelContext* context, gboolean use_swap_buffers);

/// Whether every expose draws the scene again, rather than showing the back buffer.
gboolean tovel_context_get_redraw_on_expose(TovelContext* context);
void tovel_context_set_redraw_on_expose(TovelContext* context, gboolean redraw_on_expose);

/// Whether the handle under the pointer is tracked, which costs a pick for every motion.
gboolean tovel_context_get_handle_mouse_overs(TovelContext* context);
void tovel_context_set_handle_mouse_overs(TovelContext* context, gboolean handle_mouse_overs);

/// Whether a tracked handle shows its own cursor (the default).
gboolean tovel_context_get_handle_cursors(TovelContext* context);
void tovel_context_set_handle_cursors(TovelContext* context, gboolean handle_cursors);

TovelStereoMode tovel_context_get_stereo_mode(TovelContext* context);
void tovel_context_set_stereo_mode(TovelContext* context, TovelStereoMode stereo_mode);

// Shapes

/// Takes a reference. A shape that is added twice is drawn twice.
void tovel_context_add_shape(TovelContext* context, TovelShape* shape);
/// Logs a critical if the shape is not in the context.
void tovel_context_remove_shape(TovelContext* context, TovelShape* shape);
void tovel_context_remove_all_shapes(TovelContext* context);

/// Calls `func` for the shapes present on entry, which it may add to or remove from. They come by
/// draw order and then as added; the unsorted forms take the list as it stands.
void tovel_context_foreach_shape(TovelContext* context, TovelShapeFunc func, gpointer data);
void tovel_context_foreach_visible_shape(TovelContext* context, TovelShapeFunc func, gpointer data);
void tovel_context_foreach_shape_unsorted(TovelContext* context, TovelShapeFunc func,
                                          gpointer data);
void tovel_context_foreach_visible_shape_unsorted(TovelContext* context, TovelShapeFunc func,
                                                  gpointer data);

/// The box around the visible shapes, or around all of them; poses are not applied. It is
/// TOVEL_BOUNDING_BOX_DEFAULT if no such shape has a finite box.
void tovel_context_get_bbox(TovelContext* context, TovelBoundingBox* bbox);
void tovel_context_get_full_bbox(TovelContext* context, TovelBoundingBox* bbox);

/// The visible box as its limits (any may be null), half its diagonal, and its middle.
void tovel_context_get_bboxl(TovelContext* context, double* xmin, double* ymin, double* zmin,
                             double* xmax, double* ymax, double* zmax);
double tovel_context_get_bbox_radius(TovelContext* context);
void tovel_context_get_bbox_centre(TovelContext* context, double centre[3]);

/// Fits the camera's centre, radius and orientation, as asked, to the visible or the full box.
void tovel_context_reset_camera(TovelContext* context, gboolean centre, gboolean radius,
                                gboolean orient, gboolean use_full_bbox);

// Redrawing

/// Asks for a redraw of the scene, or of its front layer alone.
void tovel_context_changed(TovelContext* context);
void tovel_context_changed_front(TovelContext* context);

/// A frozen context ignores commands and only remembers requests to redraw. Freezes nest; the last
/// thaw issues what is pending, or drops it if `discard` is set.
void tovel_context_freeze(TovelContext* context);
void tovel_context_thaw(TovelContext* context, gboolean discard);
gboolean tovel_context_get_is_frozen(TovelContext* context);

/// Whether the user is moving the camera or the slicer.
gboolean tovel_context_get_is_moving(TovelContext* context);

// Drawing

/// Makes the drawable's GL context current; returns FALSE if it cannot. Calls nest, and each that
/// succeeds needs a tovel_context_gl_end(). See also tovel::GlSession.
gboolean tovel_context_gl_begin(TovelContext* context);
void tovel_context_gl_end(TovelContext* context);

/// Fills `params` for an ordinary pass over the whole drawable. The origin is the middle of the
/// visible box, or zero if a visible shape has a pose.
void tovel_context_init_draw_params(TovelContext* context, TovelDrawParams* params);

/// Draws a frame now: the scene and then the front layer. `params` may be null. A context that is
/// drawing refuses, with a critical, to start another frame: a shape's `draw` that asked for one
/// would otherwise be called again for ever.
void tovel_context_draw(TovelContext* context, const TovelDrawParams* params);
/// Shows the last scene again with a fresh front layer; no shape's `draw` is called.
void tovel_context_draw_front(TovelContext* context, const TovelDrawParams* params);

/// Draws frames for at least that long; returns how many were drawn per second, or 0 without GL or
/// during a frame.
double tovel_context_benchmark(TovelContext* context, double seconds_to_run);

/// What was last drawn, as a new pixbuf; null without GL or without the memory.
GdkPixbuf* tovel_context_capture_pixbuf(TovelContext* context, gboolean with_alpha);

/// The depth at a pixel. Returns FALSE, with a depth of 1, if nothing is drawn there.
gboolean tovel_context_read_depth(TovelContext* context, int u, int v, double* depth);
/// The depths of a rectangle, whose size may be negative, row by row from the top; 1 outside the
/// window.
void tovel_context_read_depth_rect(TovelContext* context, const GdkRectangle* rect,
                                   float* output_array);

// Coordinates, by the matrices of the last frame (of its first eye, in stereo). Input and output
// may be the same array. A point that cannot be converted, as before the first frame, gives zeros.

void tovel_context_get_last_used(TovelContext* context, TovelLastUsed* last_used);

/// These return whether the point could be converted.
gboolean tovel_context_screen_to_object(TovelContext* context, const double screen[3],
                                        double object[3]);
gboolean tovel_context_object_to_screen(TovelContext* context, const double object[3],
                                        double screen[3]);
gboolean tovel_context_screen_to_objectl(TovelContext* context, double u, double v, double w,
                                         double* x, double* y, double* z);
gboolean tovel_context_object_to_screenl(TovelContext* context, double x, double y, double z,
                                         double* u, double* v, double* w);

/// These convert `n_points` packed triples, and return whether all could be converted.
gboolean tovel_context_screen_to_object_array(TovelContext* context, int n_points,
                                              const double* screen, double* object);
gboolean tovel_context_object_to_screen_array(TovelContext* context, int n_points,
                                              const double* object, double* screen);

// Picking. Each returns whether anything was hit, and fails a check while GL is in selection mode.

/// Calls `func` for each hit on a visible, selectable shape within `rect`. It may pick again.
gboolean tovel_context_pick(TovelContext* context, const GdkRectangle* rect, TovelPickFunc func,
                            gpointer data);
/// The nearest such hit, the first drawn among equals; zeros if there is none.
gboolean tovel_context_pick_top(TovelContext* context, const GdkRectangle* rect, TovelPickHit* hit);
/// The nearest handle within a pixel of (u, v); null and 0 if there is none.
gboolean tovel_context_find_handle(TovelContext* context, int u, int v, TovelShape** shape,
                                   guint* handle);

// Handles

/// Offers the start of a drag to a handle. If the shape takes it, it gets the rest of the drag.
gboolean tovel_context_mouse_drag_attach_to_handle(TovelContext* context, TovelShape* shape,
                                                   guint handle, const TovelMouseCommand* command);
/// The handle under the pointer, or null and 0. Either output may be null.
void tovel_context_get_mouse_over_handle(TovelContext* context, TovelShape** shape, guint* handle);
gboolean tovel_context_is_mouse_over_handle(TovelContext* context, TovelShape* shape, guint handle);

// Events from the drawable; `time` is in milliseconds. A press and release make a click unless the
// pointer moves 3 pixels between them. Left and right pressed within 50 ms count as the middle.

void tovel_context_event_button_press(TovelContext* context, guint32 time, TovelModifier state,
                                      TovelButton button, int x, int y);
void tovel_context_event_button_release(TovelContext* context, guint32 time, TovelModifier state,
                                        TovelButton button, int x, int y);
void tovel_context_event_mouse_move(TovelContext* context, guint32 time, TovelModifier state, int x,
                                    int y);
void tovel_context_event_scroll(TovelContext* context, guint32 time, TovelModifier state,
                                TovelScrollDirection direction, int x, int y);
/// Returns whether the key is bound.
gboolean tovel_context_event_key_press(TovelContext* context, guint32 time, TovelModifier state,
                                       guint keyval);
void tovel_context_event_enter(TovelContext* context, guint32 time, int x, int y);
void tovel_context_event_leave(TovelContext* context, guint32 time, int x, int y);
/// Draws the scene if it or the drawable's size has changed, and otherwise the front layer alone.
void tovel_context_event_expose(TovelContext* context);
/// Emits "destroy", unless the drawable is already gone.
void tovel_context_event_destroy(TovelContext* context);

namespace tovel {

/// Whether one of the context's frames is being drawn.
bool is_drawing(const TovelContext* context);

/// Keeps a context's GL context current for a scope. It is false if that was not possible.
class GlSession {
public:
    explicit GlSession(TovelContext* context)
        : context_(tovel_context_gl_begin(context) ? context : nullptr) {}
    GlSession(const GlSession&) = delete;
    GlSession& operator=(const GlSession&) = delete;
    ~GlSession() {
        if (context_) tovel_context_gl_end(context_);
    }

    explicit operator bool() const { return context_ != nullptr; }

private:
    Ref<TovelContext> context_;
};

/// Draw parameters that keep the objects they name alive, for a pass during which a callback may
/// give the context another camera or slicer, or dispose of it.
class HeldDrawParams : public TovelDrawParams {
public:
    /// A copy of `params`, or the context's ordinary ones if that is null.
    explicit HeldDrawParams(TovelContext* owner, const TovelDrawParams* params = nullptr);

private:
    Ref<TovelCamera> held_camera_;
    Ref<TovelSelection> held_selection_;
    Ref<TovelSlicer> held_slicer_;
};

/// Keeps a context frozen for a scope, and then issues any redraw that is pending.
class ContextFreeze {
public:
    explicit ContextFreeze(TovelContext* context) : context_(context) {
        tovel_context_freeze(context_);
    }
    ContextFreeze(const ContextFreeze&) = delete;
    ContextFreeze& operator=(const ContextFreeze&) = delete;
    ~ContextFreeze() { tovel_context_thaw(context_, FALSE); }

private:
    Ref<TovelContext> context_;
};

}  // namespace tovel
