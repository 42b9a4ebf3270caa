#pragma once

#include "toolkit/core/mesh.h"
#include "toolkit/core/solution.h"
#include "toolkit/core/status.h"
#include "toolkit/python/arrays.h"
#include "toolkit/python/feedback_object.h"

namespace korvane {

/// The bracket around one call into the toolkit. A wrapper makes one from its feedback argument,
/// converts the other arguments into it, and runs the front-end:
///
///     Call call(feedback);
///     const PointList list = Convert_PointList<3>(call, points);
///     call.run([&](Feedback* record) { return Korvane_Something3(&list, record); });
class Call : public Temporaries {
public:
    /// Takes a `Feedback` object, or None for a silent one.
    explicit Call(PyObject* feedback);

    /// Shows the counts of `mesh` as `isosurfprogress` while the front-end runs.
    void watch(const Mesh3& mesh) { watches_.mesh = &mesh; }

    /// Shows the state of `solution` as `fitprogress` while the front-end runs.
    template <int Dim>
    void watch(const Solution<Dim>& solution) {
        watches_.num_centres = &solution.NumCentres;
        watches_.accuracy = &solution.achievedacc;
    }

    /// Runs `front_end(Feedback*)` between the start and end markers, without the interpreter lock,
    /// and returns its `ApiCode`. Raises `RuntimeError` if the feedback object is in use, and
    /// whatever a message handler raised that is no `Exception` (`KeyboardInterrupt`).
    template <class FrontEnd>
    int try_run(FrontEnd&& front_end) {
        int code = API_ABORTED;
        {
            const FeedbackInUse in_use(feedback_object(), watches_);
            if (!in_use.interrupted()) {
                const InterpreterUnlocked unlocked;
                code = catch_no_memory([&] { return front_end(record()); });
            }
        }
        raise_interruption(feedback_.get());
        return code;
    }

    /// The same, but raises on failure.
    template <class FrontEnd>
    void run(FrontEnd&& front_end) {
        if (const int code = try_run(front_end)) raise_for(code);
    }

    /// Runs `front_end(keep, num_kept, Feedback*)`. Returns the `n` flags, or None if all are set.
    template <class FrontEnd>
    Ref run_for_keep_flags(int n, FrontEnd&& front_end) {
        const auto keep = Array<int>::zeros({n});
        int num_kept = 0;
        run([&](Feedback* record) { return front_end(keep.data(), &num_kept, record); });
        return num_kept == n ? none() : Ref(keep);
    }

    /// Raises `Abort`, `MemoryError` or `Error`, with the call's last error message if it sent one.
    [[noreturn]] void raise_for(int api_code) const;

    /// For messages of the wrapper's own, which it may send with or without the interpreter lock.
    Feedback* record() const { return &feedback_object()->record; }

private:
    PyFeedbackObject* feedback_object() const {
        return reinterpret_cast<PyFeedbackObject*>(feedback_.get());
    }

    Ref feedback_;
    Watches watches_ = {};
};

}  // namespace korvane
