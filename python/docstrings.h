// The docstrings of the module's classes, each ending with the section of the guides in docs/
// that says more. Methods and functions show their signatures, from their rows.
#pragma once

namespace pytovel {

/// The docstring of the class `name`, or null.
const char* class_docstring(const char* name);

}  // namespace pytovel
