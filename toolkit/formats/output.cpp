/*
 * Moves bytes through one fixed block to a stdio stream, for text that doesn't fit in the space
 * left, and turns stream errors and aborts into `FileFailure`.
 */
#include "toolkit/formats/output.h"

#include <algorithm>
#include <utility>

namespace korvane {

void Output::append(size_t count, char c) {
    for (; count > 0; --count) append({&c, 1});
}

void Output::append_across_blocks(std::string_view bytes) {
    while (!bytes.empty()) {
        // A block that is exactly full waits until more bytes come or the writer finishes.
        if (used_ == sizeof block_) finish();
        const size_t copied = bytes.copy(block_ + used_, sizeof block_ - used_);
        used_ += copied;
        bytes.remove_prefix(copied);
    }
}

void Output::print(const char* format, ...) {
    WITH_ARGUMENTS_AFTER(format, arguments);
    char text[MESSAGE_SIZE];
    format_text_v(text, format, arguments);
    append(text);
}

void Output::finish() {
    // Emptied before the write, so a block that fails isn't sent again.
    const size_t size = std::exchange(used_, 0);
    if (std::fwrite(block_, 1, size, stream_) != size || std::ferror(stream_)) {
        throw FileFailure{API_WRITE_FAILED, errno};
    }
}

void Output::stop() {
    finish();
    throw FileFailure{API_ABORTED};
}

}  // namespace korvane
