/// How TovelAxes is drawn.
#pragma once

#include <array>

#include "lib/base/tovelowners.h"
#include "lib/scene/tovelshape.h"

namespace tovel {

/// See tovelaxes.h for the meaning of each.
struct AxesSettings {
    std::array<Owned<char>, 3> labels;
    TovelVector scale = {1, 1, 1};
    bool show_grid = false;
    bool show_ticks = false;
    bool is_auto = true;
    TovelBoundingBox manual_bbox = TOVEL_BOUNDING_BOX_DEFAULT;
    TovelMatrix manual_orient = TovelMatrix::identity();
};

struct AxesParts {
    bool fore, rear;
};

void install_axes_style_items();

/// `shape` gives the style and the depth writing.
void draw_axes(TovelShape* shape, const AxesSettings& settings, AxesParts parts,
               const TovelDrawParams& params);

}  // namespace tovel
