// The stream over a Python file object, driven through a scripted object in an embedded
// interpreter. The input says what the file holds and how the object behaves: how much each
// `read` gives, whether `seek` moves, where `tell` says it is, and what they raise. The rest of the
// input is what a reader does with the stream. In order: a byte of `Flags`; a byte n and 8n bytes
// of content (text as UTF-8); a byte m and the m bytes of the object's script; pairs of a `Step`
// and its argument.
//
// Whatever the object does, no byte that the stream gives may differ from the file's byte at the
// stream's position, as long as the object's `tell` is true. At the end the object stands just
// after the last byte taken (or the character that holds it), unless it refused to move back or
// the stream raised.

#include <cstdlib>
#include <string>

#include "fuzz/input.h"
#include "toolkit/python/file_stream.h"

using namespace korvane;

namespace {

// Each call of the object takes the next byte of its script; a spent script behaves honestly.
constexpr const char* SCRIPTED_FILE = R"(
import io

class Scripted:
    def __init__(self, content, text, script, start):
        self.content, self.text, self.script, self.start = content, text, script, start
        self.at = self.step = 0
        self.truthful, self.refused = True, False

    def next(self):
        if self.step >= len(self.script):
            return 0
        self.step += 1
        return self.script[self.step - 1]

    def byte_position(self):
        before = self.content[:self.at]
        return len(before.encode("utf-8", "surrogateescape") if self.text else before)

    def boundary_from(self, byte):
        """The first position from `byte` on that is not within a character."""
        if not self.text:
            return byte
        position = 0
        for character in self.content:
            if position >= byte:
                break
            position += len(character.encode("utf-8", "surrogateescape"))
        return position

    def seekable(self):
        choice = self.next()
        if choice == 255:
            raise RuntimeError("seekable")
        return choice != 254

    def read(self, size=-1):
        choice = self.next()
        if choice == 255:
            raise OSError(5, "read")
        if choice == 254:
            raise ValueError("read")
        if choice >= 192 and size != 0:
            size = choice - 191 if size < 0 else min(size, choice - 191)
        end = len(self.content) if size < 0 else min(len(self.content), self.at + size)
        block, self.at = self.content[self.at:end], max(self.at, end)
        if choice == 191 and not self.text:
            self.truthful = False  # accepted as text
            return block.decode("latin-1")
        return block

    def tell(self):
        choice = self.next()
        if choice == 255:
            raise OSError(5, "tell")
        if choice >= 252:
            self.truthful = False
            return [self.start + self.at + 1, -1, "here"][choice - 252]
        return self.start + self.at

    def seek(self, position, whence=0):
        choice = self.next()
        if choice == 255:
            self.refused = True
            raise OSError(29, "Illegal seek")
        if choice == 254:
            self.refused = True
            return position
        if choice == 253:
            self.at = 0
            raise ValueError("seek")
        base = [self.start, self.start + self.at, self.start + len(self.content)][whence]
        target = base + position if whence else position
        if choice == 252:
            target += 1
        if target < self.start:
            raise ValueError("negative seek position")
        self.at = target - self.start
        return target

class ScriptedBytes(Scripted, io.BytesIO):
    pass

class ScriptedText(Scripted, io.StringIO):
    pass

class PlainText(Scripted):
    encoding = "utf-8"
)";

// The first byte of the input.
enum Flags {
    TEXT = 1,            ///< the object holds text
    BINARY_CONTENT = 2,  ///< the stream is for binary content
    IN_MEMORY = 4,       ///< the object is one of the `io` module's, which the stream asks its size
    NEAR_THE_END = 8,    ///< the object's positions start just under 2^63
    REFUSE_BINARY = 16,  ///< the reader asks for binary content once it has started
};

// What a reader does, one byte and its argument each.
enum Step { READ, READ_ONE, SEEK_BACK, SEEK_FORWARD, SEEK_TO, TELL, STEPS };

PyObject* classes = nullptr;

void fail(const char* what) {
    std::fprintf(stderr, "%s\n", what);
    std::abort();
}

/// Takes bytes from the front of the input, and zeros once it is spent.
struct Reader {
    std::string_view rest;

    unsigned char byte() {
        if (rest.empty()) return 0;
        const auto value = static_cast<unsigned char>(rest[0]);
        rest.remove_prefix(1);
        return value;
    }
    std::string_view bytes(size_t count) {
        const std::string_view taken = rest.substr(0, count);
        rest.remove_prefix(taken.size());
        return taken;
    }
};

Ref scripted_object(Reader& input, unsigned flags) {
    const std::string_view content = input.bytes(input.byte() * 8);
    const std::string_view script = input.bytes(input.byte());
    const char* name = !(flags & TEXT)     ? flags & IN_MEMORY ? "ScriptedBytes" : "Scripted"
                       : flags & IN_MEMORY ? "ScriptedText"
                                           : "PlainText";
    // Text arrives as characters of up to four bytes, undecodable bytes standing for themselves.
    const Ref held =
        flags & TEXT ? Ref::take(PyUnicode_DecodeUTF8(content.data(), std::ssize(content),
                                                      "surrogateescape"))
                     : Ref::take(PyBytes_FromStringAndSize(content.data(), std::ssize(content)));
    const Ref type = Ref::take(PyObject_GetAttrString(classes, name));
    const long long start = flags & NEAR_THE_END ? INT64_MAX - 100 : 0;
    return Ref::take(PyObject_CallFunction(type.get(), "OOy#L", held.get(),
                                           flags & TEXT ? Py_True : Py_False, script.data(),
                                           std::ssize(script), start));
}

