/// Round numbers for rulers, and their labels. A round number is 1, 2 or 5 times a power of ten.
/// No text depends on the locale.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace tovel {

/// The largest round number that is at most `limit`; none unless that is a positive, normal number.
std::optional<double> round_number_within(double limit);

struct Ticks {
    double step = 0;
    std::vector<double> values;
};

/// The multiples of a round step from the lower of `a` and `b` up to, but without, the higher. The
/// step is the least that exceeds both `least_step` and a sixteenth of the range. There are no
/// ticks if no finite step does.
Ticks make_ticks(double a, double b, double least_step);

/// The label of the tick `value` among ticks `step` apart. It always has a sign: '+' or U+2212.
std::string tick_label(double value, double step);

}  // namespace tovel
