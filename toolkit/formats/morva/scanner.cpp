/*
 * Serves tokens from a buffer that grows while a caller looks ahead, and lets raw bytes bypass it.
 * `peek` calls `refill` on demand, and the taking methods move `next_` over what it brought in.
 * `take_bytes` drains the buffer before it turns to the stream, and `give_back` returns the unread
 * rest, so neither loses bytes.
 */
#include "toolkit/formats/morva/scanner.h"

#include <climits>

#include "toolkit/core/text.h"
#include "toolkit/formats/morva/layout.h"
#include "toolkit/formats/numbers.h"

namespace korvane {
namespace {

constexpr size_t BLOCK_SIZE = 8192;

}  // namespace

// The result is an offset from the next byte, not a count of digits.
size_t MorvaFile_Scanner::end_of_digits(size_t ahead) {
    while (is_ascii_digit(static_cast<char>(peek(ahead)))) ++ahead;
    return ahead;
}

std::string_view MorvaFile_Scanner::take(size_t count) {
    const std::string_view taken = std::string_view(buffer_).substr(next_, count);
    next_ += taken.size();
    return taken;
}

char MorvaFile_Scanner::take_counting_lines() {
    const char c = buffer_[next_++];
    line_ += c == '\n' && line_ < INT_MAX;
    return c;
}

bool MorvaFile_Scanner::take_word(std::string_view word) {
    for (size_t i = 0; i < word.size(); ++i) {
        // `refill` may shift the buffer during this loop, but `i` counts from `next_` and stays
        // right. A mismatch takes nothing.
        if (peek(i) != static_cast<unsigned char>(word[i])) return false;
    }
    next_ += word.size();
    return true;
}

void MorvaFile_Scanner::skip_white_space() {
    while (is_white_space(static_cast<char>(peek()))) take_counting_lines();
}

bool MorvaFile_Scanner::take_bytes(void* bytes, size_t count) {
    const std::string_view buffered = take(count);
    const size_t rest = count - buffered.size();
    if (bytes) buffered.copy(static_cast<char*>(bytes), buffered.size());
    if (rest == 0) return true;

    bool complete;
    if (bytes) {
        complete = hooks_.read(static_cast<char*>(bytes) + buffered.size(), 1, rest,
                               hooks_.stream) == rest;
    } else {
        // A seek succeeds beyond the end too, so the last byte is read.
        char last;
        complete = hooks_.seek(hooks_.stream, static_cast<long>(rest - 1), SEEK_CUR) == 0 &&
                   hooks_.read(&last, 1, 1, hooks_.stream) == 1;
    }
    if (!complete) check_stream();
    return complete;
}

void MorvaFile_Scanner::give_back() {
    const size_t unread = buffer_.size() - next_;
    if (unread == 0 || hooks_.seek(hooks_.stream, -static_cast<long>(unread), SEEK_CUR) != 0) {
        return;
    }
    buffer_.resize(next_);
    // With the flag still set, `refill` would refuse to read the returned bytes again.
    ended_ = false;
}

bool MorvaFile_Scanner::refill() {
    if (ended_) return false;
    // Unread bytes move to the front: with 3 left, the buffer can then hold 8195.
    buffer_.erase(0, next_);
    next_ = 0;
    const size_t kept = buffer_.size();
    buffer_.resize(kept + BLOCK_SIZE);
    const size_t count = hooks_.read(buffer_.data() + kept, 1, BLOCK_SIZE, hooks_.stream);
    buffer_.resize(kept + count);
    ended_ = count < BLOCK_SIZE;
    // A short count may be the end or an error, so the error hook has to be asked.
    check_stream();
    return count > 0;
}

void MorvaFile_Scanner::check_stream() const {
    if (hooks_.error(hooks_.stream)) throw morva::Failure{MORVA_READ_FAILED};
}

}  // namespace korvane
