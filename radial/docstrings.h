// The docstrings of the module's functions, each opening with its signature for `help()` and
// `inspect.signature()` and ending with the section of docs/radial.md that says more.
#pragma once

namespace radiform {

/// The docstring of the function `name`, or null.
const char* docstring_of(const char* name);

}  // namespace radiform
