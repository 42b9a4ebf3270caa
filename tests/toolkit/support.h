/*
 * Gives the tests repeatable random input, row-pointer tables and a record of messages. The random
 * numbers follow from count, seed and range alone, so a failing case can be run again. A table
 * owns its packed numbers and holds pointers into them, and the transcript installs a handler that
 * gets back to its own object from the base pointer it is handed.
 */
#pragma once

// What the toolkit's C++ tests share.

#include <random>
#include <string>
#include <utility>
#include <vector>

#include "toolkit/core/feedback.h"
#include "toolkit/core/vectors.h"

namespace korvane::testing {

inline std::vector<double> uniform_numbers(size_t count, unsigned seed, double low = 0,
                                           double high = 1) {
    std::mt19937_64 generator(seed);
    std::uniform_real_distribution<double> distribution(low, high);
    std::vector<double> numbers(count);
    for (double& number : numbers) number = distribution(generator);
    return numbers;
}

/// Packed numbers with row pointers over them: points, or a matrix.
class Table {
public:
    Table(std::vector<double> numbers, int width) : numbers_(std::move(numbers)), width_(width) {
        // Needs a positive width that divides the count: 6 numbers of width 3 give rows at 0 and
        // 3.
        for (size_t at = 0; at < numbers_.size(); at += width) rows_.push_back(&numbers_[at]);
    }
    Table(int rows, int width) : Table(std::vector<double>(size_t(rows) * width), width) {}
    // The row pointers must lead into the copy's own numbers, so they are rebuilt and not taken
    // over.
    Table(const Table& other) : Table(other.numbers_, other.width_) {}
    Table& operator=(const Table&) = delete;

    static Table random(int rows, int width, unsigned seed) {
        return {uniform_numbers(size_t(rows) * width, seed), width};
    }

    int size() const { return static_cast<int>(rows_.size()); }
    int width() const { return width_; }
    Rows rows() const { return rows_.data(); }
    double* data() const { return rows_[0]; }
    double* operator[](int row) const { return rows_[row]; }

private:
    std::vector<double> numbers_;
    int width_;
    std::vector<double*> rows_;
};

/// A `Feedback` that keeps the messages it is sent.
struct Transcript : Feedback {
    explicit Transcript(int level = LEVEL_DEBUG) : Feedback{} {
        maxlevel = level;
        message = [](Feedback* self, int, const char* format, va_list arguments) {
            char text[MESSAGE_SIZE];
            format_text_v(text, format, arguments);
            static_cast<Transcript*>(self)->lines.emplace_back(text);
            return 0;
        };
    }

    std::string last() const { return lines.empty() ? "" : lines.back(); }

    std::vector<std::string> lines;
};

}  // namespace korvane::testing
