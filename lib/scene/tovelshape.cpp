/*
 * Implements the shape base type as a thin layer between callers and the slots that subclasses
 * fill. Public calls check their arguments, look up the slot in the class and treat an empty one
 * as nothing to do; drawing slots also run inside a scope that sets up the shape's transform and
 * restores GL state afterwards. Setters store a value, notify the property and, where the picture
 * depends on it, emit "changed", which is also how a change to the style asks for a redraw. Two
 * stores lie behind this: a process-wide table from id to shape, guarded by a mutex, and a table
 * inside each shape that owns the data attached per context. Destroy functions run only after the
 * tables are consistent and unlocked, because they may call back into this code.
 */
#include "lib/scene/tovelshape.h"

#include <GL/gl.h>

#include <array>
#include <bit>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "lib/base/tovelmarshal.h"
#include "lib/base/tovelowners.h"
#include "lib/base/tovelproperty.h"
#include "lib/gl/scopes.h"
#include "lib/gl/tovelopengl.h"
#include "lib/scene/tovelcontext.h"
#include "lib/scene/tovelstyle.h"

namespace {

// The first shape gets 1000 and the next 1001, so counting starts well clear of 0, which
// tovel_shape_get_id() returns for a bad argument.
constexpr guint FIRST_ID = 1000;
constexpr double MAX_DRAW_ORDER = 1000;
constexpr GLbitfield ALL_CORE_ATTRIBUTES = 0xFFFFF;

// Filled once by install_signals(). Only the ids that the functions below emit by are kept; the
// other signals are installed and their ids dropped.
struct {
    guint changed, changed_front, selected, destroy;
} signals;

/// Every live shape by its id.
struct Registry {
    // Guards both fields below. It is not recursive, so nothing that may call back into this code
    // can run while it is held.
    std::mutex mutex;
    std::unordered_map<guint, TovelShape*> shapes;
    guint next_id = FIRST_ID;
};

// The local static is initialised exactly once, even if the first shapes are created on several
// threads at the same time.
Registry& registry() {
    static Registry& instance = *new Registry;  // shapes may outlive static destructors
    return instance;
}

/// A context and an id.
using PerContextKey = std::pair<TovelContext*, guint>;
using PerContextData = std::unique_ptr<void, GDestroyNotify>;

}  // namespace

struct TovelShape::Private {
    // Null while the shape has no name of its own.
    tovel::Owned<char> name;
    // Empty until tovel_shape_get_style() or tovel_shape_set_style() fills it, so readers go
    // through the getter.
    tovel::Followed<TovelStyle> style;
    // The context in the key is a bare pointer that keeps nothing alive; the default "removed"
    // handler is what clears a context's entries. The stored data is never null, which
    // remove_per_context_if() relies on.
    std::map<PerContextKey, PerContextData> per_context;
};

