#pragma once

// What the fitters share to check their options and to report their progress.

#include <time.h>

#include <algorithm>
#include <initializer_list>
#include <string>

#include "toolkit/core/solver_feedback.h"

namespace korvane {

inline constexpr char LOST_TO_ROUNDING[] = "The accuracy is lost to rounding.";

struct Requirement {
    bool met;
    const char* complaint;
};

/// That of the first requirement that is not met, or null.
inline const char* first_complaint(std::initializer_list<Requirement> requirements) {
    const auto unmet = std::ranges::find(requirements, false, &Requirement::met);
    return unmet == requirements.end() ? nullptr : unmet->complaint;
}

/// Whether every requirement is met; the first that is not is sent as an error.
inline bool all_met(std::initializer_list<Requirement> requirements, const SolverFeedback* sf) {
    const char* complaint = first_complaint(requirements);
    if (complaint) SolverFeedback_Error(sf, "%s", complaint);
    return !complaint;
}

/// Sends `complaint` as an error and returns `status`.
inline int refuse(const SolverFeedback* sf, int status, const char* complaint) {
    SolverFeedback_Error(sf, "%s", complaint);
    return status;
}

/// Both ends count, and a NaN is in no range.
inline bool in_range(double x, double low, double high) { return x >= low && x <= high; }
/// In (0, 1].
inline bool is_positive_fraction(double x) { return x > 0 && x <= 1; }

class Stopwatch {
public:
    int64_t milliseconds() const { return steady_milliseconds() - start_; }
    double seconds() const { return static_cast<double>(milliseconds()) / 1000; }
    long whole_seconds() const { return milliseconds() / 1000; }

private:
    int64_t start_ = steady_milliseconds();
};

/// Seconds of processor time that this thread has spent since the clock was made. Unlike the time
/// on the wall, it hardly depends on what else the machine runs, so that choices made on it are the
/// same from run to run.
class ThreadClock {
public:
    double seconds() const { return now() - start_; }

private:
    static double now() {
        timespec time{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &time);
        return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_nsec) * 1e-9;
    }

    double start_ = now();
};

/// The way from the present progress to `end`, for work that is done in unequal parts.
class ProgressSpan {
public:
    ProgressSpan(const SolverFeedback* sf, double end)
        : sf_(sf), start_(current_progress(sf)), length_(std::max(end - start_, 0.0)) {}

    double at(double fraction) const { return start_ + fraction * length_; }
    void reach(double fraction) const { raise_progress(sf_, at(fraction)); }

private:
    const SolverFeedback* sf_;
    double start_;
    double length_;
};

/// The share of a greedy fit's time that has gone when the share `x` of its error has: the last few
/// points take longest.
double ErrorBar_ProgressCurve(double x);

/// "59s", "2:05s" or "1:00:05s".
std::string Fitter_FormatDuration(long seconds);

}  // namespace korvane
