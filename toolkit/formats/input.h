#pragma once

// What the readers share. They stream: memory follows the data that has arrived, never a count that
// the file merely claims. Failures are thrown as `FileFailure`.

#include <cstdint>
#include <cstdio>
#include <string_view>
#include <vector>

#include "toolkit/core/mesh.h"
#include "toolkit/formats/file_status.h"

namespace korvane {

/// An open stream, which a reader neither rewinds nor closes. A reader leaves it just after the
/// last byte that it used, if the stream can seek back over what was read ahead.
struct InputFile {
    std::FILE* stream;
    int64_t size = 0;  ///< the bytes that are left to read, or 0 if that is not known
};

/// Reads up to `size` bytes; fewer mean the end of the file.
size_t read_bytes(std::FILE* stream, void* bytes, size_t size);

/// Sends the "File Size" line.
void report_file_size(const InputFile& file, Feedback* feedback);

/// Hands out the lines of a file, however long. A line ends in a newline, in carriage returns
/// and a newline, or in a carriage return alone (each of several, then, ends a line of its own).
/// A UTF-8 byte-order mark that starts a line is dropped. It keeps the progress, and stops on an
/// abort. At its end it seeks back over what it read ahead, so that a stream that can seek is left
/// just after the last line handed out.
class LineReader {
public:
    /// Counts the lines in `*line`, which it sets to 0 first.
    LineReader(const InputFile& file, int* line, Feedback* feedback);
    ~LineReader();
    LineReader(const LineReader&) = delete;
    LineReader& operator=(const LineReader&) = delete;

    /// The next line with its line end, valid until the next call. Empty at the end of the file.
    std::string_view next();
    /// The same, where the end of the file is an error.
    std::string_view require();

private:
    /// The length of the line that starts the unread text, with its line end; reads on as needed.
    size_t line_length();
    void refill();
    void stop_if_aborted() const;

    InputFile file_;
    int* line_;
    Feedback* feedback_;
    std::vector<char> buffer_;
    std::string_view unread_;
    int64_t bytes_done_ = 0;
    /// Carriage returns that start the unread text and are each known to end a line.
    size_t returns_ahead_ = 0;
    bool ended_ = false;
};

// Each makes room for one more, which the caller then counts, and returns where it goes.

double* room_for_point(int dim, PointList& list);
int* room_for_tri(FaceList& faces);
int* room_for_quad(FaceList& faces);

/// Ends a load: finishes it, which these readers announce only along with their report lines, or
/// reports its failure. Returns whether those lines are wanted.
bool conclude_load(int api_code, int line, Feedback* feedback);

}  // namespace korvane
