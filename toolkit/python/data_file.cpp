// Wrappers for the Morva data file. An item's dimensions are its array's shape reversed.

#include "toolkit/python/arrays.h"

#include <cerrno>

#include "toolkit/formats/morva/morva_file.h"
#include "toolkit/python/file_stream.h"
#include "toolkit/python/module.h"

namespace korvane {
namespace {

/// In the order of `MorvaFile_Type`.
constexpr const char* ARRAY_TYPES[] = {"uint8", "int32", "float64", "S1"};

// Shared by the checks on a saved item. Being `[[noreturn]]`, it can also end a `switch` in a
// function that returns a value.
[[noreturn]] void invalid_element() {
    raise_error(PyExc_TypeError, "save argument 2 element invalid");
}

/// A zeroed array of the type's elements. Its pages become resident only as they are filled.
Ref new_array(int type, std::span<const npy_intp> shape) {
    PyArray_Descr* element = nullptr;
    check(PyArray_DescrConverter(to_python(ARRAY_TYPES[type]).get(), &element));
    // `PyArray_Zeros` takes over the reference to `element` that the converter handed out, so
    // nothing is released here.
    return Ref::take(PyArray_Zeros(static_cast<int>(shape.size()), shape.data(), element, 0));
}

std::vector<npy_intp> shape_of(const Ref& array) {
    const npy_intp* const sizes = PyArray_DIMS(as_array(array));
    return {sizes, sizes + PyArray_NDIM(as_array(array))};
}

/// A number that a byte can hold is stored as it is, and any other as 1.
uint8_t boolean_byte(double number) {
    // 255 stays 255 and 2.7 is cut to 2, while 256, 0.5, -3 and NaN all become 1. Only zero gives
    // 0. The lower bound of 1 keeps fractions such as 0.5 from being cut to 0, which would read as
    // false.
    return number >= 1 && number <= UINT8_MAX ? static_cast<uint8_t>(number) : number != 0;
}

Ref booleans_from(PyObject* values) {
    const auto numbers = Array<double>::from(values);
    Ref booleans = new_array(MorvaFile_BOOL, shape_of(numbers));
    std::transform(numbers.data(), numbers.data() + PyArray_SIZE(as_array(numbers)),
                   elements<uint8_t>(booleans), boolean_byte);
    return booleans;
}

/// One byte per character, by Latin-1. A string, or an array's longer strings, add a last axis.
Ref characters_from(PyObject* values) {
    if (PyUnicode_Check(values)) {
        // Recurses once, into the bytes branch below. The temporary that owns the encoded bytes
        // lives until the call returns, by which time they have been copied.
        return characters_from(Ref::take(PyUnicode_AsLatin1String(values)).get());
    }
    if (PyBytes_Check(values)) {
        const npy_intp length = PyBytes_GET_SIZE(values);
        Ref characters = new_array(MorvaFile_CHAR, {&length, 1});
        std::copy_n(PyBytes_AS_STRING(values), length, elements<char>(characters));
        return characters;
    }

    // Native byte order matters because the loop below reads the elements of a Unicode array
    // directly as `Py_UCS4`.
    const Ref strings = Ref::take(PyArray_CheckFromAny(
        values, nullptr, 0, 0, NPY_ARRAY_IN_ARRAY | NPY_ARRAY_NOTSWAPPED, nullptr));
    const int type = PyArray_TYPE(as_array(strings));
    if (type != NPY_STRING && type != NPY_UNICODE && type != NPY_UBYTE) invalid_element();
    // NumPy stores a Unicode string as four bytes per character, so an item of 20 bytes is 5
    // characters wide. For byte strings and uint8 the item size is the width itself.
    const npy_intp width =
        PyArray_ITEMSIZE(as_array(strings)) / (type == NPY_UNICODE ? sizeof(Py_UCS4) : 1);
    std::vector<npy_intp> shape = shape_of(strings);
    // An array of shape (2,) holding "ab" and "cde" has width 3 and becomes (2, 3), with "ab"
    // padded by a zero byte. At width 1 the shape stays as it was, so an array of single
    // characters gains no axis.
    if (width != 1) shape.push_back(width);

    Ref characters = new_array(MorvaFile_CHAR, shape);
    for (npy_intp i = 0; i < PyArray_SIZE(as_array(characters)); ++i) {
        const Py_UCS4 code =
            type == NPY_UNICODE ? elements<Py_UCS4>(strings)[i] : elements<uint8_t>(strings)[i];
        if (code > UINT8_MAX) raise_error(PyExc_ValueError, "character is not in Latin-1");
        elements<uint8_t>(characters)[i] = code;
    }
    return characters;
}

Ref array_from(PyObject* values, int type) {
    if (!given(values)) invalid_element();
    switch (type) {
        case MorvaFile_BOOL: return booleans_from(values);
        case MorvaFile_INT: return Array<int>::from(values);
        case MorvaFile_DOUBLE: return Array<double>::from(values);
        case MorvaFile_CHAR: return characters_from(values);
        default: invalid_element();
    }
}

MorvaFile_Item item_from(Temporaries& temporaries, PyObject* element) {
    if (!PySequence_Check(element)) invalid_element();
    // Any sequence will do as an item, but `PyArg_ParseTuple` reads only a real tuple.
    const Ref fields = Ref::take(PySequence_Tuple(element));
    MorvaFile_Item item;
    const char* name;
    PyObject* values;
    if (!PyArg_ParseTuple(fields.get(), "sOi", &name, &values, &item.type)) invalid_element();

    // The item holds a bare pointer into this array, so `temporaries` must keep the array until
    // the file has been written.
    const Ref array = temporaries.keep(array_from(values, item.type));
    // A shape of (2, 3) gives the dimensions 3, 2. Only the sizes are reversed; the elements stay
    // in the order they have in memory.
    const std::vector<npy_intp> shape = shape_of(array);
    item.name = name;
    item.data = elements<void>(array);
    // A size beyond an int becomes one that the writer refuses.
    std::transform(shape.rbegin(), shape.rend(), std::back_inserter(item.dims),
                   [](npy_intp size) { return size <= INT_MAX ? static_cast<int>(size) : -1; });
    return item;
}

/// Raises for a status of the data-file library; `error_number` is `errno` as it left it.
void check_status(int status, int error_number, const MorvaFile_Desc& desc, int line) {
    switch (status) {
        case MORVA_OK: return;
        case MORVA_INVALID:
            raise_error(PyExc_ValueError,
                        "invalid item name or size, \"[index]\" in the comment, or a non-finite "
                        "number in an ASCII file");
        case MORVA_NO_MEMORY: throw std::bad_alloc();
        case MORVA_ABORTED: raise_error(KorvaneAbort, "save function aborted");
        case MORVA_READ_FAILED:
        case MORVA_WRITE_FAILED:
            // `PyErr_SetFromErrno` reads the global `errno`, which other calls may have changed
            // since the failure, so the saved value is put back first.
            errno = error_number;
            PyErr_SetFromErrno(PyExc_OSError);
            throw PythonError();
        case MORVA_NO_HEADER: raise_error(KorvaneError, "file is not in MORVA data file format");
        case MORVA_BAD_VERSION:
            raise_error(KorvaneError, "unsupported MORVA data file format version %d.%d",
                        desc.major, desc.minor);
        case MORVA_SYNTAX_ERROR: raise_error(KorvaneError, "syntax error on line %d", line);
        case MORVA_UNEXPECTED_END:
            // A negative line marks binary data, where there is no line to report.
            if (line < 0) raise_error(KorvaneError, "unexpected end-of-file in binary data");
            raise_error(KorvaneError, "unexpected end-of-file on line %d", line);
        case MORVA_CORRUPT: raise_error(KorvaneError, "binary data is unreadable or corrupt");
        case MORVA_WRONG_TYPE:
            raise_error(KorvaneError, "ASCII data item has the wrong type, on line %d", line);
        default: PyErr_BadInternalCall(); throw PythonError();
    }
}

/// Runs `step(hooks, line)` of the library without the interpreter lock, and raises if it fails.
template <class Step>
void run(FileStream& stream, const MorvaFile_Desc& desc, Step step) {
    MorvaFile_Hooks hooks;
    MorvaFile_SetStdioHooks(&hooks, stream.get());
    int line = 0;
    // Declared outside the block so that it survives until the lock is held again: `check_status`
    // creates Python exceptions and must not run without it.
    int status;
    {
        const InterpreterUnlocked unlocked;
        status = step(&hooks, &line);
    }
    stream.chain_errors([&] { check_status(status, stream.error_number(), desc, line); });
}

Ref morvafile_save(PyObject* args) {
    PyObject *file, *sequence;
    int ascii = 0;
    const char* comment = nullptr;
    parse_arguments(args, "OO|iz", &file, &sequence, &ascii, &comment);
    FileStream stream(file, FileStream::WRITE, ascii ? FileStream::TEXT : FileStream::BINARY);
    if (!PySequence_Check(sequence)) {
        raise_error(PyExc_TypeError, "save argument 2 must be a sequence");
    }

    // `desc`, `temporaries` and `items` all have to last until `run` returns, since the writer
    // works from pointers into the converted arrays.
    MorvaFile_Desc desc;
    desc.encoding = ascii ? MORVA_ASCII : MORVA_BINARY;
    if (comment) desc.comment = comment;
    Temporaries temporaries;
    // Taking a tuple first fixes the number of items and holds a reference to each, even if
    // converting one of them runs Python code that alters the caller's list.
    const Ref items = Ref::take(PySequence_Tuple(sequence));
    for (Py_ssize_t i = 0; i < PyTuple_GET_SIZE(items.get()); ++i) {
        desc.items.push_back(item_from(temporaries, PyTuple_GET_ITEM(items.get(), i)));
    }

    run(stream, desc, [&](const MorvaFile_Hooks* hooks, int*) {
        const int status = MorvaFile_Write(hooks, &desc, nullptr, nullptr);
        // Flushing belongs to the step, so that a failure showing up only when buffered data goes
        // out is still raised as a write error. After a failed write the flush is skipped and the
        // first status stands.
        return status == MORVA_OK && !stream.flush() ? MORVA_WRITE_FAILED : status;
    });
    return none();
}

/// Points the item at a new array.
Ref make_storage(MorvaFile_Item& item) {
    if (item.dims.size() > NPY_MAXDIMS) {
        raise_error(KorvaneError, "too many dimensions, item is %zuD where max is %dD",
                    item.dims.size(), NPY_MAXDIMS);
    }
    // Undoes the reversal made on saving: dimensions 3, 2 give an array of shape (2, 3). The item
    // only borrows the memory, so the caller must hold on to the returned array.
    Ref array = new_array(item.type, std::vector<npy_intp>(item.dims.rbegin(), item.dims.rend()));
    item.data = elements<void>(array);
    return array;
}

/// Single elements become Python's own numbers, and single rows of characters strings.
Ref loaded_value(const MorvaFile_Item& item, const Ref& array) {
    // Covers a character item with no dimensions as well, so the scalar cases below never see
    // characters.
    if (item.type == MorvaFile_CHAR && item.dims.size() <= 1) {
        return Ref::take(
            PyUnicode_DecodeLatin1(elements<char>(array), MorvaFile_ElementCount(item), nullptr));
    }
    if (!item.dims.empty()) return array;
    // A single byte of 7 loads as True, whereas an array of booleans keeps its bytes as uint8
    // numbers.
    if (item.type == MorvaFile_BOOL) return Ref::take(PyBool_FromLong(*elements<uint8_t>(array)));
    return item.type == MorvaFile_INT ? to_python(*elements<int>(array))
                                      : to_python(*elements<double>(array));
}

Ref morvafile_load(PyObject* args) {
    PyObject* file;
    parse_arguments(args, "O", &file);
    if (!FileStream::accepts(file, FileStream::READ)) {
        raise_error(PyExc_TypeError,
                    "file: load argument 1 must be a readable file or cStringIO, not %s: pass a "
                    "file opened with open(path, \"rb\")",
                    Py_TYPE(file)->tp_name);
    }
    // Opened as text because the encoding is unknown until the index has been read; only a binary
    // file then demands binary mode.
    FileStream stream(file, FileStream::READ, FileStream::TEXT);

    MorvaFile_Desc desc;
    // Loading takes two passes. The index supplies each item's type and dimensions, arrays are
    // then allocated to match, and the body is read straight into them. The allocation needs the
    // interpreter lock, so it falls between the two runs.
    run(stream, desc, [&](const MorvaFile_Hooks* hooks, int* line) {
        return MorvaFile_ReadIndex(&desc, hooks, line, nullptr);
    });
    if (desc.encoding == MORVA_BINARY) stream.require_binary_mode();
    std::vector<Ref> arrays;
    arrays.reserve(desc.items.size());
    for (MorvaFile_Item& item : desc.items) arrays.push_back(make_storage(item));
    run(stream, desc, [&](const MorvaFile_Hooks*, int* line) {
        return MorvaFile_ReadBody(&desc, line, nullptr, nullptr);
    });
    stream.return_unread();

    Ref result = Ref::take(PyTuple_New(std::ssize(arrays)));
    for (Py_ssize_t i = 0; i < std::ssize(arrays); ++i) {
        const MorvaFile_Item& item = desc.items[i];
        // `PyTuple_SET_ITEM` takes over the reference, hence `release`. Each entry is (name,
        // value, type), the order in which `item_from` parses one.
        PyTuple_SET_ITEM(
            result.get(), i,
            tuple_of(item.name.c_str(), loaded_value(item, arrays[i]), item.type).release());
    }
    return result;
}

}  // namespace

void add_data_file(PyObject* module) {
    // Static because the function objects go on pointing at these entries after this returns.
    static PyMethodDef functions[] = {
        function<morvafile_load>("morvafile_load"),
        function<morvafile_save>("morvafile_save"),
        {},
    };
    Module_AddFunctions(module, functions);
    Module_AddConstants(module, {NAMED_CONSTANT(MorvaFile_BOOL), NAMED_CONSTANT(MorvaFile_INT),
                                 NAMED_CONSTANT(MorvaFile_DOUBLE), NAMED_CONSTANT(MorvaFile_CHAR)});
}

}  // namespace korvane
