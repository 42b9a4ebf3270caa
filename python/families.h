// Each file of classes has one function here, which adds them, and any functions that go with
// them, to the module. Start-up calls these in the order of FAMILIES in module.cpp.
#pragma once

#include "python/object.h"

namespace pytovel {

void add_records(PyObject* module);
void add_drawables(PyObject* module);
void add_context(PyObject* module);
void add_camera(PyObject* module);
void add_commands(PyObject* module);
void add_style(PyObject* module);
void add_colourmap(PyObject* module);
void add_texture(PyObject* module);
void add_drawing(PyObject* module);
void add_shape(PyObject* module);
void add_slicer(PyObject* module);
void add_renderers(PyObject* module);
void add_marks(PyObject* module);
void add_axes(PyObject* module);
void add_planes(PyObject* module);
void add_images(PyObject* module);
void add_mesh(PyObject* module);
void add_vshapes(PyObject* module);
void add_ribbons(PyObject* module);

}  // namespace pytovel