namespace {

/// Null for a shape without a name, where tovel_shape_get_name() makes one up.
const char* get_own_name(TovelShape* shape) { return shape->priv->name.get(); }

// Asks for the cheapest redraw that shows the new style: a class with a draw slot needs the whole
// scene, one with only draw_front needs just the front layer, and one with neither emits nothing.
void on_style_changed(TovelShape* shape) {
    const TovelShapeClass* klass = TOVEL_SHAPE_GET_CLASS(shape);
    if (klass->draw != nullptr) {
        tovel_shape_changed(shape);
    } else if (klass->draw_front != nullptr) {
        tovel_shape_changed_front(shape);
    }
}

/// Stores a property that affects what is drawn.
template <typename T>
void update_and_redraw(TovelShape* shape, const char* property, T& field, T value) {
    // Both arguments deduce T, so a caller with a gboolean has to turn it into bool first. That
    // also makes 2 and TRUE the same value, and setting one over the other causes no redraw.
    if (tovel::update_property(shape, property, field, value)) tovel_shape_changed(shape);
}

/// Unlike ==, this finds a box that holds a NaN equal to itself.
bool is_identical(const TovelBoundingBox& a, const TovelBoundingBox& b) {
    using Bytes = std::array<char, sizeof(TovelBoundingBox)>;
    // Comparing bytes keeps a box with a NaN from counting as new on each call. In turn, 0.0 and
    // -0.0 differ here, so swapping them counts as a change.
    return std::bit_cast<Bytes>(a) == std::bit_cast<Bytes>(b);
}

/// The data is destroyed only once the table is whole again, since that may call back.
template <typename Predicate>
void remove_per_context_if(TovelShape* shape, Predicate matches) {
    // Declared first so that it outlives the erasing below: the destroy functions run when this
    // vector ends, at the return.
    std::vector<PerContextData> removed;
    for (auto& [key, data] : shape->priv->per_context) {
        // Moving the data out leaves a null pointer in the entry, which marks it for the erase
        // below.
        if (matches(key)) removed.push_back(std::move(data));
    }
    // Null can only mean "just moved out", because tovel_shape_per_context_set() stores no null
    // data.
    std::erase_if(shape->priv->per_context, [](const auto& entry) { return !entry.second; });
}

/// Puts GL into the shape's own coordinates for a scope.
class ShapeTransform {
public:
    ShapeTransform(const TovelShape* shape, const TovelDrawParams* params) {
        // Without a pose the matrix product is skipped, and normals keep their length, so no
        // rescaling is needed either.
        if (shape->has_pose) {
            glMultMatrixd(shape->pose.m);
            // A pose may scale, which would change the length of the normals and with it the
            // lighting.
            normal_scaling_ = tovel::normal_rescaling_mode(*params);
            glEnable(normal_scaling_);
        }
        // Vertices are stored relative to the shape's origin and the scene is drawn relative to
        // that of params. With origins 10 and 4 on the x axis and no pose, a vertex at 1 is drawn
        // at 1 + 10 - 4 = 7. GL applies the latest transformation first, so this shift acts on a
        // vertex before the pose does.
        tovel::gl_translate(shape->origin - params->origin);
    }
    ~ShapeTransform() {
        if (normal_scaling_ != GL_NONE) glDisable(normal_scaling_);
    }

private:
    // As a member it starts before the constructor body touches the matrix and ends after the
    // destructor body.
    tovel::MatrixScope modelview_;
    // Stays GL_NONE without a pose, which tells the destructor that there is nothing to disable.
    GLenum normal_scaling_ = GL_NONE;
};

/// Calls `draw` within the transform and the saved attributes that the shape's class asks for.
template <typename Draw>
auto bracket(TovelShape* shape, const TovelDrawParams* params, Draw draw) {
    // The three scopes end in reverse order, after draw() has produced its result: first the
    // client attributes, then the attributes, then the transform. The attributes are thus saved
    // with normal rescaling already enabled, and the transform has to be the last to go, since it
    // switches that off.
    const TovelShapeClass* klass = TOVEL_SHAPE_GET_CLASS(shape);
    std::optional<ShapeTransform> transform;
    // Optional, because a class that clears push_transform draws in whatever coordinates are
    // current.
    if (klass->push_transform) transform.emplace(shape, params);
    const tovel::AttribScope attributes(klass->push_attrib);
    const tovel::ClientAttribScope client_attributes(klass->push_client_attrib);
    return draw();
}

// Clears GL's name stack and leaves (id, 0) on it. The second push matters because glLoadName
// replaces the top name: if the slot loads 7 for shape 1003, a hit reports (1003, 7), while
// without the 0 the id itself would be overwritten. Nothing pops the names; the next shape's call
// clears them. Outside selection mode GL ignores all of this.
void start_names(const TovelShape* shape) {
    glInitNames();
    glPushName(shape->id);
    glPushName(0);
}

// Gives a result instead of leaving the caller, so that it can be joined with further tests. The
// && means that params is looked at only for a valid shape, and a caller may read the shape's
// fields once this is true.
bool check_draw_arguments(TovelShape* shape, const TovelDrawParams* params) {
    return TOVEL_CHECK_AS(TOVEL_IS_SHAPE(shape), "TOVEL_IS_SHAPE(shape)") &&
           TOVEL_CHECK_AS(params != nullptr, "params != NULL");
}

using DrawSlot = decltype(&TovelShapeClass::draw);
using HandleSlot = decltype(&TovelShapeClass::handle_click);

// Whether the slot draws for picking and so needs the name stack prepared by start_names().
enum class Names { NONE, PUSHED };

// The common path of the four drawing slots that share one signature. `slot` is a pointer to a
// class member, so the function is read from the class of this very shape and a subclass's
// override is found.
void call_draw_slot(TovelShape* shape, const TovelDrawParams* params, DrawSlot slot, Names names,
                    const char* purpose) {
    const auto draw = TOVEL_SHAPE_GET_CLASS(shape)->*slot;
    if (draw == nullptr) return;
    // Comes after the null test, so a shape without the slot leaves the name stack as it was.
    if (names == Names::PUSHED) start_names(shape);
    bracket(shape, params, [&] { draw(shape, params); });
    // Checked after the bracket has closed, so errors from restoring the state are covered too.
    // `purpose` brings its own leading space: a shape named cone gives "drawing shape cone
    // handles".
    tovel_gl_check_error("drawing shape %s%s", tovel_shape_get_name(shape), purpose);
}

// The common path of the click and drag slots. An empty slot means that the shape did not take the
// command, and the && turns any non-zero answer into TRUE.
gboolean call_handle_slot(TovelShape* shape, HandleSlot slot, guint handle,
                          const TovelMouseCommand* command) {
    TOVEL_RETURN_VAL_IF_FAIL(TOVEL_IS_SHAPE(shape), FALSE);
    TOVEL_RETURN_VAL_IF_FAIL(command != nullptr, FALSE);
    const auto take = TOVEL_SHAPE_GET_CLASS(shape)->*slot;
    return take != nullptr && take(shape, handle, command);
}

void install_properties(TovelShapeClass* klass) {
    using tovel::property;
    // Properties go through the public functions, so g_object_set() notifies and redraws just as a
    // direct call does. "name" is the exception on the reading side: it uses get_own_name(), so an
    // unnamed shape reads as null and not as its type's name. The defaults given here have to
    // agree with what tovel_shape_init() sets up.
    tovel::install_properties<TovelShape>(
        klass,
        {
            property<get_own_name, tovel_shape_set_name>(
                "name", "Name", "Optional human-readable name of the shape"),
            property<tovel_shape_get_bbox, tovel_shape_set_bbox>(
                "bbox", "Bounding box",
                "Bounding box of the shape, valid only if has_bbox is TRUE"),
            property<tovel_shape_get_has_bbox, tovel_shape_set_has_bbox>(
                "has_bbox", "Has bounding box", "Whether the shape has a bounding box", false),
            property<tovel_shape_get_origin, tovel_shape_set_origin>(
                "origin", "Origin", "Internal origin ofthe shape data"),
            property<tovel_shape_get_is_visible, tovel_shape_set_is_visible>(
                "is_visible", "Is visible", "Whether the shape is visible", true),
            property<tovel_shape_get_draw_order, tovel_shape_set_draw_order>(
                "draw_order", "Draw order", "Draw order of shape in scene, less is earlier",
                -MAX_DRAW_ORDER, MAX_DRAW_ORDER, 0),
            property<tovel_shape_get_pose, tovel_shape_set_pose>("pose", "Pose",
                                                                 "Pose matrix of the shape"),
            property<tovel_shape_get_is_selectable, tovel_shape_set_is_selectable>(
                "is_selectable", "Is Selectable",
                "TRUE if the shape is selectable, FALSE if it is not", true),
            property<tovel_shape_get_style, tovel_shape_set_style>(
                "style", "Style", "Style used when drawing this shape"),
            property<tovel_shape_get_depth_writing, tovel_shape_set_depth_writing>(
                "depth-writing", "Depth writing",
                "Controls how the shape is written into the depth buffer when it is drawn",
                TOVEL_DEPTH_ALWAYS),
        });
}

void install_signals(TovelShapeClass* klass) {
    using tovel::new_signal;
    // With RUN_LAST the class's own handler runs after the handlers connected in the normal way.
    // Thus a "removed" handler can still read the shape's data for that context, which the default
    // handler then drops. ACTION lets outside code emit the signal.
    constexpr guint FLAGS = G_SIGNAL_RUN_LAST | G_SIGNAL_ACTION;
    signals.changed = tovel::new_action_signal(klass, "changed");
    signals.changed_front = tovel::new_action_signal(klass, "changed_front");
    // The marshaller, the type list and the slot's parameters describe the same arguments and have
    // to change together.
    signals.selected = new_signal(klass, "selected", FLAGS, offsetof(TovelShapeClass, selected),
                                  tovel_marshal_VOID__UINT_OBJECT_BOOLEAN, G_TYPE_NONE,
                                  {G_TYPE_UINT, G_TYPE_OBJECT, G_TYPE_BOOLEAN});
    new_signal(klass, "handle-enter", FLAGS, offsetof(TovelShapeClass, handle_enter),
               tovel_marshal_BOOLEAN__UINT_OBJECT, G_TYPE_BOOLEAN, {G_TYPE_UINT, G_TYPE_OBJECT});
    new_signal(klass, "handle-leave", FLAGS, offsetof(TovelShapeClass, handle_leave),
               tovel_marshal_BOOLEAN__UINT_OBJECT, G_TYPE_BOOLEAN, {G_TYPE_UINT, G_TYPE_OBJECT});
    signals.destroy = new_signal(klass, "destroy", FLAGS, offsetof(TovelShapeClass, destroy),
                                 g_cclosure_marshal_VOID__VOID, G_TYPE_NONE, {});
    new_signal(klass, "added", FLAGS, offsetof(TovelShapeClass, added),
               g_cclosure_marshal_VOID__OBJECT, G_TYPE_NONE, {G_TYPE_OBJECT});
    new_signal(klass, "removed", FLAGS, offsetof(TovelShapeClass, removed),
               g_cclosure_marshal_VOID__OBJECT, G_TYPE_NONE, {G_TYPE_OBJECT});
}

}  // namespace

