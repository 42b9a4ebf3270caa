/// A shape for tests and benchmarks: unlit quads, and hooks for anything else.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "lib/scene/tovelshape.h"

namespace tovel::test {

/// A rectangle that faces up the z axis.
struct Quad {
    double left, bottom, right, top;
    double z = 0;
    TovelRgba colour = {1, 0, 0, 1};
};

struct TestShape {
    TovelShape parent;

    using DrawHook = std::function<void(const TovelDrawParams*)>;

    struct Private {
        std::vector<Quad> quads;    ///< picked as the items 0, 1, ...
        std::vector<Quad> handles;  ///< picked as the handles 0, 1, ... and not drawn
        DrawHook on_draw;           ///< runs in the `draw` slot, after the quads
        DrawHook on_draw_front;
        DrawHook on_draw_for_select;
        bool takes_commands = true;
        TovelCursor* handle_cursor = nullptr;

        int n_draws = 0;
        std::vector<std::string> calls;  ///< of the handle slots, such as "click 2"
    };
    Private* priv;

    TovelShape* shape() { return &parent; }
};

/// A new shape whose box, if it has any quads, holds them.
TestShape* new_test_shape(std::vector<Quad> quads = {});

/// The same, added to and owned by `context`.
TestShape* add_test_shape(TovelContext* context, std::vector<Quad> quads = {});

}  // namespace tovel::test

TOVEL_DECLARE_GTYPE(tovel::test::TestShape, test_shape)