bool attribute_true(const Ref& object, const char* name) {
    const Ref value = Ref::take(PyObject_GetAttrString(object.get(), name));
    return PyObject_IsTrue(value.get()) == 1;
}

long long byte_position(const Ref& object) {
    return PyLong_AsLongLong(
        Ref::take(PyObject_CallMethod(object.get(), "byte_position", nullptr)).get());
}

/// Where a text object stands after the character that holds byte `used`.
long long boundary_from(const Ref& object, long long used) {
    return PyLong_AsLongLong(
        Ref::take(PyObject_CallMethod(object.get(), "boundary_from", "L", used)).get());
}

/// The bytes that the stream must give: the text in UTF-8.
std::string file_bytes(const Ref& object) {
    Ref content = Ref::take(PyObject_GetAttrString(object.get(), "content"));
    if (PyUnicode_Check(content.get())) {
        content = Ref::take(PyUnicode_AsEncodedString(content.get(), "utf-8", "surrogateescape"));
    }
    return {PyBytes_AS_STRING(content.get()), static_cast<size_t>(PyBytes_GET_SIZE(content.get()))};
}

/// Reads `count` bytes and checks them against the file, if the object has not lied about its
/// position.
void read_and_check(FileStream& stream, const Ref& object, const std::string& expected,
                    size_t count) {
    const off64_t at = ftello(stream.get());
    std::string bytes(count, '\0');
    bytes.resize(std::fread(bytes.data(), 1, count, stream.get()));
    if (at < 0 || !attribute_true(object, "truthful")) return;
    if (std::string_view(expected).substr(std::min<size_t>(at, expected.size()), bytes.size()) !=
        bytes) {
        fail("the stream gave bytes that the file does not hold there");
    }
}

/// Seeks as the readers do, from where the stream is.
void seek_to(std::FILE* file, off64_t target) {
    const off64_t here = ftello(file);
    if (here >= 0) fseeko(file, target - here, SEEK_CUR);
}

void run_steps(FileStream& stream, const Ref& object, Reader& input, unsigned flags) {
    const std::string expected = file_bytes(object);
    std::FILE* const file = stream.get();
    while (!input.rest.empty()) {
        const unsigned char step = input.byte();
        const unsigned char argument = input.byte();
        switch (step % STEPS) {
            case READ: read_and_check(stream, object, expected, argument * 64 + 1); break;
            case READ_ONE: read_and_check(stream, object, expected, 1); break;
            case SEEK_BACK: fseeko(file, -static_cast<off64_t>(argument) * 37, SEEK_CUR); break;
            case SEEK_FORWARD: fseeko(file, static_cast<off64_t>(argument) * 37, SEEK_CUR); break;
            case SEEK_TO: seek_to(file, static_cast<off64_t>(argument) * 13); break;
            case TELL: ftello(file); break;
        }
        if (PyErr_Occurred()) fail("the stream left an exception pending");
        if ((flags & REFUSE_BINARY) && step == 0xFF) {
            try {
                stream.require_binary_mode();
            } catch (const PythonError&) {
                PyErr_Clear();
            }
        }
    }
}

void drive(const Ref& object, Reader& input, unsigned flags) {
    FileStream stream(object.get(), FileStream::READ,
                      flags & BINARY_CONTENT ? FileStream::BINARY : FileStream::TEXT);
    const off64_t size = stream.input().size;
    if (size < 0) fail("a negative size");
    run_steps(stream, object, input, flags);
    const off64_t used = ftello(stream.get());
    const long long start = byte_position(object);
    stream.return_unread();
    // An object that lied about its position may be anywhere.
    if (used < 0 || !attribute_true(object, "truthful") || attribute_true(object, "refused")) {
        return;
    }
    const long long now = byte_position(object);
    if (now != boundary_from(object, used) && now != start) {
        fail("the object was left neither after what was taken nor where reading stopped");
    }
}

}  // namespace

// The interpreter's own blocks are out of the leak checker's sight, and it would report them all;
// the references that the stream holds are counted instead.
extern "C" const char* __lsan_default_suppressions() { return "leak:libpython3\n"; }

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    Py_InitializeEx(0);
    const Ref globals = Ref::take(PyDict_New());
    check(PyDict_SetItemString(globals.get(), "__builtins__", PyEval_GetBuiltins()) == 0);
    if (!PyRun_String(SCRIPTED_FILE, Py_file_input, globals.get(), globals.get())) {
        PyErr_Print();
        std::abort();
    }
    classes = Ref::take(PyModule_New("scripted")).release();
    check(PyDict_Update(PyModule_GetDict(classes), globals.get()) == 0);
    return 0;
}

void try_input(std::string_view bytes) {
    Reader input{bytes};
    const unsigned flags = input.byte();
    const Ref object = scripted_object(input, flags);
    try {
        drive(object, input, flags);
    } catch (const PythonError&) {
        // The object's exceptions, and the stream's complaints about it, are raised as they should.
    }
    PyErr_Clear();
    if (Py_REFCNT(object.get()) != 1 && (PyGC_Collect(), Py_REFCNT(object.get()) != 1)) {
        fail("the stream kept a reference to the object");
    }
}