G_DEFINE_TYPE(TovelShape, tovel_shape, G_TYPE_OBJECT)

static void tovel_shape_init(TovelShape* shape) {
    // GObject hands over zeroed memory, so only defaults other than zero are set here. The shape
    // therefore starts without a box or a pose, with draw order 0 and its origin at zero.
    shape->priv = new TovelShape::Private;
    shape->is_visible = true;
    shape->is_selectable = true;
    shape->depth_writing = TOVEL_DEPTH_ALWAYS;
    shape->bbox = TOVEL_BOUNDING_BOX_DEFAULT;
    shape->pose = TovelMatrix::identity();

    // Covers both taking the id and entering the shape, so two threads cannot draw the same
    // number.
    const std::scoped_lock lock(registry().mutex);
    shape->id = registry().next_id++;
    registry().shapes[shape->id] = shape;
}

// Takes the shape out of the registry first, so that its id no longer leads to an object that is
// being torn down.
static void tovel_shape_finalize(GObject* object) {
    TovelShape* shape = TOVEL_SHAPE(object);
    {
        // The inner block releases the lock before any destroy function runs. One that called
        // tovel_shape_from_id() or ended another shape would otherwise wait for this lock for
        // ever.
        const std::scoped_lock lock(registry().mutex);
        registry().shapes.erase(shape->id);
    }
    // Has to come before finalize_private(), because the table lives in the private part.
    remove_per_context_if(shape, [](const PerContextKey&) { return true; });
    tovel::finalize_private<TovelShape>(object);
}

