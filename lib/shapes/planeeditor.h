/// What TovelPlane and TovelAxisPlane share: a translucent rectangle with a pitch line, which shows
/// arrow handles while it is selected.
///
/// A drag changes only a copy of the plane's state, which is outlined in the front layer. When the
/// drag ends, the class commits what was dragged through its public setters.
#pragma once

#include <vector>

#include "lib/base/tovelowners.h"
#include "lib/geometry/rectangle.h"
#include "lib/renderers/tovelarrowrenderer.h"
#include "lib/scene/tovelshape.h"

namespace tovel {

/// The handles that both planes have. The last of a plane's handles turns its pitch line.
inline constexpr guint MOVE_HANDLE = 1;
inline constexpr guint RESIZE_HANDLE = 2;

inline constexpr double DEFAULT_ARROW_SIZE = 64;
inline constexpr double DEFAULT_PITCH = 90;
inline constexpr TovelRgba TILT_HANDLE_COLOUR = {1, 1, 0, 1};

/// One arrow of a handle.
struct HandleArrow {
    guint handle;
    TovelRgba colour;
    TovelArrowRenderer* renderer;
    TovelVector tail;
    TovelMatrix orient;
};

/// A plane as it is, or as a drag has it.
struct PlaneFigure {
    Rectangle rectangle;
    double pitch_bearing;  ///< see Rectangle::border_point()
};

/// The private part of either plane class.
class PlaneEditor {
public:
    /// How the two classes differ, apart from their virtual functions.
    struct Traits {
        guint pitch_handle;
        TovelVector move_handle_place;  ///< as Rectangle::at() takes it
        /// Whether the strike and pitch lines, and not the edge, write depth, and are opaque even
        /// where they are hidden.
        bool has_solid_lines;
        bool clear_fill_writes_depth;  ///< so that a fill of alpha 0 masks the shapes drawn later
        bool pitch_line_is_handle;
    };

    double arrow_size = DEFAULT_ARROW_SIZE;  ///< twice the pixels in one unit of an arrow

    /// Also gives `shape` its draw order, and keeps the slicer from cutting it.
    PlaneEditor(TovelShape* shape, const Traits& traits);
    PlaneEditor(const PlaneEditor&) = delete;
    PlaneEditor& operator=(const PlaneEditor&) = delete;
    virtual ~PlaneEditor() = default;

    /// Fills the slots of a class whose `priv` is a PlaneEditor.
    template <typename Plane>
    static void install_slots(TovelShapeClass& slots);

    static void install_style_items();

protected:
    virtual PlaneFigure stored_figure(TovelCamera* camera) const = 0;
    virtual PlaneFigure moving_figure(TovelCamera* camera) const = 0;

    /// The black line across the plane, in its local frame.
    virtual std::optional<Segment> strike_line() const = 0;

    /// The arrows of the handles after RESIZE_HANDLE, in the local frame, for a size of `scale`.
    virtual std::vector<HandleArrow> turning_arrows(double scale) const = 0;

    /// The steps of a drag; `handle` is one of the plane's. drag() returns whether it changed the
    /// moving state.
    virtual void copy_to_moving() = 0;
    virtual bool drag(guint handle, const TovelMouseCommand& command) = 0;
    virtual void commit(guint handle) = 0;

    // What turning_arrows() is made of.

    /// Adds two curved arrows from `tail`. Before `turn` they leave along +z and -z, towards +y.
    void add_tilt_arrows(std::vector<HandleArrow>& arrows, guint handle, const TovelRgba& colour,
                         const TovelVector& tail, const TovelMatrix& turn) const;
    /// An arrow along the pitch line that starts `inset` within the largest circle of the figure.
    HandleArrow pitch_arrow(const PlaneFigure& figure, TovelArrowRenderer* renderer,
                            double inset) const;

    // What drag() is made of. Each leaves the pointer's motion unused if it cannot be measured.

    /// Moves `centre` from that of `stored` with the pointer, at its depth.
    static bool drag_centre(const Rectangle& stored, const TovelMouseCommand& command,
                            TovelVector& centre);
    /// Puts the corner under the pointer; no size becomes negative.
    static bool drag_size(const Rectangle& stored, const TovelMouseCommand& command, double& width,
                          double& height);
    /// Sets `angle` to `start` plus the degrees by which the pointer has gone clockwise about the
    /// centre of `dial`, in its plane.
    static bool drag_angle(const Rectangle& dial, const TovelMouseCommand& command, double start,
                           double& angle);
    /// From the press to the pointer, in pixels.
    static TovelVector pointer_motion(const TovelMouseCommand& command);

    TovelShape* shape_;
    Ref<TovelArrowRenderer> straight_arrow_;

private:
    enum class Dragging { NOTHING, RECTANGLE, PITCH };

    bool is_handle(guint handle) const;
    bool is_selected(const TovelDrawParams& params) const;
    Rectangle shown_rectangle(TovelCamera* camera) const;
    std::vector<HandleArrow> move_arrows(const Rectangle& shown,
                                         const TovelDrawParams& params) const;
    std::vector<HandleArrow> local_arrows(const Rectangle& shown, double scale) const;

    void draw(const TovelDrawParams& params) const;
    void draw_front(const TovelDrawParams& params) const;
    void draw_handles(const TovelDrawParams& params) const;
    void draw_for_select(const TovelDrawParams& params) const;
    bool start_drag(guint handle);
    bool move_drag(guint handle, const TovelMouseCommand& command);
    bool end_drag(guint handle);

    Ref<TovelArrowRenderer> tilt_arrow_;
    Traits traits_;
    Dragging dragging_ = Dragging::NOTHING;
};

template <typename Plane>
void PlaneEditor::install_slots(TovelShapeClass& slots) {
    static constexpr auto editor = [](TovelShape* shape) -> PlaneEditor& {
        return *reinterpret_cast<Plane*>(shape)->priv;
    };
    using Params = const TovelDrawParams*;
    using Command = const TovelMouseCommand*;
    slots.push_transform = FALSE;
    slots.draw = [](TovelShape* shape, Params params) { editor(shape).draw(*params); };
    slots.draw_front = [](TovelShape* shape, Params params) { editor(shape).draw_front(*params); };
    slots.draw_handles = [](TovelShape* shape, Params params) {
        editor(shape).draw_handles(*params);
    };
    slots.draw_for_select = [](TovelShape* shape, Params params) {
        editor(shape).draw_for_select(*params);
    };
    slots.handle_click = [](TovelShape*, guint, Command) -> gboolean { return FALSE; };
    slots.handle_drag_start = [](TovelShape* shape, guint handle, Command) -> gboolean {
        return editor(shape).start_drag(handle);
    };
    slots.handle_drag_move = [](TovelShape* shape, guint handle, Command command) -> gboolean {
        return editor(shape).move_drag(handle, *command);
    };
    slots.handle_drag_end = [](TovelShape* shape, guint handle, Command) -> gboolean {
        return editor(shape).end_drag(handle);
    };
    // A context forgets the drag of a shape that leaves it, so that drag will never end.
    slots.removed = [](TovelShape* shape, TovelContext* context) {
        editor(shape).dragging_ = Dragging::NOTHING;
        TOVEL_SHAPE_CLASS(g_type_class_peek(tovel_shape_get_type()))->removed(shape, context);
    };
}

}  // namespace tovel

/// A new renderer for the short, stout arrows of a plane's handles.
TovelArrowRenderer* tovel_plane_make_arrow();
