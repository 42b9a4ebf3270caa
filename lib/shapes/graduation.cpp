#include "lib/shapes/graduation.h"

#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>

#include "lib/base/numbertext.h"

namespace tovel {
namespace {

constexpr int MAX_DIVISIONS = 16;
constexpr double LEAST_FIXED_POINT_STEP = 0.0001;
constexpr double ROUNDING_TOLERANCE = 1e-9;
constexpr char MINUS_SIGN[] = "\u2212";

/// The round numbers on either side of a positive `value`: below <= value < above.
struct Bracket {
    double below, above;
};

Bracket round_bracket(double value) {
    // The logarithm may be rounded across a power of ten, so the neighbouring decades are included.
    constexpr std::array MULTIPLES = {0.5, 1.0, 2.0, 5.0, 10.0, 20.0};
    const double decade = std::pow(10.0, std::floor(std::log10(value)));
    size_t i = 1;
    while (i + 1 < MULTIPLES.size() && MULTIPLES[i] * decade <= value) ++i;
    return {MULTIPLES[i - 1] * decade, MULTIPLES[i] * decade};
}

bool is_usable(double value) { return value > 0 && std::isnormal(value); }

bool is_whole(double value) {
    return std::abs(value - std::round(value)) <= ROUNDING_TOLERANCE * value;
}

/// The least whole n with n step >= value, where a difference within rounding counts as none.
double steps_to_reach(double value, double step) {
    const double steps = value / step;
    const double nearest = std::round(steps);
    return std::abs(steps - nearest) <= 4 * DBL_EPSILON * std::abs(steps) ? nearest
                                                                          : std::ceil(steps);
}

std::string with_needed_decimals(double value) {
    std::string text = number_text(value, "%+.6f");
    text.erase(text.find_last_not_of('0') + 1);
    if (text.back() == '.') text.pop_back();
    return text;
}

}  // namespace

std::optional<double> round_number_within(double limit) {
    return is_usable(limit) ? std::optional(round_bracket(limit).below) : std::nullopt;
}

Ticks make_ticks(double a, double b, double least_step) {
    if (a > b) std::swap(a, b);
    const double too_small = std::max(least_step, (b - a) / MAX_DIVISIONS);
    if (!is_usable(too_small)) return {};
    Ticks ticks = {round_bracket(too_small).above, {}};

    // Counting in steps, and not from the first tick, makes the tick at zero exact.
    const double first = steps_to_reach(a, ticks.step);
    const double count = steps_to_reach(b, ticks.step) - first;
    for (int i = 0; i < count && i <= MAX_DIVISIONS; ++i) {
        ticks.values.push_back((first + i) * ticks.step);
    }
    return ticks;
}

std::string tick_label(double value, double step) {
    if (std::abs(value) <= ROUNDING_TOLERANCE * step) value = 0;
    std::string text = step < LEAST_FIXED_POINT_STEP ? number_text(value, "%+.6g")
                       : is_whole(step)              ? number_text(value, "%+.0f")
                                                     : with_needed_decimals(value);
    if (text.front() == '-') text.replace(0, 1, MINUS_SIGN);
    return text;
}

}  // namespace tovel
