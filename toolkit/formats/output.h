#pragma once

// What the writers share. They neither flush nor close the caller's stream.

#include <charconv>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "toolkit/formats/file_status.h"
#include "toolkit/formats/numbers.h"

namespace korvane {

/// A number with the conversion to write it by.
struct Formatted {
    double value;
    const NumberFormat& format;
};

/// Gathers a file's bytes into blocks. A failed write or an abort is thrown as `FileFailure`.
class Output {
public:
    /// `total_steps` is how often the writer will call `step`.
    Output(std::FILE* stream, double total_steps, Feedback* feedback)
        : stream_(stream), total_steps_(total_steps), feedback_(feedback) {}

    void append(std::string_view bytes) {
        if (bytes.size() > sizeof block_ - used_) return append_across_blocks(bytes);
        std::memcpy(block_ + used_, bytes.data(), bytes.size());
        used_ += bytes.size();
    }
    void append(size_t count, char c);

    /// Appends texts, whole numbers and `Formatted` numbers in turn.
    template <class... Pieces>
    void write(const Pieces&... pieces) {
        (put(pieces), ...);
    }

    /// Appends a short text without floating-point conversions.
    void print(const char* format, ...) PRINTF_FORMAT(2, 3);

    /// Counts one item towards the progress.
    void count_step() { set_progress(feedback_, ++steps_ / total_steps_); }
    /// The same, and stops on an abort.
    void step() {
        count_step();
        if (aborted(abort_word(feedback_))) stop();
    }

    /// Hands the rest to the stream.
    void finish();

private:
    void put(std::string_view text) { append(text); }
    void put(const Formatted& number) { NumberText(number.value, number.format).append_to(*this); }
    void put(int64_t number) {
        char digits[20];
        append({digits, std::to_chars(digits, std::end(digits), number).ptr});
    }
    void append_across_blocks(std::string_view bytes);
    [[noreturn]] void stop();

    std::FILE* stream_;
    double total_steps_;
    double steps_ = 0;
    Feedback* feedback_;
    char block_[1 << 14];
    size_t used_ = 0;
};

/// Runs `write(Output&)` as the body of a front-end, reports how it ends and returns the `ApiCode`.
template <class Write>
int save_file(FrontEnd& call, std::FILE* file, double total_steps, Feedback* feedback,
              Write write) {
    const int code = catch_file_failure([&] {
        Output out(file, total_steps, feedback);
        write(out);
        out.finish();
    });
    FileStatus_ReportSave(feedback, code);
    return code == API_OK ? call.finish() : code;
}

}  // namespace korvane
