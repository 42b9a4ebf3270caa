/*
 * Maps error shares to time shares by linear interpolation, and formats durations from their
 * largest nonzero unit down.
 */
#include "toolkit/fit/reporting.h"

#include <cmath>

namespace korvane {

double ErrorBar_ProgressCurve(double x) {
    constexpr struct {
        double x, y;
    } KNOTS[] = {{0, 0}, {0.5, 0.2}, {0.8, 0.5}, {0.95, 0.8}, {1, 0.99}};
    // Keeps the knot search below inside the table; just under 1 the curve only nears 0.99.
    if (x >= 1) return 1;
    // Negated so that a NaN gives 0 too.
    if (!(x > 0)) return 0;
    const auto* right = KNOTS + 1;
    while (right->x < x) ++right;
    const auto* left = right - 1;
    // For 0.9, two thirds of the way from 0.8 to 0.95, this gives 0.7.
    return std::lerp(left->y, right->y, (x - left->x) / (right->x - left->x));
}

std::string Fitter_FormatDuration(long seconds) {
    const long hours = seconds / 3600;
    const long minutes = seconds / 60 % 60;
    char text[MESSAGE_SIZE];
    if (hours > 0) {
        format_text(text, "%ld:%02ld:%02lds", hours, minutes, seconds % 60);
    } else if (minutes > 0) {
        format_text(text, "%ld:%02lds", minutes, seconds % 60);
    } else {
        format_text(text, "%lds", seconds);
    }
    return text;
}

}  // namespace korvane
