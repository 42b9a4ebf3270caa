#include "toolkit/python/call.h"

#include "toolkit/python/module.h"

namespace korvane {

Call::Call(PyObject* feedback) : feedback_(PyFeedback_Convert(feedback)) {}

void Call::raise_for(int api_code) const {
    if (api_code == API_NO_MEMORY) throw std::bad_alloc();
    const char* sent = feedback_object()->error_text;
    raise_error(api_code == API_ABORTED ? KorvaneAbort : KorvaneError, "%U",
                to_python(*sent ? sent : Status_Message(api_code)).get());
}

}  // namespace korvane
