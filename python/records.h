// The wrappers of boxed records.
//
// Draw parameters, find items and commands name objects without holding references. Python can
// keep a copy for as long as it likes, so the copy's wrapper holds the references instead.
#pragma once

#include "python/object.h"

namespace pytovel {

/// Makes a boxed wrapper hold the objects that its record names now.
void hold_named_objects(PyObject* wrapper);

/// False for a boxed wrapper without a record, or with one that names objects it does not hold.
bool is_usable_record(PyObject* wrapper);

}  // namespace pytovel
