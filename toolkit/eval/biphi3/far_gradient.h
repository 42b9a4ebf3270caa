#pragma once

#include "toolkit/eval/biphi3/far_field.h"

namespace korvane::biphi3 {

/// Like `add_far_fields`, and adds the exact gradients of the fields as they are cut.
void add_far_fields_with_gradients(int slot, std::span<const Visit> visits, const Panel* panels,
                                   const FarField* fields, const PointBlock& block,
                                   BlockSums& sums);

}  // namespace korvane::biphi3
