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
class FileStream {
public:
    enum Direction { READ, WRITE };
    enum Content { TEXT, BINARY };

    static bool accepts(PyObject* file, Direction direction);

    /// Raises `TypeError` for an object that is no such file, or is in text mode for binary
    /// content.
    FileStream(PyObject* file, Direction direction, Content content);
    ~FileStream();
    FileStream(const FileStream&) = delete;
    FileStream& operator=(const FileStream&) = delete;

    std::FILE* get() const { return stream_; }

    /// The `errno` of the failure, or 0.
    int error_number() const { return error_number_; }

    /// Raises `TypeError` for an object in text mode, which would alter binary content.
    void require_binary_mode() const;

    /// The stream with the size that is left, if that is cheap to learn. Needs the interpreter
    /// lock.
    InputFile input() const;

    /// Hands over what is buffered and flushes the object, so that a full disk shows now.
    bool flush();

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
    static ssize_t read_block(void* self, char* bytes, size_t size);
    static ssize_t write_block(void* self, const char* bytes, size_t size);

    template <class Step>
    bool call_object(Step step);
    size_t read(char* bytes, size_t size);
    void write_bytes(const char* bytes, size_t size);
    void write_text(bool final);
    void chain_to_pending_error();

    Ref file_;
    bool text_mode_;
    std::string pending_;  ///< read beyond what was asked for, or an unwritten part of a character
    Ref error_;
    int error_number_ = 0;
    std::vector<char> buffer_;
    std::FILE* stream_ = nullptr;
};

}  // namespace korvane
