/// The geometry of a mouse drag, for the camera and the slicer.
#pragma once

#include <cmath>
#include <optional>

#include "lib/scene/tovelcontext.h"

namespace tovel {

/// From the press at (u0, v0) to the pointer at (u1, v1), in a window of `width` by `height`.
struct Drag {
    double u0, v0, u1, v1;
    double width, height;

    /// Empty if the command's context has no area to measure the drag against.
    static std::optional<Drag> of(const TovelMouseCommand& command) {
        int width = 0;
        int height = 0;
        tovel_context_get_size(command.context, &width, &height);
        if (width <= 0 || height <= 0) return std::nullopt;
        return Drag{double(command.u0), double(command.v0), double(command.u1),
                    double(command.v1), double(width),      double(height)};
    }

    double du() const { return u1 - u0; }
    double dv() const { return v1 - v0; }

    /// A factor that grows from 1 by `per_height` for each window height dragged downwards; its
    /// reciprocal for a drag upwards.
    double growth(double per_height) const {
        const double factor = 1 + std::abs(dv()) / height * per_height;
        return dv() < 0 ? 1 / factor : factor;
    }
};

}  // namespace tovel
