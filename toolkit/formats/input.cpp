/*
 * Streams a file in blocks, cuts it into lines, and grows point and face arrays as data arrives.
 * LineReader keeps the text not yet handed out in unread_, a view into buffer_: next() asks
 * line_length() where the line ends, which calls refill() while the end is not in sight.
 * conclude_load turns the final code into the closing messages.
 */
#include "toolkit/formats/input.h"

#include <algorithm>
#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace korvane {
namespace {

constexpr size_t BLOCK_SIZE = 1 << 16;
constexpr std::string_view UTF8_BYTE_ORDER_MARK = "\xEF\xBB\xBF";

bool is_line_break(char c) { return c == '\n' || c == '\r'; }

/// Where the first newline or carriage return of `text` at or after `from` stands, or its size.
/// Sixteen bytes a step, as fast as a search for the newline alone.
size_t find_line_break(std::string_view text, size_t from) {
    const char* begin = text.data() + from;
    const char* const end = text.data() + text.size();
#if defined(__SSE2__)
    constexpr ptrdiff_t STEP = sizeof(__m128i);
    const __m128i newline = _mm_set1_epi8('\n');
    const __m128i carriage_return = _mm_set1_epi8('\r');
    // Stops when fewer than sixteen bytes remain, so that no load passes the end of the text; the
    // plain search below takes the rest.
    for (; end - begin >= STEP; begin += STEP) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(begin));
        const unsigned found = static_cast<unsigned>(_mm_movemask_epi8(
            _mm_or_si128(_mm_cmpeq_epi8(bytes, newline), _mm_cmpeq_epi8(bytes, carriage_return))));
        // Bit k of the mask stands for byte k, so a mask of binary 10100 puts the first break at
        // byte 2.
        if (found != 0) return begin - text.data() + std::countr_zero(found);
    }
#endif
    return std::find_if(begin, end, is_line_break) - text.data();
}

int next_capacity(int capacity) {
    // Capacities are ints, so an array at INT_MAX cannot grow.
    if (capacity == INT_MAX) throw FileFailure{API_NO_MEMORY};
    return grown_capacity(capacity);
}

}  // namespace

size_t read_bytes(std::FILE* stream, void* bytes, size_t size) {
    const size_t count = std::fread(bytes, 1, size, stream);
    // A short read without an error is the end of the file. `errno` is kept at once, before
    // another call can change it.
    if (count < size && std::ferror(stream)) throw FileFailure{API_READ_FAILED, errno};
    return count;
}

void report_file_size(const InputFile& file, Feedback* feedback) {
    if (file.size > 0) {
        Feedback_Report(feedback, "File Size", "%.1fk", static_cast<double>(file.size) / 1024);
    } else {
        Feedback_Report(feedback, "File Size", "unknown");
    }
}

LineReader::LineReader(const InputFile& file, int* line, Feedback* feedback)
    : file_(file), line_(line), feedback_(feedback) {
    *line = 0;
    if (file.size <= 0) set_progress(feedback, PROGRESS_UNKNOWN);
}

LineReader::~LineReader() {
    // A stream that cannot seek refuses, and stays where reading stopped.
    if (!unread_.empty()) std::fseek(file_.stream, -static_cast<long>(unread_.size()), SEEK_CUR);
}

std::string_view LineReader::next() {
    // A return already known to end its own line is a line of one character and needs no search.
    const size_t length = returns_ahead_ > 0 ? 1 : line_length();
    returns_ahead_ -= returns_ahead_ > 0;
    const std::string_view line = unread_.substr(0, length);
    if (line.empty()) return line;

    unread_.remove_prefix(line.size());
    *line_ += *line_ < INT_MAX;
    bytes_done_ += std::ssize(line);
    if (file_.size > 0) {
        set_progress(feedback_, std::min(1.0, static_cast<double>(bytes_done_) /
                                                  static_cast<double>(file_.size)));
    }
    stop_if_aborted();
    // An editor may open a file of UTF-8 with a byte-order mark, which is no part of its text; so
    // may each of several files joined into one.
    if (line.starts_with(UTF8_BYTE_ORDER_MARK)) return line.substr(UTF8_BYTE_ORDER_MARK.size());
    return line;
}

