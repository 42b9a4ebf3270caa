// The classes Drawable, GtkWidget, Pbuffer and Tiler, and the services of the window system.
#include "python/binding.h"

#include <sys/utsname.h>

#include <cstdio>

#include "lib/drawables/tovelgtkwidget.h"
#include "lib/drawables/tovelpbuffer.h"
#include "lib/drawables/toveltiler.h"
#include "lib/scene/tovelcontext.h"
#include "lib/scene/toveldrawable.h"
#include "python/families.h"

// Fills the Python module with the drawable interface, the classes that go with it and two
// functions that deal with the system. Control enters at add_drawables, which registers the
// interface first, then the classes, then the functions. A constructor gets a Construction handle
// and fills it either with create() or by adopting an object from the library. Failures leave as
// Python exceptions, through raise, check, check_error or an empty Object.
TOVEL_BIND_GTYPE(GdkWindow, GDK_TYPE_WINDOW)

namespace pytovel {
namespace {

void add_drawable_interface(PyObject* module) {
    PyTypeObject* cls = new_static_type("Drawable", sizeof(PyObject));
    pyg_register_interface(PyModule_GetDict(module), "Drawable", tovel_drawable_get_type(), cls);
    // pyg_register_interface returns nothing, so a failure shows only as a pending Python
    // exception. It has to be caught here, before members are added to a type that is not
    // registered.
    check(!PyErr_Occurred());
    add_members(cls, tovel_drawable_get_type(),
                {method("get_context", tovel_drawable_get_context)});
}

void init_widget(Construction<TovelGtkWidget> widget) {
    // Without an open display this is null, and the script gets a RuntimeError before any widget
    // is created.
    if (!gdk_display_get_default()) raise(PyExc_RuntimeError, "could not open display");
    widget.create();
}

void init_pbuffer(Construction<TovelPbuffer> wrapper, int width, int height) {
    GError* error = nullptr;
    TovelPbuffer* pbuffer = tovel_pbuffer_new(width, height, &error);
    // The GError comes first because it carries the library's own reason. The null test after it
    // covers a failure that set no error.
    check_error(error);
    if (!pbuffer) raise(PyExc_RuntimeError, "could not create TovelPbuffer object");
    wrapper.adopt(pbuffer);
}

template <typename Render>
Member rendering(const char* name, Render render) {
    // Both drawing methods share this argument list, so a call with 640 and 480 alone passes 640,
    // 480, 1, FALSE.
    return method(name, render, "width", "height", optional("scale", 1),
                  optional("has_alpha", FALSE));
}

void add_tiler(PyObject* module) {
    add_class<TovelTiler>(
        module, "Tiler",
        {
            property_constructor(optional("context", nullptr)),
            rendering("draw_to_pixbuf", tovel_tiler_draw_to_pixbuf).returns_new(),
            rendering("draw_to_signal", tovel_tiler_draw_to_signal).returns_bool(),
            method("get_border", tovel_tiler_get_border),
            method("get_context", tovel_tiler_get_context),
            method("set_border", tovel_tiler_set_border, "border"),
            method("set_context", tovel_tiler_set_context, or_none("context")),
        });
}

/// The kernel's version, under the keys that callers know from Windows.
Object get_system_version() {
    utsname system{};
    // PyErr_SetFromErrno returns null, so the caller gets an empty Object with the OSError
    // pending.
    if (uname(&system) != 0) return Object::take(PyErr_SetFromErrno(PyExc_OSError));
    int major = 0, minor = 0, build = 0;
    // sscanf stops at the first mismatch and leaves the remaining numbers at 0. A release of
    // "5.15.0-91-generic" gives 5, 15, 0, while "6.1-rc3" gives 6, 1, 0.
    std::sscanf(system.release, "%d.%d.%d", &major, &minor, &build);
    // The "O" format takes its own reference, so the temporary made from the version text can go
    // at the end of this statement.
    return Object::take(Py_BuildValue("{sssisisisO}", "platform", "unknown", "major", major,
                                      "minor", minor, "build", build, "sp",
                                      to_object(system.version).get()));
}

void make_topmost(GdkWindow* window) { gdk_window_set_keep_above(window, TRUE); }

}  // namespace

void add_drawables(PyObject* module) {
    add_drawable_interface(module);
    add_class<TovelGtkWidget>(
        module, "GtkWidget",
        {constructor(init_widget), attribute("context", &TovelGtkWidget::context)});
    add_class<TovelPbuffer>(
        module, "Pbuffer",
        {
            constructor(init_pbuffer, "width", "height").named_in_errors("TovelPbuffer.__init__"),
            method("destroy", tovel_pbuffer_destroy),
            attribute("context", &TovelPbuffer::context),
        });
    add_tiler(module);
    add_functions(
        module, {
                    function("_win32_get_version", get_system_version),
                    function("_win32_make_topmost", make_topmost, "gdk_window").unnamed_in_errors(),
                });
}

}  // namespace pytovel
