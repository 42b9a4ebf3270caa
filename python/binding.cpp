/*
 * Turns tables of Member rows into Python classes, attributes and functions. add_class() and
 * add_functions() pass their rows to install(), which moves each into an Installed record and
 * wraps it in a Callable or a getset descriptor that points back at that record. A call from
 * Python then runs through callable_call() or get_attribute() to invoke(), which applies the row's
 * options around its C++ body. Errors travel as C++ exceptions as far as guarded(), at the edge to
 * the interpreter. Classes must be added bases first, because bases_of() looks the base classes up
 * by GType.
 */
#include "python/binding.h"

#include "python/docstrings.h"

namespace pytovel {
namespace {

constexpr char PACKAGE[] = "tovel2";

/// A row in use. Like the module, it lives until the process ends.
struct Installed {
    // After install(), the format here also carries the name for argument errors.
    Member member;
    PyTypeObject* owner;  ///< null for a function
    // Shared by __doc__ and repr().
    std::string signature{};
    // The descriptor keeps a pointer to this struct, so it has to stay at a fixed address for as
    // long as the class exists.
    PyGetSetDef getset{};
};

/// The Python callable of a row. The interpreter's own method descriptors carry no closure, and
/// so would need a C function compiled for every row instead of one for every signature.
struct Callable {
    // Has to come first, since the interpreter handles a Callable through a plain PyObject
    // pointer.
    PyObject_HEAD
    const Installed* row;
};

// The cast is unchecked: pass only instances of callable_type().
const Installed& row_of(PyObject* callable) { return *reinterpret_cast<Callable*>(callable)->row; }

Object invoke(const Member& member, PyObject* self, PyObject* args, PyObject* kwargs) {
    if (!member.deprecation.empty()) warn_deprecated(member.deprecation.c_str());
    // An absent dictionary and an empty one both count as no keywords.
    if (!member.takes_keywords && kwargs && PyDict_GET_SIZE(kwargs) > 0) {
        raise(PyExc_TypeError, "%s() takes no keyword arguments", member.name.c_str());
    }
    Object result = member.call(member, self, args, kwargs);
    if (member.finish) result = member.finish(result);
    // Code run by the call, such as a Python callback, may leave an exception pending although the
    // call itself returned. The interpreter does not allow a result together with a pending
    // exception, so the result is dropped here.
    check(!PyErr_Occurred());
    return result;
}

/// Whether `self` is an instance of the row's class or, for a class method, a subclass.
bool applies_to(const Installed& row, PyObject* self) {
    if (row.member.kind != Member::CLASS_METHOD) return PyObject_TypeCheck(self, row.owner);
    // The type check must come first, as it is what makes the cast valid.
    return PyType_Check(self) && PyType_IsSubtype(reinterpret_cast<PyTypeObject*>(self), row.owner);
}

// A bound method puts its instance or class in front of the arguments, so bound and unbound calls
// arrive alike: `thing.set_size(3)` comes in as (thing, 3), and the body sees `thing` and (3).
// Functions have no owner and get their arguments whole.
PyObject* callable_call(PyObject* callable, PyObject* args, PyObject* kwargs) {
    return guarded([&] {
        const Installed& row = row_of(callable);
        if (!row.owner) return invoke(row.member, nullptr, args, kwargs);

        const Py_ssize_t count = PyTuple_GET_SIZE(args);
        // Without arguments None stands in for self. It fails the check below, which gives a
        // TypeError instead of a read past the end of the tuple.
        PyObject* self = count > 0 ? PyTuple_GET_ITEM(args, 0) : Py_None;
        if (!applies_to(row, self)) {
            raise(PyExc_TypeError,
                  "descriptor '%s' for '%s' objects doesn't apply to a '%s' object",
                  row.member.name.c_str(), row.owner->tp_name, Py_TYPE(self)->tp_name);
        }
        const Object rest = Object::take(PyTuple_GetSlice(args, 1, count));
        return invoke(row.member, self, rest.get(), kwargs);
    });
}

// Runs on attribute lookup. `instance` is null when the lookup was on the class itself; a method
// then comes back unbound and expects its object as the first argument. A class method binds to
// the class in either case.
PyObject* callable_bind(PyObject* callable, PyObject* instance, PyObject* cls) {
    const Member::Kind kind = row_of(callable).member.kind;
    if (kind == Member::CLASS_METHOD) {
        // The descriptor protocol lets `cls` be null when an instance is given.
        return PyMethod_New(callable, cls ? cls : reinterpret_cast<PyObject*>(Py_TYPE(instance)));
    }
    const bool binds = instance && kind != Member::FUNCTION;
    return binds ? PyMethod_New(callable, instance) : Py_NewRef(callable);
}

PyObject* callable_name(PyObject* callable, void*) {
    return PyUnicode_FromString(row_of(callable).member.name.c_str());
}

PyObject* callable_doc(PyObject* callable, void*) {
    return PyUnicode_FromString(row_of(callable).signature.c_str());
}

PyObject* callable_repr(PyObject* callable) {
    return PyUnicode_FromFormat("<built-in %s>", row_of(callable).signature.c_str());
}

PyTypeObject* callable_type() {
    // Static because the type keeps pointing at the array; the empty entry ends it.
    static PyGetSetDef attributes[] = {{"__name__", callable_name, nullptr, nullptr, nullptr},
                                       {"__doc__", callable_doc, nullptr, nullptr, nullptr},
                                       {}};
    // Made on first use and then shared. It has no tp_new, so Python code cannot create a Callable
    // without a row.
    static PyTypeObject* const type = [] {
        PyTypeObject* made = new_static_type("builtin", sizeof(Callable));
        // Replaces the flags from new_static_type(), dropping the one that permits subclasses.
        // That is why is_builtin() can compare the type exactly.
        made->tp_flags = Py_TPFLAGS_DEFAULT;
        made->tp_call = callable_call;
        made->tp_descr_get = callable_bind;
        made->tp_repr = callable_repr;
        made->tp_getset = attributes;
        // Must follow the slot assignments, because this step builds the type's dictionary from
        // them.
        check(PyType_Ready(made) == 0);
        return made;
    }();
    return type;
}

// The getset descriptor has already checked the class of `self`, so applies_to() is not needed.
// The empty tuple satisfies the argument parser, which does not accept null for it.
PyObject* get_attribute(PyObject* self, void* row) {
    return guarded([&] {
        const Object no_args = Object::take(PyTuple_New(0));
        return invoke(static_cast<Installed*>(row)->member, self, no_args.get(), nullptr);
    });
}

// Returning 0 reports success, so assigning or deleting has no effect and raises nothing. With no
// setter at all, Python raises AttributeError.
int ignore_assignment(PyObject*, PyObject*, void*) { return 0; }

/// As in "reset(bbox, [centre], [radius])".
std::string signature_of(const Member& member) {
    std::string text = member.name + "(";
    const char* const* keyword = member.keywords.data();
    bool is_optional = false;
    // Relies on the format having exactly one letter for each keyword. With "O|ii" and the
    // keywords bbox, centre and radius, `O` gives "bbox", the bar turns brackets on, and the two
    // `i` give "[centre], [radius]".
    for (char code : member.format) {
        is_optional |= code == '|';
        if (!g_ascii_isalpha(code)) continue;
        if (keyword != member.keywords.data()) text += ", ";
        text.append(is_optional ? "[" : "").append(*keyword).append(is_optional ? "]" : "");
        ++keyword;
    }
    return text + ")";
}

/// The callable or descriptor of a row.
Object install(Member member, PyTypeObject* owner, const std::string& default_error_name) {
    // Never freed: descriptors and callables hold bare pointers to it.
    auto* row = new Installed{std::move(member), owner};
    // Has to precede the change to the format below, or the letters of the error name would be
    // taken for arguments.
    row->signature = signature_of(row->member);
    // An error name that is set but empty differs from an unset one: it suppresses the suffix,
    // while an unset one falls back to the default.
    const std::string error_name = row->member.error_name.value_or(default_error_name);
    if (!error_name.empty()) row->member.format.append(":").append(error_name);

    if (row->member.kind == Member::ATTRIBUTE) {
        row->getset = {row->member.name.c_str(), get_attribute,
                       row->member.ignores_assignment ? ignore_assignment : nullptr, nullptr, row};
        return Object::take(PyDescr_NewGetSet(owner, &row->getset));
    }
    Object callable = Object::take(PyType_GenericAlloc(callable_type(), 0));
    // The allocation is zeroed, so the row must be set before anyone can use the callable.
    reinterpret_cast<Callable*>(callable.get())->row = row;
    return callable;
}

/// The class of the parent type, and those of the interfaces that `type` adds to it.
Object bases_of(GType type) {
    const GType parent = g_type_parent(type);
    // The parent stays first, as add_class() takes the metaclass from the first base.
    std::vector<GType> base_types{parent};
    const tovel::Owned<GType> interfaces(g_type_interfaces(type, nullptr));
    for (const GType* interface = interfaces.get(); *interface; ++interface) {
        // Interfaces that the parent implements are already inherited through its class.
        if (!g_type_is_a(parent, *interface)) base_types.push_back(*interface);
    }
    std::vector<Object> bases;
    bases.reserve(base_types.size());
    for (GType base : base_types) {
        bases.push_back(Object::borrow(reinterpret_cast<PyObject*>(pygobject_lookup_class(base))));
    }
    return Object::take(PyList_AsTuple(to_object(bases).get()));
}

}  // namespace

// There is one `finish` per row, so the last of returns_bool() and returns_new() to be applied
// wins.
Member&& Member::returns_bool() && {
    finish = [](const Object& result) { return to_object(is_true(result.get())); };
    return std::move(*this);
}

Member&& Member::returns_new() && {
    finish = [](const Object& result) {
        // The wrapper holds a reference of its own by now. A new object thus goes from two
        // references to one, and dies with its wrapper. None has no object to release.
        if (result.get() != Py_None) g_object_unref(pygobject_get(result.get()));
        return result;
    };
    return std::move(*this);
}

// The earlier class check looks only at the Python type. An instance can pass it and still have no
// object behind it, for example when a subclass' __init__ did not call its base's.
void* detail::receiver(PyObject* self, GType type) {
    void* instance = unwrap(self, type);
    if (!instance) raise(PyExc_TypeError, "self should be a %s", g_type_name(type));
    return instance;
}

// Only GObject's own __init__ knows how to tie a Python subclass' instance to its wrapper, and it
// also sinks a widget's floating reference.
void* detail::create_instance(PyObject* self, GType type, PyObject* properties) {
    const Object no_args = Object::take(PyTuple_New(0));
    // GObject's __init__ takes construct properties as keyword arguments, hence the dictionary in
    // that place.
    check(PyGObject_Type.tp_init(self, no_args.get(), properties) == 0);
    if (!pygobject_get(self)) raise(PyExc_RuntimeError, "could not create %%(typename)s object");
    return receiver(self, type);
}

void detail::adopt_instance(PyObject* self, void* object) {
    if (pygobject_get(self)) {
        g_object_unref(object);  // a repeated __init__ keeps the first object, as GObject's does
        return;
    }
    // Takes over the caller's reference without adding one. It must be stored before registration,
    // which finds the object through the wrapper.
    pygobject_get(self) = G_OBJECT(object);
    pygobject_register_wrapper(self);
}

// The body never parses its arguments, so the row needs neither format nor keywords. PythonError
// reports the exception that was just set.
Member not_implemented(std::string name) {
    return {Member::METHOD, std::move(name),
            [](const Member&, PyObject*, PyObject*, PyObject*) -> Object {
                PyErr_SetNone(PyExc_NotImplementedError);
                throw PythonError();
            }};
}

// Keeps the order of the tables. Since add_members() stores rows in turn, a later row replaces an
// earlier one of the same name.
std::vector<Member> joined(std::initializer_list<std::vector<Member>> tables) {
    std::vector<Member> members;
    for (const auto& table : tables) members.insert(members.end(), table.begin(), table.end());
    return members;
}

// PyGObject's classes are heap types, from which a static type cannot derive. So the class is made
// as a class statement would make it; its __gtype__ stops the metaclass registering a new type.
void add_class(PyObject* module, const char* name, GType type, std::vector<Member> members) {
    g_type_class_ref(type);  // installs properties, signals and style items, for good
    const Object bases = bases_of(type);
    const Object gtype = Object::take(pyg_type_wrapper_new(type));
    auto* metaclass = reinterpret_cast<PyObject*>(Py_TYPE(PyTuple_GET_ITEM(bases.get(), 0)));
    // The `z` code turns a null docstring into None.
    const Object cls = Object::take(
        PyObject_CallFunction(metaclass, "sO{sOsssz}", name, bases.get(), "__gtype__", gtype.get(),
                              "__module__", PACKAGE, "__doc__", class_docstring(name)));
    // Only possible once the class exists, as each row records its owner.
    add_members(reinterpret_cast<PyTypeObject*>(cls.get()), type, std::move(members));
    // Lets PyGObject find this class from the GType, which bases_of() depends on for derived
    // types.
    check(PyObject_SetAttrString(gtype.get(), "pytype", cls.get()) == 0);
    check(PyModule_AddObjectRef(module, name, cls.get()) == 0);
}

void add_functions(PyObject* module, std::vector<Member> functions) {
    for (Member& function : functions) {
        // Copied because install() consumes the row.
        const std::string name = function.name;
        const Object callable = install(std::move(function), nullptr, name);
        check(PyModule_AddObjectRef(module, name.c_str(), callable.get()) == 0);
    }
}

// The caller fills in further slots and runs PyType_Ready(); add_members() needs the dictionary
// that this creates. The name is allocated and never freed, as the type refers to it throughout.
PyTypeObject* new_static_type(const char* name, Py_ssize_t instance_size) {
    auto* type = new PyTypeObject{};
    Py_SET_REFCNT(type, 1);
    Py_SET_TYPE(type, &PyType_Type);
    type->tp_name = g_strconcat(PACKAGE, ".", name, nullptr);
    type->tp_basicsize = instance_size;
    type->tp_flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_BASETYPE;
    type->tp_doc = class_docstring(name);
    return type;
}

void add_members(PyTypeObject* cls, GType type, std::vector<Member> members) {
    for (Member& member : members) {
        const std::string name = member.name;
        // Gives "tovel2.Camera.__init__" for a constructor, but "TovelCamera.reset" for a method.
        const std::string error_name = member.kind == Member::CONSTRUCTOR
                                           ? std::string(PACKAGE) + "." + cls->tp_name + "." + name
                                           : std::string(g_type_name(type)) + "." + name;
        const Object value = install(std::move(member), cls, error_name);
        // Only heap types accept attribute assignment; for a static type it raises TypeError, so
        // the dictionary is written directly.
        if (PyType_HasFeature(cls, Py_TPFLAGS_HEAPTYPE)) {
            // Assignment also fills the slot behind a name such as __init__.
            check(PyObject_SetAttrString(reinterpret_cast<PyObject*>(cls), name.c_str(),
                                         value.get()) == 0);
        } else {
            check(PyDict_SetItemString(cls->tp_dict, name.c_str(), value.get()) == 0);
        }
    }
    // Direct writes to the dictionary bypass the interpreter's method cache, which would otherwise
    // keep serving old lookups.
    PyType_Modified(cls);
}

bool is_builtin(PyObject* object) {
    // Binding wraps a Callable in an ordinary method object, so the function inside is what has to
    // be tested.
    if (PyMethod_Check(object)) object = PyMethod_GET_FUNCTION(object);
    return PyCFunction_Check(object) || Py_IS_TYPE(object, callable_type());
}

}  // namespace pytovel