size_t LineReader::line_length() {
    size_t searched = 0;
    size_t returns = std::string_view::npos;  // where a run of carriage returns starts
    while (true) {
        if (returns == std::string_view::npos) {
            searched = find_line_break(unread_, searched);
            if (searched < unread_.size() && unread_[searched] == '\n') return searched + 1;
            if (searched < unread_.size()) returns = searched;
        }
        if (returns != std::string_view::npos) {
            // Whether an LF follows the run is known only where the run ends.
            while (searched < unread_.size() && unread_[searched] == '\r') ++searched;
            if (searched < unread_.size() || ended_) {
                if (searched < unread_.size() && unread_[searched] == '\n') return searched + 1;
                // For "a\r\rb" the run starts at 1 and ends at 3: this call returns 2 and leaves
                // one return ahead, which spares scanning the run again. For "a\r\r\nb" the
                // newline test above gives a single line of 4.
                returns_ahead_ = searched - returns - 1;
                return returns + 1;
            }
        }
        if (ended_) return unread_.size();
        // Without this, a line longer than a block would be read to its end with no look at the
        // abort word.
        if (unread_.size() >= BLOCK_SIZE) stop_if_aborted();
        refill();
    }
}

std::string_view LineReader::require() {
    const std::string_view line = next();
    if (line.empty()) throw FileFailure{API_UNEXPECTED_EOF};
    return line;
}

void LineReader::refill() {
    const size_t kept = unread_.size();
    // The kept text moves to the front before the resize, which may reallocate the memory that
    // unread_ points into. Offsets within unread_ stay the same, so line_length can go on from
    // where it was.
    if (kept > 0 && unread_.data() != buffer_.data()) {
        std::memmove(buffer_.data(), unread_.data(), kept);
    }
    buffer_.resize(kept + BLOCK_SIZE);
    const size_t count = read_bytes(file_.stream, buffer_.data() + kept, BLOCK_SIZE);
    // Errors have thrown by now, so a short count means the end; a file of exactly one block takes
    // a second, empty read.
    ended_ = count < BLOCK_SIZE;
    unread_ = {buffer_.data(), kept + count};
}

void LineReader::stop_if_aborted() const {
    if (aborted(abort_word(feedback_))) throw FileFailure{API_ABORTED};
}

// The pointer is good until the list grows again. Until the caller raises Length, another call
// returns the same place.
double* room_for_point(int dim, PointList& list) {
    if (list.Length == list.Capacity) {
        require_ok(PointList_Resize(dim, &list, next_capacity(list.Capacity)));
    }
    return list.Location + static_cast<size_t>(list.Length) * dim;
}

int* room_for_tri(FaceList& faces) {
    if (faces.NumTri == faces.MaxTri) {
        require_ok(FaceList_Resize(&faces, next_capacity(faces.MaxTri), faces.MaxQuad));
    }
    return faces.Tri + size_t{3} * faces.NumTri;
}

int* room_for_quad(FaceList& faces) {
    if (faces.NumQuad == faces.MaxQuad) {
        require_ok(FaceList_Resize(&faces, faces.MaxTri, next_capacity(faces.MaxQuad)));
    }
    return faces.Quad + size_t{4} * faces.NumQuad;
}

bool conclude_load(int api_code, int line, Feedback* feedback) {
    // Comes first, while `errno` still belongs to the failure.
    FileStatus_ReportLoad(feedback, line, api_code);
    if (api_code != API_OK) return false;
    set_progress(feedback, 1);
    if (!Feedback_Wants(feedback, LEVEL_INFO)) return false;
    Feedback_Finished(feedback);
    return true;
}

}  // namespace korvane
