/*
 * Reads the parameters of each function from the signature that opens its docstring, and uses them
 * to lay out a call's arguments as one positional tuple. `add_signature` fills the table,
 * `bind_arguments` looks a function up in it at each call, and `name_unconverted_argument` goes
 * back to it to put a parameter's name before a conversion error. That last step also needs the
 * `ArgumentsOf` of the running call, kept in a stack for each thread. The table's keys are views
 * of the names passed in, so those strings must live as long as the table.
 */
#include "toolkit/python/signature.h"

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace korvane {
namespace {

struct Parameter {
    std::string name;
    Ref default_value;  // null for a parameter that must be given
};

using Parameters = std::vector<Parameter>;

/// The functions' parameters, read once at import, while the module is made.
std::unordered_map<std::string_view, Parameters>& signatures() {
    static std::unordered_map<std::string_view, Parameters> table;
    return table;
}

// Strips spaces only, not tabs. Text of nothing but spaces gives an empty view, which
// `parameters_of` takes as the end of the list.
std::string_view trimmed(std::string_view text) {
    const size_t first = text.find_first_not_of(' ');
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

[[noreturn]] void refuse_signature(const char* name) {
    raise_error(PyExc_ImportError, "the docstring of %s() opens with no signature that can be read",
                name);
}

/// None, an int or a float, as the signature writes it.
Ref default_value(const char* name, std::string_view text) {
    if (text == "None") return none();
    const std::string literal(text);
    char* end = nullptr;
    // A point or an exponent letter means a float: "0.5" and "1e-3" take the second branch, "10"
    // the first. "True" has an e, so it is tried as a float and refused.
    if (literal.find_first_of(".eE") == std::string::npos) {
        Ref value = Ref::take(PyLong_FromString(literal.c_str(), &end, 10));
        if (*end == '\0') return value;
    } else {
        const Ref source = to_python(literal.c_str());
        if (PyObject* const value = PyFloat_FromString(source.get())) return Ref::take(value);
        // Drops Python's own error, so that the `ImportError` below is the one raised.
        PyErr_Clear();
    }
    refuse_signature(name);
}

// For "f(a, b=2)", `open` is 1 and `close` is 8, which leaves "a, b=2" to split at the commas. The
// first ')' ends the list, so a default cannot hold brackets or commas.
Parameters parameters_of(const char* name, std::string_view text) {
    const size_t open = text.find('(');
    const size_t close = text.find(')');
    // Past this line both brackets are there and in order: text without a '(' is compared whole,
    // and cannot both equal the name and hold a ')'.
    if (text.substr(0, open) != name || close == std::string_view::npos) refuse_signature(name);
    Parameters parameters;
    std::string_view rest = text.substr(open + 1, close - open - 1);
    while (!trimmed(rest).empty()) {
        const size_t comma = rest.find(',');
        const std::string_view part = trimmed(rest.substr(0, comma));
        // Empties `rest` after the last part, which ends the loop. A comma at the end is accepted,
        // but "a,,b" gives a part with no name, refused below.
        rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
        if (part == "/") continue;  // none are positional only
        const size_t equals = part.find('=');
        Parameter parameter = {std::string(trimmed(part.substr(0, equals))), {}};
        if (equals != std::string_view::npos) {
            parameter.default_value = default_value(name, trimmed(part.substr(equals + 1)));
        } else if (!parameters.empty() && parameters.back().default_value) {
            // `bind_arguments` relies on this order when it looks at the last parameter alone to
            // choose between "at most" and "exactly".
            refuse_signature(name);  // a required parameter after an optional one
        }
        if (parameter.name.empty()) refuse_signature(name);
        parameters.push_back(std::move(parameter));
    }
    return parameters;
}

/// The innermost call's arguments on this thread.
thread_local const ArgumentsOf* arguments_being_read = nullptr;

/// Whether `object` converts by the argument format letter `unit`.
bool converts(PyObject* object, char unit) {
    // Somewhere for the conversion to write; the results are not used. A failed conversion leaves
    // its Python error set, for the caller to fetch.
    double number;
    int integer;
    const char* text;
    const char format[] = {unit, '\0'};
    switch (unit) {
        case 'd': return PyArg_Parse(object, format, &number);
        case 'i': return PyArg_Parse(object, format, &integer);
        case 's':
        case 'z': return PyArg_Parse(object, format, &text);
        default: return true;
    }
}

/// The position of the parameter that the keyword names, or -1.
Py_ssize_t position_of(const Parameters& parameters, PyObject* keyword) {
    // A string that has no UTF-8 form also gives null, with an error set. It is cleared so that
    // the caller can report an unexpected keyword instead.
    const char* const text = PyUnicode_Check(keyword) ? PyUnicode_AsUTF8(keyword) : nullptr;
    if (!text) {
        PyErr_Clear();
        return -1;
    }
    for (size_t i = 0; i < parameters.size(); ++i) {
        if (parameters[i].name == text) return static_cast<Py_ssize_t>(i);
    }
    return -1;
}

}  // namespace

void add_signature(const char* name, const char* docstring) {
    // Without an entry in the table the function still works, but by position only.
    if (!docstring) return;
    const std::string_view text = docstring;
    signatures()[name] = parameters_of(name, text.substr(0, text.find('\n')));
}

Ref bind_arguments(const char* name, PyObject* args, PyObject* kwargs) {
    const bool keywords = kwargs && PyDict_GET_SIZE(kwargs) > 0;
    const Py_ssize_t given = PyTuple_GET_SIZE(args);
    const auto found = signatures().find(name);
    if (found == signatures().end()) {
        if (keywords) raise_error(PyExc_TypeError, "%s() takes no keyword arguments", name);
        return Ref::share(args);
    }
    const Parameters& parameters = found->second;
    const Py_ssize_t count = std::ssize(parameters);
    // The arguments are complete and in order already, so no new tuple is needed.
    if (!keywords && given == count) return Ref::share(args);
    if (given > count) {
        const bool optional = count > 0 && parameters.back().default_value;
        raise_error(PyExc_TypeError, "%s() takes %s %zd argument%s (%zd given)", name,
                    optional ? "at most" : "exactly", count, count == 1 ? "" : "s",
                    given + (keywords ? PyDict_GET_SIZE(kwargs) : 0));
    }

    // Borrowed pointers, with null for a parameter not yet given. The null both exposes a keyword
    // that repeats an argument and calls for the default below.
    std::vector<PyObject*> bound(count, nullptr);
    for (Py_ssize_t i = 0; i < given; ++i) bound[i] = PyTuple_GET_ITEM(args, i);
    PyObject *keyword, *value;
    for (Py_ssize_t at = 0; keywords && PyDict_Next(kwargs, &at, &keyword, &value);) {
        const Py_ssize_t position = position_of(parameters, keyword);
        if (position < 0) {
            raise_error(PyExc_TypeError, "%s() got an unexpected keyword argument '%S'", name,
                        keyword);
        }
        if (bound[position]) {
            raise_error(PyExc_TypeError, "%s() got multiple values for argument '%s'", name,
                        parameters[position].name.c_str());
        }
        bound[position] = value;
    }
    // For "f(a, b=2)", the call f(a=1) gives (1, 2), while f(b=3) stops at position 1. The slots
    // start out null, so a tuple left half filled can still be released.
    Ref tuple = Ref::take(PyTuple_New(count));
    for (Py_ssize_t i = 0; i < count; ++i) {
        PyObject* const argument = bound[i] ? bound[i] : parameters[i].default_value.get();
        if (!argument) {
            raise_error(PyExc_TypeError, "%s() missing required argument '%s' (pos %zd)", name,
                        parameters[i].name.c_str(), i + 1);
        }
        // The tuple takes over a reference, and `argument` is borrowed, so it needs one of its
        // own.
        PyTuple_SET_ITEM(tuple.get(), i, Py_NewRef(argument));
    }
    return tuple;
}

// Makes this call the innermost and remembers the one around it, since a wrapper may be entered
// again before it returns. Objects must therefore end in the reverse of the order in which they
// were made, on the same thread.
ArgumentsOf::ArgumentsOf(const char* function, PyObject* args)
    : function(function), args(args), outer_(arguments_being_read) {
    arguments_being_read = this;
}

ArgumentsOf::~ArgumentsOf() { arguments_being_read = outer_; }

// Expects the error of a failed parse to be set. It converts the arguments again one by one, and
// the first that fails gives its name to the message, such as "resolution: must be real number,
// not str".
void name_unconverted_argument(PyObject* args, const char* format) {
    // Only a function's own arguments, not a tuple that one of them holds.
    const ArgumentsOf* const call = arguments_being_read;
    if (!call || call->args != args) return;
    const auto found = signatures().find(call->function);
    if (found == signatures().end()) return;
    const Parameters& parameters = found->second;
    PyObject *type, *value, *traceback;
    // Sets the first error aside, so that the trial conversions start with none pending.
    PyErr_Fetch(&type, &value, &traceback);
    Py_ssize_t at = 0;
    // One letter stands for one argument, so `at` moves with the letters but not with '|', and a
    // ':' ends them.
    for (const char* unit = format; *unit && *unit != ':'; ++unit) {
        if (*unit == '|') continue;
        if (at >= PyTuple_GET_SIZE(args) || at >= std::ssize(parameters)) break;
        if (!converts(PyTuple_GET_ITEM(args, at), *unit)) {
            // The same error again, now that it is known whose it is.
            Py_XDECREF(type);
            Py_XDECREF(value);
            Py_XDECREF(traceback);
            PyObject *again_type, *again, *again_traceback;
            PyErr_Fetch(&again_type, &again, &again_traceback);
            // A fetched error may not be an exception object yet, and its text can be had only
            // from one.
            PyErr_NormalizeException(&again_type, &again, &again_traceback);
            const Ref text = Ref::take(PyObject_Str(again));
            PyErr_Format(again_type, "%s: %U", parameters[at].name.c_str(), text.get());
            Py_XDECREF(again_type);
            Py_XDECREF(again);
            Py_XDECREF(again_traceback);
            return;
        }
        ++at;
    }
    // No single argument was at fault, as when their number is wrong, so the first error goes back
    // unchanged. This call takes over the three references.
    PyErr_Restore(type, value, traceback);
}

}  // namespace korvane