// GObject copies the parent's class struct into each subclass before the subclass's own class_init
// runs, so these values hold until a subclass overwrites them.
static void tovel_shape_class_init(TovelShapeClass* klass) {
    G_OBJECT_CLASS(klass)->finalize = tovel_shape_finalize;
    // A changed selection redraws just the context it happened in, whereas "changed" concerns the
    // shape itself.
    klass->selected = [](TovelShape*, guint, TovelContext* context, gboolean) {
        tovel_context_changed(context);
    };
    klass->push_transform = TRUE;
    klass->push_attrib = ALL_CORE_ATTRIBUTES;
    klass->push_client_attrib = GL_CLIENT_ALL_ATTRIB_BITS;
    // Filled in, so that a subclass can chain up without looking.
    klass->destroy = [](TovelShape*) {};
    klass->added = [](TovelShape*, TovelContext*) {};
    // A subclass that replaces this slot has to chain up, or its data for the context stays in the
    // table after the shape has left.
    klass->removed = tovel_shape_per_context_remove_context;

    install_properties(klass);
    install_signals(klass);
}

// Identity

const char* tovel_shape_get_name(TovelShape* shape) {
    if (shape == nullptr) return "(null)";
    if (!TOVEL_IS_SHAPE(shape)) return "(not a shape)";
    // A name of the shape's own is returned without a copy, so the pointer lasts only until the
    // next tovel_shape_set_name() or the end of the shape.
    return shape->priv->name ? shape->priv->name.get() : G_OBJECT_TYPE_NAME(shape);
}

void tovel_shape_set_name(TovelShape* shape, const char* name) {
    TOVEL_RETURN_IF_FAIL(TOVEL_IS_SHAPE(shape));
    // The copy is made before the old name is freed, so passing in the shape's current name works.
    // g_strdup() returns null for null, which takes the name away.
    shape->priv->name.reset(g_strdup(name));
    g_object_notify(G_OBJECT(shape), "name");
}

