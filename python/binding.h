// Python classes and functions as tables. Each row wraps one C++ callable, by its signature:
//
//     add_class<TovelThing>(module, "Thing", {
//         constructor(),
//         method("set_size", tovel_thing_set_size, "size"),
//         method("get_centre", tovel_thing_get_centre),
//         method("reset", tovel_thing_reset, "bbox", optional("orient", TRUE)),
//         method("set_camera", tovel_thing_set_camera, or_none("camera")),
//         predicate("get_is_lit", tovel_thing_get_is_lit),
//         factory("copy", tovel_thing_copy),
//         method("fade", tovel_thing_fade, "alpha").deprecated("use thing.set_alpha()"),
//         attribute("context", &TovelThing::context),
//     });
//
// The first parameter is the wrapped object. The next ones, as many as there are keywords, come
// from Python: numbers, strings, enumerations, objects, the value and record types of convert.h
// (by value, reference or pointer), or a borrowed `PyObject*`. Any that remain are outputs, and
// replace the function's own result: none gives None, one its value, several a tuple. A `GError**`
// among them raises. A result may be anything that to_object() takes.
//
// Where a method does more than call the library, its row names a function or lambda written to
// the same rules, which may raise().
#pragma once

#include "python/arguments.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace pytovel {

/// One row of a table.
struct Member {
    enum Kind { METHOD, CLASS_METHOD, FUNCTION, CONSTRUCTOR, ATTRIBUTE };

    /// Takes the instance or class (null for a function), the positional arguments and the keyword
    /// arguments (which may be null).
    using Call = std::function<Object(const Member&, PyObject*, PyObject*, PyObject*)>;

    Kind kind;
    std::string name;
    Call call;
    std::string format{};                     ///< for the interpreter's parser
    std::vector<const char*> keywords{};      ///< ends with null
    std::optional<std::string> error_name{};  ///< "TovelThing.name" unless set
    std::string deprecation{};
    Object (*finish)(const Object& result) = nullptr;
    bool takes_keywords = true;
    bool ignores_assignment = false;

    /// The name by which argument errors know it; empty for none.
    Member&& named_in_errors(std::string text) && {
        error_name = std::move(text);
        return std::move(*this);
    }
    Member&& unnamed_in_errors() && { return std::move(*this).named_in_errors(""); }

    /// Issues a DeprecationWarning before anything else.
    Member&& deprecated(std::string warning) && {
        deprecation = std::move(warning);
        return std::move(*this);
    }

    /// Gives the result as a bool: the signature cannot tell a gboolean from an int.
    Member&& returns_bool() &&;
    /// Drops the reference that came with the resulting object, so that its wrapper owns it.
    Member&& returns_new() &&;

    Member&& positional_only() && {
        takes_keywords = false;
        return std::move(*this);
    }
    Member&& ignoring_assignment() && {
        ignores_assignment = true;
        return std::move(*this);
    }
};

namespace detail {
void* receiver(PyObject* self, GType type);
void* create_instance(PyObject* self, GType type, PyObject* properties);
void adopt_instance(PyObject* self, void* object);
}  // namespace detail

/// The first parameter of a constructor's body: the wrapper that is still without its object.
template <typename T>
struct Construction {
    PyObject* self;

    /// Creates the object, of the type of the class being instantiated, so that a Python subclass'
    /// slots and signals work. The wrapper owns it. `properties` is a dictionary, or null.
    T* create(PyObject* properties = nullptr) const {
        return static_cast<T*>(detail::create_instance(self, tovel::type_of<T>(), properties));
    }

    /// Takes over an object that only the library can make, with its reference.
    void adopt(T* object) const { detail::adopt_instance(self, object); }
};

/// The first parameter of a class method: the type of the class that it was called on.
struct Class {
    GType type;
};

