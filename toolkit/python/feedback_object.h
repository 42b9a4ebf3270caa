#pragma once

// `Korvane.Feedback`: the Python face of a `Feedback` record.

#include "toolkit/python/object.h"

#include "toolkit/core/feedback.h"
#include "toolkit/core/mesh.h"

namespace korvane {

/// What other threads may read of a result while it is being built; null where nothing is.
struct Watches {
    const Mesh3* mesh;
    const int* num_centres;
    const double* accuracy;
};

struct PyFeedbackObject {
    PyObject_HEAD
    Feedback record;
    PyObject* handler;              ///< null for none
    char error_text[MESSAGE_SIZE];  ///< the last error of the present call, or empty
    Watches watches;
    bool busy;
    /// A `KeyboardInterrupt`, `SystemExit` or the like that a handler raised during the present
    /// call, which aborted it and is raised from it; or null.
    PyObject* interruption;
};

/// The object for a feedback argument: itself, or for None one that keeps only the errors.
Ref PyFeedback_Convert(PyObject* argument);

/// Holds a feedback object for one call, which it brackets with the start and end markers. It needs
/// the interpreter lock, and raises `RuntimeError` if the object is held already.
///
/// A handler's `KeyboardInterrupt` or `SystemExit` sets `abort`; `raise_interruption` then raises
/// it, once the object is released, and clears `abort` again.
class FeedbackInUse {
public:
    FeedbackInUse(PyFeedbackObject* object, const Watches& watches);
    ~FeedbackInUse();
    FeedbackInUse(const FeedbackInUse&) = delete;
    FeedbackInUse& operator=(const FeedbackInUse&) = delete;

    /// Whether a handler has raised an exception that is no `Exception`, which ends the call.
    bool interrupted() const { return object_->interruption != nullptr; }

private:
    PyFeedbackObject* object_;
};

/// Throws `PythonError` with the exception that interrupted the object's last call, if one did.
void raise_interruption(PyObject* feedback_object);

}  // namespace korvane
