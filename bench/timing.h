/*
 * Times an action by repeating it on a monotonic clock and keeping the minimum, which a delay in
 * another run cannot raise.
 */
#pragma once

#include <algorithm>
#include <chrono>
#include <cmath>

/// The shortest of several runs of `action()`.
template <class Action>
double best_seconds(Action action, int runs = 9) {
    double best = INFINITY;
    for (int run = 0; run < runs; ++run) {
        const auto start = std::chrono::steady_clock::now();
        action();
        best = std::min(
            best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    return best;
}
