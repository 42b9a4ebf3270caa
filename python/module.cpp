// Start-up of tovel2._tovel. The package has already selected and imported GTK 2.
#define PYTOVEL_DEFINES_API_TABLE
#include "python/object.h"

#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>

#include "lib/drawables/tovelinit.h"
#include "python/convert.h"
#include "python/docstrings.h"
#include "python/families.h"

namespace pytovel {
namespace {

constexpr char VERSION[] = "2.5.0 (r2761)";

/// A base class comes before the classes derived from it.
constexpr void (*FAMILIES[])(PyObject*) = {
    // clang-format off
    add_records,
    add_drawables,
    add_context,
    add_camera,
    add_commands,
    add_style,
    add_colourmap,
    add_texture,
    add_drawing,
    add_shape,
    add_slicer,
    add_renderers,
    add_marks,
    add_axes,
    add_planes,
    add_images,
    add_mesh,
    add_vshapes,
    add_ribbons,
    // clang-format on
};

/// Makes sure of the classes that are needed as bases and argument types. Looking them up also
/// has PyGObject load them, with its Python additions. Messages call the module `known_as`.
void require_classes(const char* module_name, const char* known_as,
                     std::initializer_list<const char*> class_names) {
    PyObject* imported = PyImport_ImportModule(module_name);
    if (!imported) raise(PyExc_ImportError, "could not import %s", known_as);
    const Object module = Object::take(imported);
    for (const char* name : class_names) {
        if (!PyObject_HasAttrString(module.get(), name)) {
            raise(PyExc_ImportError, "cannot import name %s from %s", name, known_as);
        }
    }
}

void import_bindings() {
    Object::take(pygobject_init(3, 0, 0));
    require_classes("gi.repository.GObject", "gobject", {"GObject"});
    require_classes("gi.repository.Gtk", "gtk", {"DrawingArea"});
    require_classes("gi.repository.Gdk", "gtk.gdk", {"Rectangle", "Window"});
    require_classes("gi.repository.GdkPixbuf", "gtk.gdk", {"Pixbuf"});
}

/// Gives the class of an enumeration or flags a docstring that names its values.
void document_values(PyObject* module, const char* name, GType type) {
    std::string text = class_docstring(name) ? class_docstring(name) : "";
    text += G_TYPE_IS_FLAGS(type) ? "\nA sum of" : "\nOne of";
    const auto add_value = [&](const char* value_name) {
        text.append(" tovel2.").append(value_name + std::string_view("TOVEL_").size()).append(",");
    };
    const std::unique_ptr<void, decltype(&g_type_class_unref)> values(g_type_class_ref(type),
                                                                      g_type_class_unref);
    if (G_TYPE_IS_FLAGS(type)) {
        const auto* flags = static_cast<const GFlagsClass*>(values.get());
        for (guint i = 0; i < flags->n_values; ++i) add_value(flags->values[i].value_name);
    } else {
        const auto* enums = static_cast<const GEnumClass*>(values.get());
        for (guint i = 0; i < enums->n_values; ++i) add_value(enums->values[i].value_name);
    }
    text.back() = '.';
    text += "\nSee docs/viewer.md#constants.";
    const Object cls = Object::take(PyObject_GetAttrString(module, name));
    const Object doc = Object::take(PyUnicode_FromString(text.c_str()));
    check(PyObject_SetAttrString(cls.get(), "__doc__", doc.get()) == 0);
}

/// Adds each type as a class without the prefix "Tovel", and its values without "TOVEL_".
template <typename... Enums>
void add_enums(PyObject* module) {
    for (GType type : {tovel::type_of<Enums>()...}) {
        const char* name = g_type_name(type) + std::string_view("Tovel").size();
        const auto add = G_TYPE_IS_FLAGS(type) ? pyg_flags_add : pyg_enum_add;
        check(add(module, name, "TOVEL_", type) != nullptr);
        document_values(module, name, type);
    }
}

void add_constants(PyObject* module) {
    add_enums<TovelAntialias, TovelBackfaceMode, TovelButton, TovelColourMode, TovelCommandModifier,
              TovelCursorName, TovelDepth, TovelDrawLevel, TovelDrawMode, TovelEye,
              TovelHandleShape, TovelMeshPrimitive, TovelModifier, TovelNumpyError, TovelNumpyType,
              TovelPbufferError, TovelQuality, TovelRotate, TovelScrollDirection, TovelSliceMode,
              TovelStereoMode, TovelTestFunc, TovelTexgen, TovelTextureFormat, TovelUp>(module);
    check(PyModule_AddStringConstant(module, "__version__", VERSION) == 0);
}

Object create_module() {
    static PyModuleDef definition = {
        PyModuleDef_HEAD_INIT, "_tovel", nullptr, -1, nullptr, nullptr, nullptr, nullptr, nullptr};
    Object module = Object::take(PyModule_Create(&definition));
    import_bindings();
    register_value_converters();
    add_constants(module.get());
    for (const auto add_family : FAMILIES) add_family(module.get());
    tovel_init(nullptr, nullptr);
    return module;
}

}  // namespace
}  // namespace pytovel

PyMODINIT_FUNC PyInit__tovel() { return pytovel::guarded(pytovel::create_module); }
