/*
 * Implements a shape whose behaviour each test sets through its Private data. The class
 * initialiser points the shape's slots at functions that draw the stored quads, run an optional
 * hook, or log the call as text. Drawing and picking share draw_quads, so an item's number is its
 * quad's index. new_test_shape derives the box and origin from the quads, and add_test_shape
 * passes the result to a context.
 */
#include "tests/viewer/test_shape.h"

#include "lib/base/tovelowners.h"
#include "lib/gl/tovelopengl.h"
#include "lib/scene/tovelcontext.h"

using tovel::test::Quad;
using tovel::test::TestShape;

struct TestShapeClass {
    TovelShapeClass parent_class;
};

namespace {

// The cast relies on parent being the first member of TestShape.
TestShape::Private& state_of(TovelShape* shape) {
    return *reinterpret_cast<TestShape*>(shape)->priv;
}

void draw_quads(const TovelShape* shape, const std::vector<Quad>& quads) {
    guint number = 0;
    for (const auto& [left, bottom, right, top, z, colour] : quads) {
        tovel_draw_handle_number(number++);
        tovel::gl_colour(colour);
        const tovel::PrimitiveScope quad(GL_QUADS);
        for (const TovelVector& corner :
             {TovelVector{left, bottom, z}, {right, bottom, z}, {right, top, z}, {left, top, z}}) {
            // Vertices go out relative to the shape's origin: with origin (10, 20, 0), the corner
            // (30, 20, 0) is sent as (20, 0, 0).
            tovel::gl_vertex(corner - shape->origin);
        }
    }
}

void draw(TovelShape* shape, const TovelDrawParams* params) {
    auto& state = state_of(shape);
    ++state.n_draws;
    glDisable(GL_LIGHTING);
    draw_quads(shape, state.quads);
    if (state.on_draw) state.on_draw(params);
}

void draw_front(TovelShape* shape, const TovelDrawParams* params) {
    if (state_of(shape).on_draw_front) state_of(shape).on_draw_front(params);
}

// Leaves n_draws and on_draw alone, so a pick does not count as a drawn frame.
void draw_for_select(TovelShape* shape, const TovelDrawParams* params) {
    draw_quads(shape, state_of(shape).quads);
    if (state_of(shape).on_draw_for_select) state_of(shape).on_draw_for_select(params);
}

// With takes_commands false a call is still logged, but reported to the caller as not taken.
gboolean record(TovelShape* shape, const std::string& call, guint handle) {
    state_of(shape).calls.push_back(call + ' ' + std::to_string(handle));
    return state_of(shape).takes_commands;
}

}  // namespace

G_DEFINE_TYPE(TestShape, test_shape, tovel_shape_get_type())

static void test_shape_init(TestShape* self) { self->priv = new TestShape::Private; }

static void test_shape_class_init(TestShapeClass* klass) {
    G_OBJECT_CLASS(klass)->finalize = tovel::finalize_private<TestShape>;
    TovelShapeClass* slots = TOVEL_SHAPE_CLASS(klass);
    slots->draw = draw;
    slots->draw_front = draw_front;
    slots->draw_for_select = draw_for_select;
    slots->draw_handles = [](auto* shape, auto*) { draw_quads(shape, state_of(shape).handles); };
    slots->get_handle_cursor = [](auto* shape, guint) { return state_of(shape).handle_cursor; };
    slots->handle_click = [](auto* shape, guint n, auto*) { return record(shape, "click", n); };
    slots->handle_drag_start = [](auto* shape, guint n, auto*) {
        return record(shape, "start", n);
    };
    slots->handle_drag_move = [](auto* shape, guint n, auto*) { return record(shape, "move", n); };
    slots->handle_drag_end = [](auto* shape, guint n, auto*) { return record(shape, "end", n); };
    slots->handle_enter = [](auto* shape, guint n, auto*) { return record(shape, "enter", n); };
    slots->handle_leave = [](auto* shape, guint n, auto*) { return record(shape, "leave", n); };
}

TestShape* tovel::test::new_test_shape(std::vector<Quad> quads) {
    auto* self = new_object<TestShape>();
    if (!quads.empty()) {
        // The box starts at a real corner; starting from zeros would stretch it to (0, 0, 0).
        // Without quads, box and origin are left as they were.
        const TovelVector first = {quads[0].left, quads[0].bottom, quads[0].z};
        TovelBoundingBox box = {first, first};
        for (const Quad& quad : quads) {
            box.include({quad.left, quad.bottom, quad.z});
            box.include({quad.right, quad.top, quad.z});
        }
        tovel_shape_set_bbox(self->shape(), &box);
        tovel_shape_set_origin(self->shape(), &first);
    }
    self->priv->quads = std::move(quads);
    return self;
}

TestShape* tovel::test::add_test_shape(TovelContext* context, std::vector<Quad> quads) {
    // The local reference ends on return, so the pointer handed back is borrowed and lasts only
    // while the context or another owner holds the shape.
    const Ref self = adopt(new_test_shape(std::move(quads)));
    tovel_context_add_shape(context, self->shape());
    return self;
}
