// Lets a worker thread give way to the user interface.

#include "toolkit/python/module.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace korvane {
namespace {

/// The nice values of normal, below normal, lowest and idle priority.
constexpr int LADDER[] = {0, 5, 10, 19};

/// Returns false, with `errno` set, on failure; there is no step below idle.
bool Thread_LowerPriority(int steps) {
    // On Linux a nice value belongs to a thread, not to its process.
    const auto thread = static_cast<id_t>(gettid());
    errno = 0;
    int nice = getpriority(PRIO_PROCESS, thread);
    if (errno != 0) return false;

    for (; steps > 0; --steps) {
        const int* rung = std::upper_bound(std::begin(LADDER), std::end(LADDER), nice);
        if (rung == std::end(LADDER)) {
            errno = EINVAL;
            return false;
        }
        nice = *rung;
    }
    return setpriority(PRIO_PROCESS, thread, nice) == 0;
}

Ref lower_current_thread_priority(PyObject* args) {
    int steps;
    parse_arguments(args, "i", &steps);
    if (!Thread_LowerPriority(steps)) return Ref::take(PyErr_SetFromErrno(PyExc_OSError));
    return Ref::share(Py_True);
}

}  // namespace

void add_priority(PyObject* module) {
    static PyMethodDef functions[] = {
        function<lower_current_thread_priority>("lower_current_thread_priority"),
        {},
    };
    Module_AddFunctions(module, functions);
}

}  // namespace korvane
