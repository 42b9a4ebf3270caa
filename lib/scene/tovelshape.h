/// The base class of everything that a context draws.
///
/// A subclass fills the slots of TovelShapeClass that it needs. The base class wraps each drawing
/// slot in the shape's transform and in saved GL attributes, so a slot may change GL state freely.
///
/// Properties: "name", "bbox", "has_bbox", "origin", "is_visible", "draw_order", "pose",
/// "is_selectable", "style", "depth-writing". A setter notifies its property and emits "changed"
/// when the value changes, unless it says otherwise.
///
/// Signals:
///   "changed", "changed-front"             the scene, or only its front layer, needs redrawing
///   "selected" (item, context, selected)   a part was selected or unselected
///   "handle-enter", "handle-leave" (handle, context) -> handled
///   "added", "removed" (context)
///   "destroy"                              every context is to remove the shape
#pragma once

#include "lib/base/toveltypes.h"

struct TovelCursor;
struct TovelStyle;

TOVEL_DECLARE_TYPE(TovelShape, tovel_shape, SHAPE)

/// The fields may be read directly; they are written through the setters only.
struct TovelShape {
    GObject parent;

    guint id;  ///< unique in the process; the first GL name of every pick
    bool has_bbox;
    bool has_pose;  ///< whether `pose` is not the identity
    bool is_visible;
    bool is_selectable;
    TovelDepth depth_writing;
    double draw_order;
    TovelBoundingBox bbox;
    TovelVector origin;
    TovelMatrix pose;

    struct Private;
    Private* priv;
};

using TovelFindFunc = void (*)(const TovelFindItem* find, gpointer data);

/// Every slot may be null. See the functions of the same names.
struct TovelShapeClass {
    GObjectClass parent_class;

    void (*draw)(TovelShape* shape, const TovelDrawParams* params);
    void (*draw_front)(TovelShape* shape, const TovelDrawParams* params);
    void (*draw_handles)(TovelShape* shape, const TovelDrawParams* params);
    void (*draw_for_select)(TovelShape* shape, const TovelDrawParams* params);
    gboolean (*draw_for_find)(TovelShape* shape, int level, const TovelFindItem* find,
                              const TovelDrawParams* params);
    gboolean (*is_find_sliced)(TovelShape* shape, const TovelFindItem* find,
                               const TovelDrawParams* params);
    gboolean (*find_point)(TovelShape* shape, const GdkRectangle* rect,
                           const TovelDrawParams* params, TovelFindFunc func, gpointer data);

    /// By default redraws the context.
    void (*selected)(TovelShape* shape, guint item, TovelContext* context, gboolean selected);

    gboolean (*handle_click)(TovelShape* shape, guint handle, const TovelMouseCommand* command);
    gboolean (*handle_drag_start)(TovelShape* shape, guint handle,
                                  const TovelMouseCommand* command);
    gboolean (*handle_drag_move)(TovelShape* shape, guint handle, const TovelMouseCommand* command);
    gboolean (*handle_drag_end)(TovelShape* shape, guint handle, const TovelMouseCommand* command);
    gboolean (*handle_enter)(TovelShape* shape, guint handle, TovelContext* context);
    gboolean (*handle_leave)(TovelShape* shape, guint handle, TovelContext* context);
    TovelCursor* (*get_handle_cursor)(TovelShape* shape, guint handle);

    /// Whether the drawing slots run with the pose and origin applied (the default).
    gboolean push_transform;
    /// The GL attribute groups saved around the drawing slots; by default all.
    guint push_attrib;
    guint push_client_attrib;

    void (*destroy)(TovelShape* shape);
    void (*added)(TovelShape* shape, TovelContext* context);
    /// By default drops the shape's data for that context.
    void (*removed)(TovelShape* shape, TovelContext* context);
};

// Identity

/// The name, else the type's name; "(null)" or "(not a shape)" for a bad argument. Never fails.
const char* tovel_shape_get_name(TovelShape* shape);
/// Copies `name`, which may be null. Emits no "changed".
void tovel_shape_set_name(TovelShape* shape, const char* name);

/// Ids count up from 1000. Shapes may be created and looked up on any thread.
guint tovel_shape_get_id(TovelShape* shape);
/// The live shape with that id, without a new reference; null, after a warning, if there is none.
TovelShape* tovel_shape_from_id(guint id);

// Placement

/// The box in data coordinates, meaningful only if the shape has one. Setting it gives it one.
void tovel_shape_get_bbox(TovelShape* shape, TovelBoundingBox* bbox);
void tovel_shape_set_bbox(TovelShape* shape, const TovelBoundingBox* bbox);
void tovel_shape_set_bboxl(TovelShape* shape, double xmin, double ymin, double zmin, double xmax,
                           double ymax, double zmax);
