#pragma once

#include <string>
#include <string_view>

#include "toolkit/formats/morva/morva_file.h"

namespace korvane {

/// Reads a data file with as much look-ahead as a token needs, and counts its lines. A read error
/// is thrown as `morva::Failure`.
class MorvaFile_Scanner {
public:
    /// What `peek` gives beyond the last byte.
    static constexpr int END = -1;

    explicit MorvaFile_Scanner(const MorvaFile_Hooks& hooks) : hooks_(hooks) {}

    int line() const { return line_; }

    /// The byte that lies `ahead` of the next one.
    int peek(size_t ahead = 0) {
        while (next_ + ahead >= buffer_.size()) {
            if (!refill()) return END;
        }
        return static_cast<unsigned char>(buffer_[next_ + ahead]);
    }

    /// Where the run of digits that starts `ahead` ends.
    size_t end_of_digits(size_t ahead);

    /// Takes bytes that `peek` has shown, without counting lines; valid until the next call.
    std::string_view take(size_t count);
    /// Takes the byte that `peek` has shown.
    char take_counting_lines();
    /// Takes `word` if it comes next.
    bool take_word(std::string_view word);
    void skip_white_space();

    /// Reads raw bytes, or skips them if `bytes` is null. False if there are too few.
    bool take_bytes(void* bytes, size_t count);

    /// Seeks the stream back over what was read ahead, if it can, so that it stands just after the
    /// last byte taken.
    void give_back();

private:
    bool refill();
    void check_stream() const;

    MorvaFile_Hooks hooks_;
    std::string buffer_;
    size_t next_ = 0;
    int line_ = 1;
    bool ended_ = false;
};

}  // namespace korvane
