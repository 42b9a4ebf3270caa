/// What the files of TovelContext share:
///   tovelcontext.cpp        the object, its members and its requests to redraw
///   tovelcontextshapes.cpp  the list of shapes and their boxes
///   tovelcontextdraw.cpp    the drawing passes
///   tovelcontextquery.cpp   reading a frame back, coordinates and picking
///   tovelcontextinput.cpp   from events to commands, and the commands' default handlers
#pragma once

#include <list>
#include <vector>

#include "lib/base/tovelowners.h"
#include "lib/scene/tovelcontext.h"

namespace tovel {

struct ShapeEntry {
    Ref<TovelShape> shape;
    guint64 sequence;  ///< breaks ties of draw order
    std::vector<Connection> hooks;
};

/// One handle of a shape, or none.
struct Handle {
    Ref<TovelShape> shape;
    guint number = 0;

    bool is(const TovelShape* other_shape, guint other_number) const {
        return shape == other_shape && number == other_number;
    }
};

struct MouseState {
    enum Phase { IDLE, PRESSED, DRAGGING, DRAGGING_UNBOUND };

    Phase phase = IDLE;
    guint32 press_time = 0;
    TovelMouseCommand command = {};  ///< built up from the press onwards
    Handle over;                     ///< the handle under the pointer
};

/// What the default handlers keep from the start of a drag to its end.
struct DragState {
    bool is_attached = false;  ///< a handle took the drag; stays set if its shape then leaves
    Handle handle;
    bool draws_line = false;
    bool draws_rect = false;

    bool has_overlay() const { return draws_line || draws_rect; }
};

}  // namespace tovel

struct TovelContext::Private {
    tovel::WeakRef<TovelDrawable> drawable;
    tovel::Followed<TovelCamera> camera;
    tovel::Followed<TovelStyle> style;
    tovel::Followed<TovelSelection> selection;
    tovel::Followed<TovelSlicer> slicer;
    tovel::Ref<TovelBindings> bindings;
    tovel::Ref<TovelGlinfo> glinfo;
    tovel::Ref<TovelCursor> default_cursor;

    bool use_swap_buffers = true;
    bool redraw_on_expose = false;
    bool handle_mouse_overs = false;
    bool handle_cursors = true;
    TovelStereoMode stereo_mode = TOVEL_STEREO_OFF;

    std::list<tovel::ShapeEntry> shapes;
    guint64 next_sequence = 0;
    bool needs_sort = false;
    TovelBoundingBox bbox = TOVEL_BOUNDING_BOX_DEFAULT;
    TovelBoundingBox full_bbox = TOVEL_BOUNDING_BOX_DEFAULT;
    bool needs_boxes = false;

    bool redraw_pending = false;
    bool front_redraw_pending = false;
    int freeze_count = 0;
    bool is_drawing = false;  ///< during a frame, of either layer
    int exposed_width = 0;    ///< the drawable's size at the last expose
    int exposed_height = 0;

    TovelLastUsed last_used[2] = {};  ///< of the first (centre or left) and the second eye

    tovel::MouseState mouse;
    tovel::DragState drag;
};

namespace tovel {

enum class ShapeOrder { AS_LISTED, AS_DRAWN };
enum class ShapeFilter { ALL, VISIBLE };

/// The context's shapes, safe to walk whatever a callback does to the list.
std::vector<Ref<TovelShape>> list_shapes(TovelContext* context, ShapeOrder order,
                                         ShapeFilter filter);

/// Calls one of the tovel_shape_draw functions for every visible shape, in draw order.
void draw_shapes(TovelContext* context, void (*draw)(TovelShape*, const TovelDrawParams*),
                 const TovelDrawParams& params);

/// Gives the class its signals about input, and their default handlers.
void install_input_signals(TovelContextClass* klass);

/// Ends any mouse-over or drag of the handles of a shape that is leaving the context.
void release_handles(TovelContext* context, TovelShape* shape);

}  // namespace tovel