gboolean tovel_shape_get_has_bbox(TovelShape* shape);
void tovel_shape_set_has_bbox(TovelShape* shape, gboolean has_bbox);

/// The point that the shape's vertices are stored relative to. Setting it always notifies, and
/// emits no "changed".
void tovel_shape_get_origin(TovelShape* shape, TovelVector* origin);
void tovel_shape_set_origin(TovelShape* shape, const TovelVector* origin);
void tovel_shape_set_originl(TovelShape* shape, double x, double y, double z);

/// A further transformation from data into scene coordinates. Null sets the identity.
void tovel_shape_get_pose(TovelShape* shape, TovelMatrix* pose);
void tovel_shape_set_pose(TovelShape* shape, const TovelMatrix* pose);

// Appearance

gboolean tovel_shape_get_is_visible(TovelShape* shape);
void tovel_shape_set_is_visible(TovelShape* shape, gboolean is_visible);
void tovel_shape_hide(TovelShape* shape);
void tovel_shape_show(TovelShape* shape);

/// Less is drawn earlier. Setting it emits no "changed".
double tovel_shape_get_draw_order(TovelShape* shape);
void tovel_shape_set_draw_order(TovelShape* shape, double draw_order);

gboolean tovel_shape_get_is_selectable(TovelShape* shape);
void tovel_shape_set_is_selectable(TovelShape* shape, gboolean is_selectable);

/// Kept here for the subclasses, which act on it.
TovelDepth tovel_shape_get_depth_writing(TovelShape* shape);
void tovel_shape_set_depth_writing(TovelShape* shape, TovelDepth depth_writing);

/// The shape's own style, created on first use; no reference is added. Changes to the style redraw
/// the shape, but replacing it emits no "changed".
TovelStyle* tovel_shape_get_style(TovelShape* shape);
void tovel_shape_set_style(TovelShape* shape, TovelStyle* style);

// Drawing. A GL context must be current. Each does nothing, or returns FALSE, without its slot.

void tovel_shape_draw(TovelShape* shape, const TovelDrawParams* params);
/// Draws what lies on top of the finished scene and can be redrawn without it.
void tovel_shape_draw_front(TovelShape* shape, const TovelDrawParams* params);

/// These draw for GL's selection mode, starting with the names (id, 0). The slot replaces the 0
/// with the number of each handle or item. A shape that is not selectable does not draw for select.
void tovel_shape_draw_handles(TovelShape* shape, const TovelDrawParams* params);
void tovel_shape_draw_for_select(TovelShape* shape, const TovelDrawParams* params);

/// One step of a find: draws, with their numbers as names, the parts within `find`, which is the
/// result of the level before. Returns whether there is a further level.
gboolean tovel_shape_draw_for_find(TovelShape* shape, int level, const TovelFindItem* find,
                                   const TovelDrawParams* params);

/// Whether the slicer hides `find`, a part of this shape. The class must have the slot.
gboolean tovel_shape_is_find_sliced(TovelShape* shape, const TovelFindItem* find,
                                    const TovelDrawParams* params);

/// Calls `func` for the points that the shape finds in a window rectangle.
gboolean tovel_shape_find_point(TovelShape* shape, const GdkRectangle* rect,
                                const TovelDrawParams* params, TovelFindFunc func, gpointer data);

// Handles. Each command returns whether the shape took it.

gboolean tovel_shape_handle_click(TovelShape* shape, guint handle,
                                  const TovelMouseCommand* command);
gboolean tovel_shape_handle_drag_start(TovelShape* shape, guint handle,
                                       const TovelMouseCommand* command);
gboolean tovel_shape_handle_drag_move(TovelShape* shape, guint handle,
                                      const TovelMouseCommand* command);
gboolean tovel_shape_handle_drag_end(TovelShape* shape, guint handle,
                                     const TovelMouseCommand* command);

/// The pointer to show over a handle, which the shape keeps; null for the context's default.
TovelCursor* tovel_shape_get_handle_cursor(TovelShape* shape, guint handle);

// Each of these emits the signal of its name.

void tovel_shape_changed(TovelShape* shape);
void tovel_shape_changed_front(TovelShape* shape);
void tovel_shape_selected(TovelShape* shape, guint item, TovelContext* context, gboolean selected);
void tovel_shape_destroy(TovelShape* shape);

// Data kept per context under a non-zero id, such as a quark. `destroy`, which may be null, is
// called on it when it is replaced or removed, the shape leaves the context, or the shape ends.

/// Null `data` removes the entry.
void tovel_shape_per_context_set(TovelShape* shape, TovelContext* context, guint id, gpointer data,
                                 GDestroyNotify destroy);
gpointer tovel_shape_per_context_get(TovelShape* shape, TovelContext* context, guint id);
void tovel_shape_per_context_remove_id(TovelShape* shape, guint id);
void tovel_shape_per_context_remove_context(TovelShape* shape, TovelContext* context);
