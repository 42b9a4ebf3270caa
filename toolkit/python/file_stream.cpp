#include "toolkit/python/file_stream.h"

#include <stdio_ext.h>

#include <algorithm>
#include <cerrno>
#include <tuple>
#include <utility>

namespace korvane {
namespace {

constexpr size_t BLOCK_SIZE = 1 << 16;

/// Lets text that is not UTF-8 through a file in text mode, if that file allows it.
constexpr const char* LOSSLESS = "surrogateescape";

template <class... Arguments>
Ref call_method(const Ref& object, const char* name, const char* format, Arguments... arguments) {
    return Ref::take(PyObject_CallMethod(object.get(), name, format, arguments...));
}

/// Whether the object is an instance of this class of the `io` module.
bool is_io(const Ref& object, const char* class_name) {
    const Ref module = Ref::take(PyImport_ImportModule("io"));
    const Ref type = Ref::take(PyObject_GetAttrString(module.get(), class_name));
    const int is_instance = PyObject_IsInstance(object.get(), type.get());
    check(is_instance >= 0);
    return is_instance;
}

/// Whether the file's content lies in memory or with the operating system. Others may offer `seek`
/// too, but a decompressor, say, finds its end by reading all that it has, perhaps for good.
bool seeks_directly(Ref file) {
    for (const char* inner_layer : {"buffer", "raw"}) {
        if (PyObject_HasAttrString(file.get(), inner_layer)) {
            file = Ref::take(PyObject_GetAttrString(file.get(), inner_layer));
        }
    }
    return is_io(file, "FileIO") || is_io(file, "BytesIO") || is_io(file, "StringIO");
}

/// Whether the object says that it can move back, and where it is.
bool says_seekable(const Ref& file) {
    if (!PyObject_HasAttrString(file.get(), "seekable")) return false;
    try {
        const int seekable = PyObject_IsTrue(call_method(file, "seekable", nullptr).get());
        check(seekable >= 0);
        return seekable && PyObject_HasAttrString(file.get(), "tell");
    } catch (const PythonError&) {
        if (!PyErr_ExceptionMatches(PyExc_Exception)) throw;
        PyErr_Clear();
        return false;
    }
}

/// The bytes of one character in UTF-8, where a character that stands for an undecodable byte is
/// that byte again.
int encoded_size(Py_UCS4 c) {
    if (c < 0x80 || (c >= 0xDC80 && c <= 0xDCFF)) return 1;
    return c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
}

/// The first characters of `text` that hold at least `bytes` bytes, if it has them, and their
/// bytes.
std::pair<Py_ssize_t, int64_t> characters_holding(PyObject* text, int64_t bytes) {
    const Py_ssize_t length = PyUnicode_GET_LENGTH(text);
    if (PyUnicode_IS_ASCII(text)) {
        const Py_ssize_t count = std::min<int64_t>(bytes, length);
        return {count, count};
    }
    const int kind = PyUnicode_KIND(text);
    const void* const data = PyUnicode_DATA(text);
    Py_ssize_t count = 0;
    int64_t held = 0;
    for (; held < bytes && count < length; ++count) {
        held += encoded_size(PyUnicode_READ(kind, data, count));
    }
    return {count, held};
}

long long as_integer(const Ref& object) {
    const long long value = PyLong_AsLongLong(object.get());
    check(!PyErr_Occurred());
    return value;
}

/// The object's position, or none if its `tell` raises.
Ref tell_if_possible(const Ref& file) {
    try {
        return call_method(file, "tell", nullptr);
    } catch (const PythonError&) {
        if (!PyErr_ExceptionMatches(PyExc_Exception)) throw;
        PyErr_Clear();
        return {};
    }
}

bool same(const Ref& one, const Ref& other) {
    const int equal = PyObject_RichCompareBool(one.get(), other.get(), Py_EQ);
    check(equal >= 0);
    return equal;
}

/// The bytes from `start` to `end`, if both are plain positions, or 0.
int64_t bytes_between(const Ref& start, const Ref& end) {
    if (!start || !end || !PyLong_Check(start.get()) || !PyLong_Check(end.get())) return 0;
    int overflow_start = 0, overflow_end = 0;
    const long long from = PyLong_AsLongLongAndOverflow(start.get(), &overflow_start);
    const long long to = PyLong_AsLongLongAndOverflow(end.get(), &overflow_end);
    check(!PyErr_Occurred());
    return overflow_start || overflow_end || from < 0 || to <= from ? 0 : to - from;
}

/// The object's next `size` characters, or bytes, or all up to its end: a file may give fewer
/// than asked, and another count when it reads the same again.
Ref read_up_to(const Ref& file, Py_ssize_t size) {
    Ref content = call_method(file, "read", "n", size);
    for (Py_ssize_t length; (length = PyObject_Length(content.get())) < size;) {
        check(length >= 0);
        const Ref more = call_method(file, "read", "n", size - length);
        const Py_ssize_t more_length = PyObject_Length(more.get());
        check(more_length >= 0);
        if (more_length == 0) break;
        content = Ref::take(PySequence_Concat(content.get(), more.get()));
    }
    return content;
}

int error_number_of(const Ref& error) {
    if (!PyErr_GivenExceptionMatches(error.get(), PyExc_OSError)) return EIO;
    PyObject* const number = reinterpret_cast<PyOSErrorObject*>(error.get())->myerrno;
    int overflow = 0;
    const long value =
        number && PyLong_Check(number) ? PyLong_AsLongAndOverflow(number, &overflow) : 0;
    return value > 0 && value <= INT_MAX ? static_cast<int>(value) : EIO;
}

}  // namespace

const char* FileStream::opening_mode(Direction direction, Content content) {
    // Text is read as UTF-8 from bytes too.
    return direction == READ ? "rb" : content == BINARY ? "wb" : "w";
}

bool FileStream::accepts(PyObject* file, Direction direction) {
    return PyObject_HasAttrString(file, direction == READ ? "read" : "write");
}

FileStream::FileStream(PyObject* file, Direction direction, Content content)
    : file_(Ref::share(file)),
      direction_(direction),
      text_mode_(PyObject_HasAttrString(file, "encoding")),
      binary_(content == BINARY),
      buffer_(BLOCK_SIZE) {
    if (!accepts(file, direction)) {
        raise_error(PyExc_TypeError,
                    "file: argument 1 must be file, not %s: pass a file opened with open(path, "
                    "\"%s\")",
                    Py_TYPE(file)->tp_name, opening_mode(direction, content));
    }
    if (content == BINARY) require_binary_mode();
    rewindable_ = direction == READ && says_seekable(file_);
    stream_ =
        fopencookie(this, direction == READ ? "r" : "w",
                    {read_block, write_block, direction == READ ? seek_block : nullptr, nullptr});
    if (!stream_) throw std::bad_alloc();
    setvbuf(stream_, buffer_.data(), _IOFBF, buffer_.size());
}

FileStream::~FileStream() {
    if (direction_ == READ && !returned_) {
        // A failed call leaves the file where its reader stopped too, and its exception stands.
        PyObject *type, *value, *traceback;
        PyErr_Fetch(&type, &value, &traceback);
        try {
            return_unread();
        } catch (...) {
        }
        PyErr_Restore(type, value, traceback);
    }
    // Whatever `flush` has not handed over belongs to a failed call, whose exception is pending.
    __fpurge(stream_);
    std::fclose(stream_);
}

void FileStream::return_unread() {
    returned_ = true;
    if (direction_ != READ) return;
    const off64_t used = ftello(stream_);
    if (used >= 0 && used != taken_ && can_move_to(used)) call_object([&] { move_to(used); });
    // A reader may take a failed read for the end of the file, but the call must not succeed.
    if (error_) {
        restore_error(error_);
        throw PythonError();
    }
}

void FileStream::require_binary_mode() {
    binary_ = true;
    if (text_mode_ || text_given_) refuse_text();
}

void FileStream::refuse_text() {
    refuse(PyExc_TypeError,
           direction_ == READ
               ? "file: argument 1 must be a file opened in binary mode, with open(path, \"rb\")"
               : "file: argument 1 must be a file opened in binary mode, with open(path, \"wb\")");
}

InputFile FileStream::input() {
    if (!seeks_directly(file_)) return {stream_};
    const Ref start = tell_if_possible(file_);
    if (!start) return {stream_};
    try {
        call_method(file_, "seek", "ii", 0, SEEK_END);
    } catch (const PythonError&) {
        if (!PyErr_ExceptionMatches(PyExc_Exception)) throw;
        PyErr_Clear();
    }
    const Ref end = tell_if_possible(file_);
    seek_object(start, false);
    return {stream_, bytes_between(start, end)};
}

bool FileStream::flush() {
    const bool handed_over = std::fflush(stream_) == 0;
    return call_object([&] {
               if (!pending_.empty()) write_text(true);
               if (PyObject_HasAttrString(file_.get(), "flush")) {
                   call_method(file_, "flush", nullptr);
               }
           }) &&
           handed_over;
}

/// Runs `step` with the interpreter lock, unless an earlier one has failed.
template <class Step>
bool FileStream::call_object(Step step) {
    if (error_number_ == 0) {
        const InterpreterLocked locked;
        PyObject* const done = guarded([&] {
            step();
            return none();
        });
        if (!done) {
            error_ = fetch_error();
            error_number_ = error_number_of(error_);
        }
        Py_XDECREF(done);
    }
    if (error_number_ != 0) errno = error_number_;
    return error_number_ == 0;
}

ssize_t FileStream::read_block(void* self, char* bytes, size_t size) {
    auto& stream = *static_cast<FileStream*>(self);
    // What was read ahead needs no lock.
    if (!stream.ahead_.empty()) return static_cast<ssize_t>(stream.ahead_.take(bytes, size));
    size_t count = 0;
    return stream.call_object([&] { count = stream.read(bytes, size); })
               ? static_cast<ssize_t>(count)
               : -1;
}

int FileStream::seek_block(void* self, off64_t* offset, int whence) {
    auto& stream = *static_cast<FileStream*>(self);
    const int64_t here = stream.position();
    int64_t target = -1;
    if (whence == SEEK_SET) target = *offset;
    if (whence == SEEK_CUR && __builtin_add_overflow(here, *offset, &target)) target = -1;
    if (target != here) {
        if (!stream.can_move_to(target)) {
            errno = stream.rewindable_ ? EINVAL : ESPIPE;
            return -1;
        }
        bool moved = false;
        if (!stream.call_object([&] { moved = stream.move_to(target); })) return -1;
        if (!moved) {
            errno = ESPIPE;
            return -1;
        }
    }
    *offset = target;
    return 0;
}

ssize_t FileStream::write_block(void* self, const char* bytes, size_t size) {
    auto& stream = *static_cast<FileStream*>(self);
    const bool written = stream.call_object([&] {
        if (!stream.text_mode_) return stream.write_bytes(bytes, size);
        stream.pending_.append(bytes, size);
        stream.write_text(false);
    });
    return written ? static_cast<ssize_t>(size) : 0;
}

bool FileStream::can_move_to(int64_t target) const {
    // Bytes of text that have not been read have no known place.
    return rewindable_ && error_number_ == 0 && !blocks_.empty() && target >= 0 &&
           (!text_mode_ || target <= taken_);
}

/// A binary object is at its first position plus the bytes. Text is found from the start of the
/// block that holds the target: its characters are read again, as many as hold the bytes before
/// the target.
bool FileStream::move_to(int64_t target) {
    const auto after =
        std::upper_bound(blocks_.begin(), blocks_.end(), target,
                         [](int64_t at, const Block& block) { return at < block.start; });
    Block& block = *std::prev(after);
    const int64_t offset = target - block.start;
    if (!text_mode_) {
        const int64_t first = byte_position(block.position);
        int64_t position;
        if (__builtin_add_overflow(first, offset, &position)) {
            refuse(PyExc_OSError,
                   "the file object's tell() said %lld, and %lld bytes on from there is beyond "
                   "any position",
                   static_cast<long long>(first), static_cast<long long>(offset));
        }
        if (!seek_object(Ref::take(PyLong_FromLongLong(position)), true)) return false;
        blocks_.erase(after, blocks_.end());
        ahead_.clear();
        taken_ = target;
        return true;
    }

    if (!seek_object(block.position, true)) return false;
    const Ref content = read_up_to(file_, block.size);
    auto [count, held] = std::pair<Py_ssize_t, int64_t>(offset, offset);
    if (PyUnicode_Check(content.get())) {
        std::tie(count, held) = characters_holding(content.get(), offset);
    }
    if (held < offset) refuse(PyExc_OSError, "the file object's read() gave less the second time");
    seek_object(block.position, false);
    if (PyObject_Length(read_up_to(file_, count).get()) != count) {
        refuse(PyExc_OSError, "the file object's read() gave less the second time");
    }
    block.size = count;
    blocks_.erase(after, blocks_.end());
    ahead_.clear();
    taken_ = block.start + held;
    if (held > offset) {
        // The target lies within a character, whose other bytes come next.
        const Ref last = Ref::take(PyUnicode_Substring(content.get(), count - 1, count));
        const Ref bytes = Ref::take(PyUnicode_AsEncodedString(last.get(), "utf-8", LOSSLESS));
        const Py_ssize_t size = PyBytes_GET_SIZE(bytes.get());
        ahead_.assign(PyBytes_AS_STRING(bytes.get()) + size - (held - offset), held - offset);
    }
    return true;
}

/// An object may say that it can seek and then refuse, as a decompressor over a pipe does when it
/// would have to start again, or say that it moved and stay. If it stays where it was, it is then
/// treated as one that cannot seek, if it `may_refuse`. An object that ends up anywhere else
/// raises: what the reader takes would no longer be what the object holds.
bool FileStream::seek_object(const Ref& position, bool may_refuse) {
    const Ref before = may_refuse ? tell_if_possible(file_) : Ref();
    if (may_refuse && !before) return stop_rewinding();
    try {
        call_method(file_, "seek", "(O)", position.get());
    } catch (const PythonError&) {
        if (!may_refuse || !PyErr_ExceptionMatches(PyExc_Exception)) throw;
        const Ref raised = fetch_error();
        const Ref after = tell_if_possible(file_);
        if (after && same(after, before)) return stop_rewinding();
        restore_error(raised);
        throw PythonError();
    }
    const Ref after = call_method(file_, "tell", nullptr);
    if (same(after, position)) return true;
    if (may_refuse && same(after, before)) return stop_rewinding();
    refuse(PyExc_OSError, "the file object's seek(%R) did not move there: its tell() says %R",
           position.get(), after.get());
}

bool FileStream::stop_rewinding() {
    rewindable_ = false;
    blocks_.clear();
    return false;
}

int64_t FileStream::byte_position(const Ref& position) {
    int overflow = 0;
    const long long value =
        PyLong_Check(position.get()) ? PyLong_AsLongLongAndOverflow(position.get(), &overflow) : -1;
    check(!PyErr_Occurred());
    if (overflow || value < 0) {
        refuse(PyExc_OSError, "the file object's tell() said %R, which is no position in bytes",
               position.get());
    }
    return value;
}

void FileStream::note_block(Py_ssize_t size) {
    // Binary needs only the first position.
    if (!rewindable_ || (!text_mode_ && !blocks_.empty())) return;
    try {
        blocks_.push_back({call_method(file_, "tell", nullptr), taken_, size});
    } catch (const PythonError&) {
        if (!PyErr_ExceptionMatches(PyExc_Exception)) throw;
        PyErr_Clear();
        rewindable_ = false;
        blocks_.clear();
    }
}

size_t FileStream::read(char* bytes, size_t size) {
    if (ahead_.empty()) {
        const auto asked = static_cast<Py_ssize_t>(size);
        note_block(asked);
        Ref block = call_method(file_, "read", "n", asked);
        if (PyUnicode_Check(block.get())) {
            if (binary_) refuse_text();
            text_given_ = true;
            block = Ref::take(PyUnicode_AsEncodedString(block.get(), "utf-8", LOSSLESS));
        }
        block = Ref::take(PyBytes_FromObject(block.get()));
        ahead_.assign(PyBytes_AS_STRING(block.get()), PyBytes_GET_SIZE(block.get()));
        taken_ += ahead_.size();
    }
    return ahead_.take(bytes, size);
}

void FileStream::write_bytes(const char* bytes, size_t size) {
    // An unbuffered file may take less than it is given, and says None if it would have to block.
    // A simple object says None when it has taken everything.
    for (auto rest = static_cast<Py_ssize_t>(size); rest > 0;) {
        const Ref result = call_method(file_, "write", "y#", bytes, rest);
        if (!given(result.get()) && is_io(file_, "RawIOBase")) {
            errno = EAGAIN;
            check(PyErr_SetFromErrno(PyExc_OSError));
        }
        const long long taken = given(result.get()) ? as_integer(result) : rest;
        if (taken <= 0 || taken > rest) raise_error(PyExc_OSError, "write() returned %lld", taken);
        bytes += taken;
        rest -= taken;
    }
}

/// Unless it is `final`, keeps back a character whose bytes have not all arrived.
void FileStream::write_text(bool final) {
    Py_ssize_t decoded = std::ssize(pending_);
    const Ref text = Ref::take(PyUnicode_DecodeUTF8Stateful(pending_.data(), decoded, LOSSLESS,
                                                            final ? nullptr : &decoded));
    pending_.erase(0, decoded);
    call_method(file_, "write", "(O)", text.get());
}

void FileStream::chain_to_pending_error() {
    if (!error_) return;
    // An interrupt is no fault of the file's, and must arrive as what it is; so must what is wrong
    // with the object, which the reader saw only as a failed read.
    if (refused_ || !PyErr_GivenExceptionMatches(error_.get(), PyExc_Exception)) {
        PyErr_Clear();
        return restore_error(error_);
    }
    const Ref raised = fetch_error();
    PyException_SetCause(raised.get(), error_.release());
    restore_error(raised);
}

}  // namespace korvane
