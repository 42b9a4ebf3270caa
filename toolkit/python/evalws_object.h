#pragma once

// `Korvane.EvalWS()`: the Python owner of an evaluation workspace.

#include "toolkit/python/object.h"

#include "toolkit/core/solution.h"
#include "toolkit/eval/evaluate.h"

namespace korvane {

/// Holds the `evalws` argument of one call; anything but an `EvalWS` object stands for none. It
/// needs the interpreter lock, and raises `RuntimeError` if the object is held already.
///
///     EvalWSInUse workspace(evalws);
///     const Solution3* solution = workspace.adopt(converted);
///     call.run([&](Feedback* record) { return Korvane_X3(solution, workspace.slot(), record); });
class EvalWSInUse {
public:
    explicit EvalWSInUse(PyObject* argument);
    ~EvalWSInUse();
    EvalWSInUse(const EvalWSInUse&) = delete;
    EvalWSInUse& operator=(const EvalWSInUse&) = delete;

    /// The record to evaluate in place of `solution`. A workspace knows its solution by address,
    /// while a converted record lives for one call, so the object keeps a copy and compares by
    /// content. Without an object this is `solution` itself.
    template <int Dim>
    const Solution<Dim>* adopt(const Solution<Dim>& solution);

    /// Null without an object.
    EvalWorkspace** slot() const;

private:
    Ref object_;
};

}  // namespace korvane
