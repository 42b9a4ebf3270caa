// The two ways in which Python code draws a shape: `do_` methods in a subclass of any shape class,
// and plain `draw` methods in a subclass of PyShape.
#pragma once

#include "python/binding.h"

namespace pytovel {

/// The class methods `do_draw` and so on, through which an override reaches its parent's slot.
std::vector<Member> slot_class_methods();

/// From now on a Python subclass of a shape has the slots that it overrides call its methods.
void enable_slot_overrides();

/// The type behind PyShape.
GType pytovel_shape_get_type();

}  // namespace pytovel