guint tovel_shape_get_id(TovelShape* shape) {
    TOVEL_RETURN_VAL_IF_FAIL(TOVEL_IS_SHAPE(shape), 0);
    return shape->id;
}

TovelShape* tovel_shape_from_id(guint id) {
    {
        const std::scoped_lock lock(registry().mutex);
        // find() and not [], which would enter a null shape under an unknown id.
        const auto found = registry().shapes.find(id);
        if (found != registry().shapes.end()) return found->second;
    }
    // Outside the lock, because a log handler may be the program's own code and may come back
    // here.
    g_warning("no TovelShape with id '%u'", id);
    return nullptr;
}

// Placement

void tovel_shape_get_bbox(TovelShape* shape, TovelBoundingBox* bbox) {
    TOVEL_RETURN_IF_FAIL(TOVEL_IS_SHAPE(shape));
    TOVEL_RETURN_IF_FAIL(bbox != nullptr);
    *bbox = shape->bbox;
}

void tovel_shape_set_bbox(TovelShape* shape, const TovelBoundingBox* bbox) {
    TOVEL_RETURN_IF_FAIL(TOVEL_IS_SHAPE(shape));
    TOVEL_RETURN_IF_FAIL(bbox != nullptr);
    // Comes before the comparison, because the box may be unchanged while has_bbox is off: setting
    // the same box again after tovel_shape_set_has_bbox(shape, FALSE) has to bring it back. A
    // first box that differs from the default emits "changed" twice, once for the flag and once
    // for the box.
    tovel_shape_set_has_bbox(shape, TRUE);
    if (is_identical(shape->bbox, *bbox)) return;
    shape->bbox = *bbox;
    g_object_notify(G_OBJECT(shape), "bbox");
    tovel_shape_changed(shape);
}

void tovel_shape_set_bboxl(TovelShape* shape, double xmin, double ymin, double zmin, double xmax,
                           double ymax, double zmax) {
    const TovelBoundingBox bbox = {{xmin, ymin, zmin}, {xmax, ymax, zmax}};
    tovel_shape_set_bbox(shape, &bbox);
}

gboolean tovel_shape_get_has_bbox(TovelShape* shape) {
    TOVEL_RETURN_VAL_IF_FAIL(TOVEL_IS_SHAPE(shape), FALSE);
    return shape->has_bbox;
}

void tovel_shape_set_has_bbox(TovelShape* shape, gboolean has_bbox) {
    TOVEL_RETURN_IF_FAIL(TOVEL_IS_SHAPE(shape));
    update_and_redraw(shape, "has-bbox", shape->has_bbox, has_bbox != FALSE);
}

void tovel_shape_get_origin(TovelShape* shape, TovelVector* origin) {
    TOVEL_RETURN_IF_FAIL(TOVEL_IS_SHAPE(shape));
    TOVEL_RETURN_IF_FAIL(origin != nullptr);
    *origin = shape->origin;
}

void tovel_shape_set_origin(TovelShape* shape, const TovelVector* origin) {
    TOVEL_RETURN_IF_FAIL(TOVEL_IS_SHAPE(shape));
    TOVEL_RETURN_IF_FAIL(origin != nullptr);
    shape->origin = *origin;
    g_object_notify(G_OBJECT(shape), "origin");
}

void tovel_shape_set_originl(TovelShape* shape, double x, double y, double z) {
    const TovelVector origin = {x, y, z};
    tovel_shape_set_origin(shape, &origin);
}

void tovel_shape_get_pose(TovelShape* shape, TovelMatrix* pose) {
    TOVEL_RETURN_IF_FAIL(TOVEL_IS_SHAPE(shape));
    TOVEL_RETURN_IF_FAIL(pose != nullptr);
    *pose = shape->pose;
}

void tovel_shape_set_pose(TovelShape* shape, const TovelMatrix* pose) {
    TOVEL_RETURN_IF_FAIL(TOVEL_IS_SHAPE(shape));
    // Null and an explicit identity count as the same thing, which keeps has_pose true exactly
    // when the stored matrix is not the identity. ShapeTransform relies on that to skip the
    // multiplication.
    const bool has_pose = pose != nullptr && *pose != TovelMatrix::identity();
    // From identity to identity nothing changes, so nothing is notified or redrawn.
    if (!has_pose && !shape->has_pose) return;
    shape->pose = has_pose ? *pose : TovelMatrix::identity();
    shape->has_pose = has_pose;
    g_object_notify(G_OBJECT(shape), "pose");
    tovel_shape_changed(shape);
}

