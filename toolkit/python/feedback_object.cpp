/*
 * Connects a C `Feedback` record with Python: the record's messages go to a Python handler, and
 * its state can be read and set as attributes. An operation holds the object through
 * `FeedbackInUse`, which resets what the previous call left and sends the two markers. Errors are
 * not sent to the handler but collected as text for the call's exception. A handler's exception
 * cannot pass through the C code, so it is either reported at once or stored with `abort` set, and
 * `raise_interruption` raises it after the object is released. Fields that other threads may touch
 * during a call go through `load_shared` and `store_shared`.
 */
#include "toolkit/python/feedback_object.h"

#include <algorithm>
#include <cstring>

#include "toolkit/core/status.h"
#include "toolkit/python/module.h"

namespace korvane {
namespace {

/// The level of the start and end markers, which pass every `maxlevel`.
constexpr int LEVEL_MARKER = -1;

PyTypeObject* feedback_type = nullptr;

PyFeedbackObject& as_feedback(PyObject* object) {
    return *reinterpret_cast<PyFeedbackObject*>(object);
}

/// Keeps the exception that is set, which is no `Exception`, and aborts the call. Of several, the
/// first is kept.
void keep_interruption(PyFeedbackObject& self) {
    // Fetching also clears the error indicator. If an earlier exception is kept already, this one
    // is dropped with `raised`.
    Ref raised = fetch_error();
    if (!self.interruption) self.interruption = raised.release();
    store_shared(self.record.abort, 1);
}

/// Needs the interpreter lock. A handler that raises an `Exception` is reported, and the operation
/// goes on; one that raises anything else, such as `KeyboardInterrupt`, aborts it.
void call_handler(PyFeedbackObject& self, int level, const char* text) noexcept {
    // Our own reference, since the handler may replace itself.
    const Ref handler = Ref::share(self.handler);
    if (!handler) return;
    PyObject* const result = guarded(
        [&] { return Ref::take(PyObject_CallObject(handler.get(), tuple_of(level, text).get())); });
    outlasting_shutdown([&] {
        if (!result && PyErr_ExceptionMatches(PyExc_Exception)) {
            PyErr_WriteUnraisable(handler.get());
        } else if (!result) {
            keep_interruption(self);
        }
        Py_XDECREF(result);
    });
}

/// Keeps the call's last error for its exception. A status's fixed text that follows an inner
/// algorithm's own error keeps that error after it, since it says why ("... tests: The accuracy
/// is lost to rounding ...").
int keep_error(PyFeedbackObject& self, const char* format, va_list arguments) {
    // The new text is complete before `error_text` changes, so the arguments may point into the
    // old text.
    char text[MESSAGE_SIZE];
    const int length = format_text_v(text, format, arguments);
    // With "accuracy is lost" stored, a status text "fit failed" gives "fit failed: accuracy is
    // lost". In other cases the new text replaces the old.
    if (self.error_text[0] && Status_IsReportText(text) && !Status_IsReportText(self.error_text)) {
        char reason[MESSAGE_SIZE];
        // The old text is copied aside because the next line writes into the buffer that holds it.
        std::strcpy(reason, self.error_text);
        return format_text(self.error_text, "%s: %s", text, reason);
    }
    std::strcpy(self.error_text, text);
    return length;
}

/// The record's message function. Errors become the text of the call's exception.
int PyFeedback_MessageFromC(Feedback* record, int level, const char* format, va_list arguments) {
    auto& self = *static_cast<PyFeedbackObject*>(record->user);
    // Errors are kept whatever `maxlevel` is, and without taking the interpreter lock.
    if (level == LEVEL_ERROR) return keep_error(self, format, arguments);
    // This early test spares unwanted messages the wait for the lock. `call_handler` reads the
    // handler again under the lock, as it may have been removed meanwhile.
    if (!Feedback_Wants(record, level) || !load_shared(self.handler)) return 0;

    char text[MESSAGE_SIZE];
    const int length = format_text_v(text, format, arguments);
    const InterpreterLocked locked;
    call_handler(self, level, text);
    return length;
}

// Clamps before narrowing, so that a value too large for an `int` becomes LEVEL_DEBUG instead of
// wrapping round.
int clamp_level(long level) {
    return static_cast<int>(std::clamp<long>(level, LEVEL_NONE, LEVEL_DEBUG));
}

// Null passes as None does, which lets a deletion of `msghandler` remove the handler.
bool is_handler(PyObject* object) { return !given(object) || PyCallable_Check(object); }

// The new handler is in place before the old one is released, because that release can run Python
// code that looks at this object.
void replace_handler(PyFeedbackObject& self, PyObject* handler) {
    PyObject* const old = self.handler;
    store_shared(self.handler, given(handler) ? Py_NewRef(handler) : nullptr);
    Py_XDECREF(old);
}

Ref PyFeedback_New(int maxlevel, PyObject* handler) {
    // The allocation is zeroed, so `abort`, `busy`, the watches, the error text and the
    // interruption start out empty.
    Ref object = Ref::take(PyType_GenericAlloc(feedback_type, 0));
    PyFeedbackObject& self = as_feedback(object.get());
    self.record.progress = PROGRESS_UNKNOWN;
    self.record.message = PyFeedback_MessageFromC;
    self.record.maxlevel = clamp_level(maxlevel);
    // The message function gets only the record and finds its object through this pointer.
    self.record.user = &self;
    replace_handler(self, handler);
    return object;
}

Ref make_feedback(PyObject* args) {
    int maxlevel;
    PyObject* handler;
    parse_arguments(args, "iO:CFeedback", &maxlevel, &handler);
    if (!is_handler(handler)) {
        raise_error(PyExc_TypeError, "_Korvane.Feedback() arg 2 must be callable or None");
    }
    return PyFeedback_New(maxlevel, handler);
}

// Attributes.

Ref get_progress(const PyFeedbackObject& self) {
    // Read once, so that the value tested is the value returned even if a worker thread changes it
    // in between.
    const double progress = load_shared(self.record.progress);
    return progress < 0 ? none() : to_python(progress);
}

Ref get_runningfunc(const PyFeedbackObject& self) {
    const char* name = Feedback_FunctionName(load_shared(self.record.runningfunc));
    return to_python(name ? name : "");
}

// The three counts are loaded one by one while the mesh may be growing, so they need not belong to
// the same moment.
Ref get_isosurfprogress(const PyFeedbackObject& self) {
    const Mesh3* mesh = self.watches.mesh;
    if (!mesh) return none();
    return tuple_of(load_shared(mesh->Length), load_shared(mesh->NumTri),
                    load_shared(mesh->NumQuad));
}

// Only the first pointer is tested, so whoever sets `num_centres` in the watches must set
// `accuracy` as well.
Ref get_fitprogress(const PyFeedbackObject& self) {
    if (!self.watches.num_centres) return none();
    return tuple_of(load_shared(*self.watches.num_centres), load_shared(*self.watches.accuracy));
}

Ref get_abort(const PyFeedbackObject& self) { return to_python(load_shared(self.record.abort)); }
Ref get_maxlevel(const PyFeedbackObject& self) {
    return to_python(load_shared(self.record.maxlevel));
}
Ref get_msghandler(const PyFeedbackObject& self) {
    return self.handler ? Ref::share(self.handler) : none();
}

Ref get_starttime(const PyFeedbackObject& self) {
    const int64_t starttime = load_shared(self.record.starttime);
    return starttime == 0 ? none() : Ref::take(PyLong_FromLongLong(starttime));
}

// Makes a table entry from a getter. The lambda captures nothing and so converts to a C function
// pointer, and `guarded` keeps C++ exceptions from reaching the interpreter. The setter stays null
// because assignments go through `set_attribute`.
template <Ref (*Get)(const PyFeedbackObject&)>
constexpr PyGetSetDef attribute(const char* name) {
    constexpr getter get = [](PyObject* self, void*) {
        return guarded([&] { return Get(as_feedback(self)); });
    };
    return {name, get, nullptr, nullptr, nullptr};
}

/// `value` is null for a deletion.
void assign(PyFeedbackObject& self, PyObject* name, PyObject* value) {
    const auto named = [&](const char* text) {
        return PyUnicode_Check(name) && PyUnicode_CompareWithASCIIString(name, text) == 0;
    };
    // Deleting `abort` fails this test and ends in the last branch, as an attribute that cannot be
    // set.
    if (named("abort") && value) {
        const int truth = PyObject_IsTrue(value);
        check(truth >= 0);
        store_shared(self.record.abort, truth);
    } else if (named("maxlevel")) {
        if (!value || !PyIndex_Check(value)) {
            raise_error(PyExc_TypeError, "maxlevel value must be an integer");
        }
        // With a null exception type, a huge integer is clipped instead of raising: 10**30 ends up
        // as LEVEL_DEBUG and -10**30 as LEVEL_NONE. Errors from the object's own `__index__` still
        // raise.
        const Py_ssize_t level = PyNumber_AsSsize_t(value, nullptr);
        check(!PyErr_Occurred());
        store_shared(self.record.maxlevel, clamp_level(level));
    } else if (named("msghandler")) {
        if (!is_handler(value)) {
            raise_error(PyExc_TypeError, "msghandler value must be callable or None");
        }
        replace_handler(self, value);
    } else {
        raise_error(PyExc_TypeError, "attribute does not exist or cannot be set");
    }
}

// Slots.

int set_attribute(PyObject* self, PyObject* name, PyObject* value) {
    // The interpreter expects -1 with the error set, and no C++ exception may leave a slot.
    try {
        assign(as_feedback(self), name, value);
        return 0;
    } catch (const PythonError&) {
        return -1;
    }
}

PyObject* to_text(PyObject* self) {
    const Feedback& record = as_feedback(self).record;
    const char* name = Feedback_FunctionName(load_shared(record.runningfunc));
    // The percentage is cut off, not rounded: a progress of 0.426 shows as "42%".
    return PyUnicode_FromFormat("%s %d%%%s", name ? name : "unknown-function",
                                static_cast<int>(load_shared(record.progress) * 100),
                                aborted(&record.abort) ? ", aborting" : "");
}

// Instances of a heap type own a reference to their type, so the collector must be shown the type
// along with the two object fields.
int traverse(PyObject* self, visitproc visit, void* arg) {
    Py_VISIT(Py_TYPE(self));
    Py_VISIT(as_feedback(self).handler);
    Py_VISIT(as_feedback(self).interruption);
    return 0;
}

// Breaks cycles, such as a handler whose closure holds this object. It leaves both fields null, so
// it may run again from `deallocate`.
int clear(PyObject* self) {
    replace_handler(as_feedback(self), nullptr);
    Py_CLEAR(as_feedback(self).interruption);
    return 0;
}

void deallocate(PyObject* self) {
    PyTypeObject* const type = Py_TYPE(self);
    // The collector must stop tracking the object before its fields are taken apart, since
    // releasing them can start a collection.
    PyObject_GC_UnTrack(self);
    clear(self);
    type->tp_free(self);
    Py_DECREF(type);
}

Ref make_type() {
    // Static because the type's descriptors keep pointing into this table.
    static PyGetSetDef attributes[] = {
        attribute<get_progress>("progress"),
        attribute<get_runningfunc>("runningfunc"),
        attribute<get_isosurfprogress>("isosurfprogress"),
        attribute<get_fitprogress>("fitprogress"),
        attribute<get_abort>("abort"),
        attribute<get_maxlevel>("maxlevel"),
        attribute<get_msghandler>("msghandler"),
        attribute<get_starttime>("starttime"),
        {},
    };
    PyType_Slot slots[] = {
        {Py_tp_getset, attributes},
        {Py_tp_getattro, reinterpret_cast<void*>(get_attribute_or_name)},
        {Py_tp_setattro, reinterpret_cast<void*>(set_attribute)},
        {Py_tp_str, reinterpret_cast<void*>(to_text)},
        {Py_tp_traverse, reinterpret_cast<void*>(traverse)},
        {Py_tp_clear, reinterpret_cast<void*>(clear)},
        {Py_tp_dealloc, reinterpret_cast<void*>(deallocate)},
        {Py_tp_doc, const_cast<char*>(docstring_of("FeedbackType"))},
        {},
    };
    PyType_Spec spec = {"_Korvane.Feedback", sizeof(PyFeedbackObject), 0,
                        Py_TPFLAGS_DEFAULT | Py_TPFLAGS_HAVE_GC | Py_TPFLAGS_IMMUTABLETYPE |
                            Py_TPFLAGS_DISALLOW_INSTANTIATION,
                        slots};
    return Ref::take(PyType_FromSpec(&spec));
}

}  // namespace

Ref PyFeedback_Convert(PyObject* argument) {
    // Without a handler only the errors are kept, so that the exception gives the same reason as
    // it does with a feedback object.
    if (!given(argument)) return PyFeedback_New(LEVEL_ERROR, nullptr);
    // An exact comparison is enough, since the type is not declared as a base type and so has no
    // subclasses.
    if (!Py_IS_TYPE(argument, feedback_type)) {
        raise_error(PyExc_TypeError, "feedback argument must be _Korvane.Feedback or None");
    }
    return Ref::share(argument);
}

// Takes no reference, so the caller must keep the object alive until the destructor has run.
// `abort` is not cleared here.
FeedbackInUse::FeedbackInUse(PyFeedbackObject* object, const Watches& watches) : object_(object) {
    if (object->busy) {
        raise_error(PyExc_RuntimeError,
                    "feedback objects cannot be used in two functions at the same time");
    }
    // Set before the start marker, so a handler that passes the same object to another call gets
    // the `RuntimeError`.
    object->busy = true;
    // The leftovers of the last call go before the start marker is sent, since its handler may
    // already raise an interruption that has to be kept.
    Py_CLEAR(object->interruption);
    object->watches = watches;
    object->error_text[0] = '\0';
    set_progress(&object->record, 0);
    call_handler(*object, LEVEL_MARKER, "__start__");
}

// The handler of the end marker can still read the watched results, so they must outlive this
// object. It can also still interrupt, which is why `raise_interruption` has to come after this.
FeedbackInUse::~FeedbackInUse() {
    call_handler(*object_, LEVEL_MARKER, "__end__");
    object_->watches = {};
    object_->busy = false;
}

void raise_interruption(PyObject* feedback_object) {
    PyFeedbackObject& self = as_feedback(feedback_object);
    if (!self.interruption) return;
    // Without this, the abort that the interruption caused would also stop the next call with this
    // object.
    store_shared(self.record.abort, 0);
    // The exchange hands over the reference and leaves null, so an interruption is raised only
    // once.
    restore_error(Ref::take(std::exchange(self.interruption, nullptr)));
    throw PythonError();
}

void add_feedback(PyObject* module) {
    static PyMethodDef functions[] = {function<make_feedback>("Feedback"), {}};
    Ref type = make_type();
    // The module takes a reference of its own here, and the one in `type` then passes to
    // `feedback_type`, which is not set if this fails.
    check(PyModule_AddObjectRef(module, "FeedbackType", type.get()) == 0);
    feedback_type = reinterpret_cast<PyTypeObject*>(type.release());
    Module_AddFunctions(module, functions);
    Module_AddConstants(module, {NAMED_CONSTANT(LEVEL_NONE), NAMED_CONSTANT(LEVEL_ERROR),
                                 NAMED_CONSTANT(LEVEL_WARNING), NAMED_CONSTANT(LEVEL_SUCCESS),
                                 NAMED_CONSTANT(LEVEL_PROGRESS), NAMED_CONSTANT(LEVEL_INFO),
                                 NAMED_CONSTANT(LEVEL_DEBUG)});
}

}  // namespace korvane
