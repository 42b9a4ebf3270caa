#pragma once

#include "toolkit/python/object.h"

#include <cstdio>
#include <string>
#include <vector>

#include "toolkit/formats/input.h"

namespace korvane {

/// A stdio stream over any Python object with a `read` or a `write` method, in binary or text mode.
///
/// It is made and destroyed with the interpreter lock held, and may be used without: it takes the
/// lock for each block. An exception of the object's fails the stream, with `errno` set, and is
/// kept for `chain_errors`.
///
/// A stream for reading counts in bytes from where the object stood, of text as UTF-8. It reads
/// ahead, and so may its reader; if the object says it is `seekable`, `fseek` and `ftell` work
/// within what has been read (and beyond it in binary mode), and the object is left just after the
/// last byte that the reader took. A reader seeks from where it is (`SEEK_CUR`): for `SEEK_SET` the
/// C library first seeks to the start of a block and refills its buffer, which a failure of the
/// seek that follows would leave out of step. Any other object, and one that refuses to move back
/// after all (its seek raises, or does not move, and its `tell` says it stayed), is left where
/// reading stopped. Every seek is checked with `tell`: an object that goes elsewhere, or whose
/// `tell` gives a position that cannot be moved on from, raises `OSError`. A stream for binary
/// content raises `TypeError` when `read` gives text.
class FileStream {
public:
    enum Direction { READ, WRITE };
    enum Content { TEXT, BINARY };

    static bool accepts(PyObject* file, Direction direction);

    /// The mode of `open()` that makes a file for such a stream.
    static const char* opening_mode(Direction direction, Content content);

    /// Raises `TypeError` for an object that is no such file, such as a path, saying how to open
    /// one, or for one in text mode for binary content.
    FileStream(PyObject* file, Direction direction, Content content);
    ~FileStream();
    FileStream(const FileStream&) = delete;
    FileStream& operator=(const FileStream&) = delete;

    std::FILE* get() const { return stream_; }

    /// The `errno` of the failure, or 0.
    int error_number() const { return error_number_; }

    /// Raises `TypeError` for an object in text mode, or one that has given text, which would
    /// alter binary content; from now on text from `read` raises too.
    void require_binary_mode();

    /// The stream with the size that is left, if that is cheap to learn. Needs the interpreter
    /// lock.
    InputFile input();

    /// Hands over what is buffered and flushes the object, so that a full disk shows now.
    bool flush();

    /// Moves a seekable object back to just after the last byte that the reader took, and raises if
    /// that fails, or if the object raised at any time before. Needs the interpreter lock. Without
    /// this call the destructor does the same, and keeps any exception that is pending.
    void return_unread();

    /// Runs `work`. If that raises, an exception that the object raised becomes its cause.
    template <class Work>
    void chain_errors(Work work) {
        try {
            work();
        } catch (const PythonError&) {
            chain_to_pending_error();
            throw;
        }
    }

private:
    /// What the object gave beyond what was taken.
    class ReadAhead {
    public:
        bool empty() const { return next_ == bytes_.size(); }
        int64_t size() const { return std::ssize(bytes_) - static_cast<int64_t>(next_); }
        void assign(const char* bytes, size_t size) {
            bytes_.assign(bytes, size);
            next_ = 0;
        }
        void clear() { assign(nullptr, 0); }
        size_t take(char* bytes, size_t size) {
            const size_t count = bytes_.copy(bytes, size, next_);
            next_ += count;
            return count;
        }

    private:
        std::string bytes_;
        size_t next_ = 0;
    };

    /// Where a block of what was read began: the object's position, and the bytes before it.
    struct Block {
        Ref position;
        int64_t start;
        Py_ssize_t size;  ///< as asked of `read`, in characters for text
    };

    static ssize_t read_block(void* self, char* bytes, size_t size);
    static ssize_t write_block(void* self, const char* bytes, size_t size);
    static int seek_block(void* self, off64_t* offset, int whence);

    template <class Step>
    bool call_object(Step step);
    int64_t position() const { return taken_ - ahead_.size(); }
    bool can_move_to(int64_t target) const;
    bool move_to(int64_t target);
    bool seek_object(const Ref& position, bool may_refuse);
    bool stop_rewinding();
    int64_t byte_position(const Ref& position);
    [[noreturn]] void refuse_text();

    /// Raises an error about the object, which is then raised in place of a reader's failure.
    template <class... Arguments>
    [[noreturn]] void refuse(PyObject* type, const char* format, Arguments... arguments) {
        refused_ = true;
        raise_error(type, format, arguments...);
    }
    void note_block(Py_ssize_t size);
    size_t read(char* bytes, size_t size);
    void write_bytes(const char* bytes, size_t size);
    void write_text(bool final);
    void chain_to_pending_error();

    Ref file_;
    Direction direction_;
    bool text_mode_;
    bool binary_;              ///< whether `read` must give bytes
    bool text_given_ = false;  ///< whether `read` has given text
    bool refused_ = false;     ///< whether `error_` is the stream's own complaint about the object
    bool rewindable_ = false;
    bool returned_ = false;
    std::vector<Block> blocks_;  ///< of a rewindable object, in order
    int64_t taken_ = 0;          ///< the bytes that the object has given
    ReadAhead ahead_;
    std::string pending_;  ///< an unwritten part of a character
    Ref error_;
    int error_number_ = 0;
    std::vector<char> buffer_;
    std::FILE* stream_ = nullptr;
};

}  // namespace korvane