// Appearance

gboolean tovel_shape_get_is_visible(TovelShape* shape) {
    TOVEL_RETURN_VAL_IF_FAIL(TOVEL_IS_SHAPE(shape), FALSE);
    return shape->is_visible;
}

void tovel_shape_set_is_visible(TovelShape* shape, gboolean is_visible) {
    TOVEL_RETURN_IF_FAIL(TOVEL_IS_SHAPE(shape));
    update_and_redraw(shape, "is-visible", shape->is_visible, is_visible != FALSE);
}

void tovel_shape_hide(TovelShape* shape) { tovel_shape_set_is_visible(shape, FALSE); }

void tovel_shape_show(TovelShape* shape) { tovel_shape_set_is_visible(shape, TRUE); }

double tovel_shape_get_draw_order(TovelShape* shape) {
    TOVEL_RETURN_VAL_IF_FAIL(TOVEL_IS_SHAPE(shape), 0.0);
    return shape->draw_order;
}

void tovel_shape_set_draw_order(TovelShape* shape, double draw_order) {
    TOVEL_RETURN_IF_FAIL(TOVEL_IS_SHAPE(shape));
    tovel::update_property(shape, "draw-order", shape->draw_order, draw_order);
}

gboolean tovel_shape_get_is_selectable(TovelShape* shape) {
    TOVEL_RETURN_VAL_IF_FAIL(TOVEL_IS_SHAPE(shape), TRUE);
    return shape->is_selectable;
}

void tovel_shape_set_is_selectable(TovelShape* shape, gboolean is_selectable) {
    TOVEL_RETURN_IF_FAIL(TOVEL_IS_SHAPE(shape));
    update_and_redraw(shape, "is-selectable", shape->is_selectable, is_selectable != FALSE);
}

TovelDepth tovel_shape_get_depth_writing(TovelShape* shape) {
    TOVEL_RETURN_VAL_IF_FAIL(TOVEL_IS_SHAPE(shape), TOVEL_DEPTH_ALWAYS);
    return shape->depth_writing;
}

void tovel_shape_set_depth_writing(TovelShape* shape, TovelDepth depth_writing) {
    TOVEL_RETURN_IF_FAIL(TOVEL_IS_SHAPE(shape));
    update_and_redraw(shape, "depth-writing", shape->depth_writing, depth_writing);
}

TovelStyle* tovel_shape_get_style(TovelShape* shape) {
    TOVEL_RETURN_VAL_IF_FAIL(TOVEL_IS_SHAPE(shape), nullptr);
    auto& style = shape->priv->style;
    // The getter changes the shape the first time: it creates a style and connects
    // on_style_changed() to it, without notifying "style". Later calls return the same style until
    // it is replaced.
    if (!style) style.follow(tovel::adopt(tovel_style_new()), on_style_changed, shape);
    return style;
}

void tovel_shape_set_style(TovelShape* shape, TovelStyle* style) {
    TOVEL_RETURN_IF_FAIL(TOVEL_IS_SHAPE(shape));
    TOVEL_RETURN_IF_FAIL(TOVEL_IS_STYLE(style));
    // True only if the style was replaced, so setting the current one again notifies nothing.
    if (shape->priv->style.follow(style, on_style_changed, shape)) {
        g_object_notify(G_OBJECT(shape), "style");
    }
}

// Drawing

void tovel_shape_draw(TovelShape* shape, const TovelDrawParams* params) {
    if (!check_draw_arguments(shape, params)) return;
    call_draw_slot(shape, params, &TovelShapeClass::draw, Names::NONE, "");
}

void tovel_shape_draw_front(TovelShape* shape, const TovelDrawParams* params) {
    if (!check_draw_arguments(shape, params)) return;
    call_draw_slot(shape, params, &TovelShapeClass::draw_front, Names::NONE, " in front buffer");
}

void tovel_shape_draw_handles(TovelShape* shape, const TovelDrawParams* params) {
    if (!check_draw_arguments(shape, params)) return;
    call_draw_slot(shape, params, &TovelShapeClass::draw_handles, Names::PUSHED, " handles");
}

void tovel_shape_draw_for_select(TovelShape* shape, const TovelDrawParams* params) {
    // The order matters: is_selectable may be read only once the shape has passed the check.
    if (!check_draw_arguments(shape, params) || !shape->is_selectable) return;
    call_draw_slot(shape, params, &TovelShapeClass::draw_for_select, Names::PUSHED, " for select");
}