namespace detail {

struct NoReceiver {};

template <typename Self>
Self receiver_as(PyObject* self) {
    if constexpr (std::is_same_v<Self, NoReceiver>) {
        return {};
    } else if constexpr (std::is_same_v<Self, Class>) {
        const GType type = pyg_type_from_object(self);
        check(type != G_TYPE_INVALID);
        return {type};
    } else if constexpr (std::is_same_v<Self, PyObject*> || !std::is_pointer_v<Self>) {
        return Self{self};
    } else {
        return static_cast<Self>(receiver(self, tovel::type_of<std::remove_pointer_t<Self>>()));
    }
}

/// Calls `invoke()` and converts its result, or its outputs if it has any.
template <typename Invoke, typename... Outputs>
Object result_of(Invoke invoke, Outputs&... outputs) {
    if constexpr (sizeof...(outputs) == 0 && !std::is_void_v<decltype(invoke())>) {
        return to_object(invoke());
    } else {
        invoke();
        const auto results = std::tuple_cat(outputs.results()...);
        constexpr std::size_t COUNT = std::tuple_size_v<decltype(results)>;
        if constexpr (COUNT == 0) {
            return Object::none();
        } else if constexpr (COUNT == 1) {
            return to_object(std::get<0>(results));
        } else {
            return to_object(results);
        }
    }
}

/// Calls `body` with `receiver`, what Python gave for `inputs`, and fresh `Outputs`.
template <typename... Outputs, typename Body, typename Self, typename... Inputs>
Object parse_and_call(const Member& member, const Body& body, Self receiver, PyObject* args,
                      PyObject* kwargs, Inputs... inputs) {
    const auto parse = [&](auto... targets) {
        return PyArg_ParseTupleAndKeywords(args, kwargs, member.format.c_str(),
                                           const_cast<char**>(member.keywords.data()), targets...);
    };
    check(std::apply(parse, std::tuple_cat(inputs.targets()...)));
    (inputs.convert(), ...);
    const auto call = [&](auto... outputs) {
        return result_of([&] { return body(receiver, inputs.get()..., outputs.get()...); },
                         outputs...);
    };
    return call(Outputs()...);
}

template <std::size_t Index, typename... Params>
using ParamAt = std::remove_cvref_t<std::tuple_element_t<Index, std::tuple<Params...>>>;

template <typename Result, typename Self, typename... Params, typename... Keys, std::size_t... In,
          std::size_t... Out>
Member bind_indexed(Member::Kind kind, std::string name,
                    std::function<Result(Self, Params...)> body, std::index_sequence<In...>,
                    std::index_sequence<Out...>, Keys... keys) {
    auto call = [body = std::move(body), keys...](const Member& member, PyObject* self,
                                                  PyObject* args, PyObject* kwargs) {
        return parse_and_call<Output<ParamAt<sizeof...(In) + Out, Params...>>...>(
            member, body, receiver_as<Self>(self), args, kwargs,
            Input<ParamAt<In, Params...>, Keys>(keys)...);
    };
    Member member{kind, std::move(name), std::move(call)};
    [[maybe_unused]] const auto append = [&](std::string_view code, bool is_optional) {
        if (is_optional && member.format.find('|') == std::string::npos) member.format += '|';
        member.format += code;
    };
    (append(Input<ParamAt<In, Params...>, Keys>::CODE, Keys::IS_OPTIONAL), ...);
    member.keywords = {keys.name..., nullptr};
    return member;
}

template <typename Result, typename Self, typename... Params, typename... Keys>
Member bind(Member::Kind kind, std::string name, std::function<Result(Self, Params...)> body,
            Keys... keys) {
    static_assert(sizeof...(Keys) <= sizeof...(Params), "more keywords than parameters");
    return bind_indexed(kind, std::move(name), std::move(body), std::index_sequence_for<Keys...>(),
                        std::make_index_sequence<sizeof...(Params) - sizeof...(Keys)>(),
                        as_keyword(keys)...);
}

template <typename Result, typename... Params>
std::function<Result(NoReceiver, Params...)> without_receiver(
    std::function<Result(Params...)> body) {
    return [body = std::move(body)](NoReceiver, Params... params) { return body(params...); };
}

template <typename>
using AnyObject = PyObject*;

}  // namespace detail

