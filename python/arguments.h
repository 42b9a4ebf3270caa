// How one parameter of a C++ function is filled from Python, by its type and its keyword.
#pragma once

#include "python/convert.h"

#include <string_view>
#include <tuple>
#include <type_traits>

namespace pytovel {

/// The keyword of a parameter. A plain string makes a required one that refuses None.
template <bool IsOptional, bool IsNullable, typename Default = std::nullptr_t>
struct Keyword {
    static constexpr bool IS_OPTIONAL = IsOptional;
    static constexpr bool IS_NULLABLE = IsNullable;
    const char* name;
    Default omitted{};
};

/// A required pointer parameter; None passes null.
inline Keyword<false, true> or_none(const char* name) { return {name}; }

/// An optional pointer parameter; None or nothing passes null.
inline Keyword<true, true> optional(const char* name) { return {name}; }

/// An optional parameter with its default, which for a pointer may be `nullptr` or the value to
/// point to. None is not a way to omit it.
template <typename Default>
Keyword<true, false, Default> optional(const char* name, Default omitted) {
    return {name, omitted};
}

namespace detail {

inline Keyword<false, false> as_keyword(const char* name) { return {name}; }

template <bool IsOptional, bool IsNullable, typename Default>
auto as_keyword(const Keyword<IsOptional, IsNullable, Default>& keyword) {
    return keyword;
}

/// The code with which the interpreter's parser reads a `T` itself; empty for the other types.
template <typename T>
inline constexpr std::string_view PARSER_CODE = "";
template <>
inline constexpr std::string_view PARSER_CODE<int> = "i";
template <>
inline constexpr std::string_view PARSER_CODE<bool> = "i";
template <>
inline constexpr std::string_view PARSER_CODE<guint> = "I";
template <>
inline constexpr std::string_view PARSER_CODE<gint16> = "h";
template <>
inline constexpr std::string_view PARSER_CODE<guint16> = "H";
template <>
inline constexpr std::string_view PARSER_CODE<guchar> = "B";
template <>
inline constexpr std::string_view PARSER_CODE<char> = "c";
template <>
inline constexpr std::string_view PARSER_CODE<float> = "f";
template <>
inline constexpr std::string_view PARSER_CODE<double> = "d";
template <>
inline constexpr std::string_view PARSER_CODE<const char*> = "s";

/// Every input has a parser `CODE`, the `targets()` that the parser writes for it, a `convert()`
/// that runs after parsing, and the `get()` that is passed on.
template <typename T, typename Key>
class ParsedInput {
public:
    static constexpr std::string_view CODE = Key::IS_NULLABLE ? "z" : PARSER_CODE<T>;
    static_assert(!Key::IS_NULLABLE || std::is_pointer_v<T>, "a number needs a default");

    explicit ParsedInput(const Key& key) {
        if constexpr (Key::IS_OPTIONAL) value_ = key.omitted;
    }
    auto targets() { return std::tuple(&value_); }
    void convert() {}
    T get() const { return value_; }

private:
    std::conditional_t<std::is_same_v<T, bool>, int, T> value_{};
};

/// An input that the parser hands over as an object.
template <typename T, typename Key>
class ConvertedInput {
    using Bare = std::remove_cv_t<std::remove_pointer_t<T>>;
    static constexpr bool HAS_DEFAULT = !std::is_null_pointer_v<decltype(Key::omitted)>;
    static constexpr bool IS_WRAPPER =
        std::is_pointer_v<T> && !ValueType<Bare> && !std::is_same_v<Bare, PyObject>;
    static constexpr bool PARSER_CHECKS_CLASS =
        IS_WRAPPER && !RecordType<Bare> && !Key::IS_NULLABLE;

public:
    static constexpr std::string_view CODE = PARSER_CHECKS_CLASS ? "O!" : "O";

    explicit ConvertedInput(const Key& key) : key_(key) {}

    auto targets() {
        if constexpr (PARSER_CHECKS_CLASS) {
            return std::tuple(pygobject_lookup_class(tovel::type_of<Bare>()), &object_);
        } else {
            return std::tuple(&object_);
        }
    }

    void convert() {
        if (Key::IS_NULLABLE && object_ == Py_None) object_ = nullptr;
        if (object_) {
            value_ = converted();
        } else if constexpr (HAS_DEFAULT) {
            value_ = static_cast<Stored>(key_.omitted);
        }
    }

    T get() {
        if constexpr (std::is_pointer_v<T> && ValueType<Bare>) {
            return object_ || HAS_DEFAULT ? &value_ : nullptr;
        } else {
            return value_;
        }
    }

private:
    using Stored = std::conditional_t<ValueType<Bare>, Bare, T>;

    Stored converted() {
        if constexpr (ValueType<Bare>) {
            Bare value;
            from_object(object_, key_.name, value);
            return value;
        } else if constexpr (std::is_enum_v<T>) {
            return static_cast<T>(enum_from_object(object_, tovel::type_of<T>()));
        } else if constexpr (IS_WRAPPER) {
            return unwrapped();
        } else {
            return object_;
        }
    }

    Bare* unwrapped() {
        Bare* target = unwrap<Bare>(object_);
        if (!target) {
            raise(PyExc_TypeError, "%s should be a %s%s", key_.name,
                  g_type_name(tovel::type_of<Bare>()), Key::IS_NULLABLE ? " or None" : "");
        }
        // Python code that runs during the call may refill the caller's parameters.
        if constexpr (std::is_same_v<T, const TovelDrawParams*>) {
            snapshot_ = to_object(target);
            return unwrap<Bare>(snapshot_.get());
        }
        return target;
    }

    const Key& key_;
    PyObject* object_ = nullptr;
    Object snapshot_;
    Stored value_{};
};

/// Bytes with their length, as a `std::string_view`.
template <typename Key>
class ConvertedInput<std::string_view, Key> {
public:
    static constexpr std::string_view CODE = "s#";

    explicit ConvertedInput(const Key&) {}
    auto targets() { return std::tuple(&data_, &size_); }
    void convert() {}
    std::string_view get() const { return {data_, static_cast<std::size_t>(size_)}; }

private:
    const char* data_ = nullptr;
    Py_ssize_t size_ = 0;
};

template <typename T, typename Key>
using Input =
    std::conditional_t<PARSER_CODE<T>.empty(), ConvertedInput<T, Key>, ParsedInput<T, Key>>;

/// A pointer parameter through which the function returns something.
template <typename T>
class Output {
    static_assert(std::is_pointer_v<T> && !std::is_const_v<std::remove_pointer_t<T>>,
                  "a parameter without a keyword must be an output");

public:
    T get() { return &value_; }
    auto results() { return std::tuple<const std::remove_pointer_t<T>&>(value_); }

private:
    std::remove_pointer_t<T> value_{};
};

template <>
class Output<GError**> {
public:
    GError** get() { return &error_; }
    std::tuple<> results() { return check_error(error_), std::tuple(); }

private:
    GError* error_ = nullptr;
};

}  // namespace detail
}  // namespace pytovel