// Follows the same steps as call_draw_slot(), but its slot takes the level and the previous result
// and gives an answer back. FALSE also stands for bad arguments and a missing slot, so a caller
// that goes on while this is TRUE stops in those cases as well.
gboolean tovel_shape_draw_for_find(TovelShape* shape, int level, const TovelFindItem* find,
                                   const TovelDrawParams* params) {
    if (!check_draw_arguments(shape, params)) return FALSE;
    const auto draw = TOVEL_SHAPE_GET_CLASS(shape)->draw_for_find;
    if (draw == nullptr) return FALSE;
    start_names(shape);
    const gboolean has_more =
        bracket(shape, params, [&] { return draw(shape, level, find, params); });
    tovel_gl_check_error("drawing shape %s for find at level %d", tovel_shape_get_name(shape),
                         level);
    return has_more;
}

gboolean tovel_shape_is_find_sliced(TovelShape* shape, const TovelFindItem* find,
                                    const TovelDrawParams* params) {
    TOVEL_RETURN_VAL_IF_FAIL(TOVEL_IS_SHAPE(shape), FALSE);
    TOVEL_RETURN_VAL_IF_FAIL(find != nullptr, FALSE);
    TOVEL_RETURN_VAL_IF_FAIL(params != nullptr, FALSE);
    // A find item names the shape it belongs to, and the slot may only judge parts of its own
    // shape.
    TOVEL_RETURN_VAL_IF_FAIL(find->shape == shape, FALSE);
    TOVEL_RETURN_VAL_IF_FAIL(TOVEL_SHAPE_GET_CLASS(shape)->is_find_sliced != nullptr, FALSE);

    TovelStyle* style = tovel_shape_get_style(shape);
    // Without a slicer, or with slicing disabled in the style, nothing is hidden. The style is
    // asked for a particular context, so the same part may be sliced away in one context and
    // visible in another.
    if (params->slicer == nullptr || !tovel_style_get_slice_enabled(style, params->context)) {
        return FALSE;
    }
    // Two modes settle the answer without looking at the part: OFF hides nothing and REMOVE_ALL
    // hides everything. In any other mode it depends on where the part lies, which only the
    // subclass knows.
    switch (tovel_style_get_slice_mode(style, params->context)) {
        case TOVEL_SLICE_OFF: return FALSE;
        case TOVEL_SLICE_REMOVE_ALL: return TRUE;
        default: return TOVEL_SHAPE_GET_CLASS(shape)->is_find_sliced(shape, find, params);
    }
}

gboolean tovel_shape_find_point(TovelShape* shape, const GdkRectangle* rect,
                                const TovelDrawParams* params, TovelFindFunc func, gpointer data) {
    TOVEL_RETURN_VAL_IF_FAIL(TOVEL_IS_SHAPE(shape), FALSE);
    TOVEL_RETURN_VAL_IF_FAIL(params != nullptr, FALSE);
    TOVEL_RETURN_VAL_IF_FAIL(rect != nullptr, FALSE);
    TOVEL_RETURN_VAL_IF_FAIL(func != nullptr, FALSE);
    const auto find = TOVEL_SHAPE_GET_CLASS(shape)->find_point;
    // Unlike the drawing slots this one runs outside bracket(), so neither the pose and origin nor
    // saved GL attributes are in place for it.
    return find != nullptr && find(shape, rect, params, func, data);
}

// Handles

gboolean tovel_shape_handle_click(TovelShape* shape, guint handle,
                                  const TovelMouseCommand* command) {
    return call_handle_slot(shape, &TovelShapeClass::handle_click, handle, command);
}

gboolean tovel_shape_handle_drag_start(TovelShape* shape, guint handle,
                                       const TovelMouseCommand* command) {
    return call_handle_slot(shape, &TovelShapeClass::handle_drag_start, handle, command);
}

gboolean tovel_shape_handle_drag_move(TovelShape* shape, guint handle,
                                      const TovelMouseCommand* command) {
    return call_handle_slot(shape, &TovelShapeClass::handle_drag_move, handle, command);
}

gboolean tovel_shape_handle_drag_end(TovelShape* shape, guint handle,
                                     const TovelMouseCommand* command) {
    return call_handle_slot(shape, &TovelShapeClass::handle_drag_end, handle, command);
}