template <typename Body, typename... Keys>
Member method(std::string name, Body body, Keys... keys) {
    return detail::bind(Member::METHOD, std::move(name), std::function(body), keys...);
}

/// A method whose result is a gboolean.
template <typename Body, typename... Keys>
Member predicate(std::string name, Body body, Keys... keys) {
    return method(std::move(name), body, keys...).returns_bool();
}

/// A method whose result is an object that the caller owns.
template <typename Body, typename... Keys>
Member factory(std::string name, Body body, Keys... keys) {
    return method(std::move(name), body, keys...).returns_new();
}

/// A method that raises `NotImplementedError` whatever its arguments.
Member not_implemented(std::string name);

/// `body` takes a `Class` first.
template <typename Body, typename... Keys>
Member class_method(std::string name, Body body, Keys... keys) {
    return detail::bind(Member::CLASS_METHOD, std::move(name), std::function(body), keys...);
}

/// A function of the module; `body` has no parameter for an object.
template <typename Body, typename... Keys>
Member function(std::string name, Body body, Keys... keys) {
    return detail::bind(Member::FUNCTION, std::move(name),
                        detail::without_receiver(std::function(body)), keys...);
}

/// A read-only attribute, from a getter.
template <typename Getter>
Member attribute(std::string name, Getter getter) {
    return detail::bind(Member::ATTRIBUTE, std::move(name), std::function(getter));
}

/// A read-only attribute, from a field.
template <typename T, typename Field>
Member attribute(std::string name, Field T::*field) {
    return attribute(std::move(name), [field](T* self) { return self->*field; });
}

/// `__init__`; `body` takes a `Construction<T>` first, and calls its create().
template <typename Body, typename... Keys>
Member constructor(Body body, Keys... keys) {
    return detail::bind(Member::CONSTRUCTOR, "__init__", std::function(body), keys...);
}

/// `__init__` whose arguments set the construct properties of the same names. Write an optional
/// one as `optional("name", nullptr)`.
template <typename... Keys>
Member property_constructor(Keys... keys) {
    const auto body = [keys...](Construction<GObject> object, detail::AnyObject<Keys>... values) {
        const Object properties = Object::take(PyDict_New());
        [[maybe_unused]] const auto set = [&](const char* name, PyObject* value) {
            if (value) check(PyDict_SetItemString(properties.get(), name, value) == 0);
        };
        (set(detail::as_keyword(keys).name, values), ...);
        object.create(properties.get());
    };
    return constructor(body, keys...);
}

/// `__init__` without arguments. A class with no constructor row inherits its base's.
inline Member constructor() { return property_constructor(); }

/// One table made of several.
std::vector<Member> joined(std::initializer_list<std::vector<Member>> tables);

/// Adds the class of a GObject type to the module. Its bases follow from the type, and must have
/// been added before.
void add_class(PyObject* module, const char* name, GType type, std::vector<Member> members);

template <typename T>
void add_class(PyObject* module, const char* name, std::vector<Member> members) {
    add_class(module, name, tovel::type_of<T>(), std::move(members));
}

void add_functions(PyObject* module, std::vector<Member> functions);

/// A type object "tovel2.`name`" to fill in, for what PyGObject registers as a static type: boxed
/// records and interfaces. Once it has, add_members() completes the class.
PyTypeObject* new_static_type(const char* name, Py_ssize_t instance_size);
void add_members(PyTypeObject* cls, GType type, std::vector<Member> members);

/// Whether `object` is written in C, as are the methods of these tables, bound or not.
bool is_builtin(PyObject* object);

}  // namespace pytovel
