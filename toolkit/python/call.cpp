/*
 * Ties a call to its feedback object and turns a failed code into a Python exception, preferring
 * the message that the call itself sent.
 */
#include "toolkit/python/call.h"

#include "toolkit/python/module.h"

namespace korvane {

Call::Call(PyObject* feedback) : feedback_(PyFeedback_Convert(feedback)) {}

void Call::raise_for(int api_code) const {
    const char* sent = feedback_object()->error_text;
    PyObject* const type = api_code == API_NO_MEMORY ? PyExc_MemoryError
                           : api_code == API_ABORTED ? KorvaneAbort
                                                     : KorvaneError;
    // Passed through "%U" so that a percent sign in the message stays plain text.
    raise_error(type, "%U", to_python(*sent ? sent : Status_Message(api_code)).get());
}

}  // namespace korvane