TovelCursor* tovel_shape_get_handle_cursor(TovelShape* shape, guint handle) {
    TOVEL_RETURN_VAL_IF_FAIL(TOVEL_IS_SHAPE(shape), nullptr);
    const auto get_cursor = TOVEL_SHAPE_GET_CLASS(shape)->get_handle_cursor;
    return get_cursor ? get_cursor(shape, handle) : nullptr;
}

// Signals

void tovel_shape_changed(TovelShape* shape) {
    TOVEL_RETURN_IF_FAIL(TOVEL_IS_SHAPE(shape));
    g_signal_emit(shape, signals.changed, 0);
}

void tovel_shape_changed_front(TovelShape* shape) {
    TOVEL_RETURN_IF_FAIL(TOVEL_IS_SHAPE(shape));
    g_signal_emit(shape, signals.changed_front, 0);
}

void tovel_shape_selected(TovelShape* shape, guint item, TovelContext* context, gboolean selected) {
    TOVEL_RETURN_IF_FAIL(TOVEL_IS_SHAPE(shape));
    // The default handler passes the context straight on to tovel_context_changed(), so a bad one
    // is stopped here.
    TOVEL_RETURN_IF_FAIL(TOVEL_IS_CONTEXT(context));
    g_signal_emit(shape, signals.selected, 0, item, context, selected);
}

// Only emits the signal. The shape's memory goes when its last reference does, so a caller that
// holds one still has a valid shape afterwards.
void tovel_shape_destroy(TovelShape* shape) {
    TOVEL_RETURN_IF_FAIL(TOVEL_IS_SHAPE(shape));
    const tovel::Ref keep_alive(shape);  // a context may hold the only reference
    g_signal_emit(shape, signals.destroy, 0);
}

// Data kept per context

void tovel_shape_per_context_set(TovelShape* shape, TovelContext* context, guint id, gpointer data,
                                 GDestroyNotify destroy) {
    TOVEL_RETURN_IF_FAIL(TOVEL_IS_SHAPE(shape));
    TOVEL_RETURN_IF_FAIL(TOVEL_IS_CONTEXT(context));
    TOVEL_RETURN_IF_FAIL(id != 0);
    auto& table = shape->priv->per_context;
    const PerContextKey key = {context, id};
    // Takes the old entry out of the table but keeps it alive until the return. Its destroy
    // function thus runs when the new entry is in place, and may itself use the table.
    const auto replaced = table.extract(key);  // destroyed last
    // The smart pointer calls its deleter for any non-null data, so a null function has to become
    // one that does nothing.
    if (destroy == nullptr) destroy = [](gpointer) {};
    // With null data the entry taken out above is simply not replaced, which is how an entry is
    // removed.
    if (data != nullptr) table.emplace(key, PerContextData(data, destroy));
}

// The data stays owned by the shape, and the pointer is good until the entry is replaced or
// removed. Null means that there is no entry, as null itself is never stored.
gpointer tovel_shape_per_context_get(TovelShape* shape, TovelContext* context, guint id) {
    TOVEL_RETURN_VAL_IF_FAIL(TOVEL_IS_SHAPE(shape), nullptr);
    TOVEL_RETURN_VAL_IF_FAIL(TOVEL_IS_CONTEXT(context), nullptr);
    TOVEL_RETURN_VAL_IF_FAIL(id != 0, nullptr);
    const auto& table = shape->priv->per_context;
    const auto found = table.find({context, id});
    return found != table.end() ? found->second.get() : nullptr;
}

// Works across all contexts. With entries (A, 5), (A, 9) and (B, 5), removing id 5 leaves (A, 9),
// while removing context A leaves (B, 5).
void tovel_shape_per_context_remove_id(TovelShape* shape, guint id) {
    TOVEL_RETURN_IF_FAIL(TOVEL_IS_SHAPE(shape));
    TOVEL_RETURN_IF_FAIL(id != 0);
    remove_per_context_if(shape, [id](const PerContextKey& key) { return key.second == id; });
}

// Also serves as the default handler of "removed", so its parameters have to match that slot.
void tovel_shape_per_context_remove_context(TovelShape* shape, TovelContext* context) {
    TOVEL_RETURN_IF_FAIL(TOVEL_IS_SHAPE(shape));
    TOVEL_RETURN_IF_FAIL(TOVEL_IS_CONTEXT(context));
    remove_per_context_if(shape,
                          [context](const PerContextKey& key) { return key.first == context; });
}
