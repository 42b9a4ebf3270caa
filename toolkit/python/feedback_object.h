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
};

/// The object for a feedback argument: itself, or for None one that keeps only the errors.
Ref PyFeedback_Convert(PyObject* argument);

/// Holds a feedback object for one call, which it brackets with the start and end markers. It needs
/// the interpreter lock, and raises `RuntimeError` if the object is held already.
class FeedbackInUse {
public:
    FeedbackInUse(PyFeedbackObject* object, const Watches& watches);
    ~FeedbackInUse();
    FeedbackInUse(const FeedbackInUse&) = delete;
    FeedbackInUse& operator=(const FeedbackInUse&) = delete;

private:
    PyFeedbackObject* object_;
};

}  // namespace korvane
