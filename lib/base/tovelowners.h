/// Owners of what GLib hands out: references, signal handlers, timers and memory.
#pragma once

#include <glib-object.h>

#include <functional>
#include <memory>
#include <utility>

namespace tovel {

/// One reference to a GObject, or none. Converts to the plain pointer, so it can be passed to any
/// function of the library.
template <typename T>
class Ref {
public:
    Ref() = default;
    /// Adds a reference to `object`, which may be null.
    explicit Ref(T* object) : object_(object) {
        if (object_ != nullptr) g_object_ref(static_cast<gpointer>(object_));
    }
    Ref(const Ref& other) : Ref(other.object_) {}
    Ref(Ref&& other) noexcept : object_(other.release()) {}
    Ref& operator=(Ref other) noexcept {
        std::swap(object_, other.object_);
        return *this;
    }
    ~Ref() {
        if (object_ != nullptr) g_object_unref(release());
    }

    /// Takes over the reference that a constructor function returned.
    static Ref adopt(T* object) {
        Ref ref;
        ref.object_ = object;
        return ref;
    }

    /// Refers to `object` instead, adding a reference to it.
    void reset(T* object = nullptr) { *this = Ref(object); }
    /// Hands the reference to the caller.
    [[nodiscard]] T* release() { return std::exchange(object_, nullptr); }

    T* get() const { return object_; }
    T* operator->() const { return object_; }
    operator T*() const { return object_; }

private:
    T* object_ = nullptr;
};

/// `auto camera = adopt(tovel_camera_new());`
template <typename T>
Ref<T> adopt(T* object) {
    return Ref<T>::adopt(object);
}

/// A pointer to a GObject that becomes null when the object is disposed of.
template <typename T>
class WeakRef {
public:
    WeakRef() = default;
    WeakRef(const WeakRef&) = delete;
    WeakRef& operator=(const WeakRef&) = delete;
    ~WeakRef() { reset(); }

    void reset(T* object = nullptr) {
        if (object_ != nullptr) g_object_remove_weak_pointer(G_OBJECT(object_), &object_);
        object_ = object;
        if (object_ != nullptr) g_object_add_weak_pointer(G_OBJECT(object_), &object_);
    }

    T* get() const { return static_cast<T*>(object_); }
    operator T*() const { return get(); }

private:
    gpointer object_ = nullptr;
};

/// A signal handler, connected for as long as this lives. The emitter must outlive it: declare it
/// after the Ref that keeps the emitter.
class Connection {
public:
    Connection() = default;
    /// Calls `handler(receiver)` on every `signal` of `emitter`, ignoring the signal's arguments.
    template <typename Receiver>
    Connection(gpointer emitter, const char* signal, void (*handler)(Receiver*), Receiver* receiver)
        : emitter_(emitter),
          id_(g_signal_connect_swapped(emitter, signal, G_CALLBACK(handler), receiver)) {}
    /// Takes over the handler `id` that g_signal_connect() returned.
    Connection(gpointer emitter, gulong id) : emitter_(emitter), id_(id) {}
    Connection(Connection&& other) noexcept
        : emitter_(other.emitter_), id_(std::exchange(other.id_, 0)) {}
    Connection& operator=(Connection other) noexcept {
        std::swap(emitter_, other.emitter_);
        std::swap(id_, other.id_);
        return *this;
    }
    ~Connection() {
        // g_object_run_dispose() on the emitter drops its handlers ahead of us.
        if (id_ != 0 && g_signal_handler_is_connected(emitter_, id_)) {
            g_signal_handler_disconnect(emitter_, id_);
        }
    }

private:
    gpointer emitter_ = nullptr;
    gulong id_ = 0;
};

/// A reference to an object whose "changed" signal is followed.
template <typename T>
class Followed {
public:
    /// Refers to `object` (which may be null) instead, and calls `on_changed(receiver)` whenever it
    /// changes. Returns false, having done nothing, if it is the object already held.
    template <typename Receiver>
    bool follow(T* object, void (*on_changed)(Receiver*), Receiver* receiver) {
        if (object == object_) return false;
        changed_ = object ? Connection(object, "changed", on_changed, receiver) : Connection();
        object_.reset(object);
        return true;
    }

    void reset() {
        changed_ = {};
        object_.reset();
    }

    T* get() const { return object_; }
    operator T*() const { return object_; }

private:
    Ref<T> object_;
    Connection changed_;
};

/// A one-shot main-loop timer that cannot outlive its owner.
class Timeout {
public:
    Timeout() = default;
    Timeout(const Timeout&) = delete;
    Timeout& operator=(const Timeout&) = delete;
    ~Timeout() { cancel(); }

    /// Calls `action` once after the delay, in place of any call still pending. The action may
    /// start the timer again, or destroy it.
    void start(guint milliseconds, std::function<void()> action) {
        cancel();
        action_ = std::move(action);
        id_ = g_timeout_add(milliseconds, fire, this);
    }

    void cancel() {
        if (id_ != 0) g_source_remove(std::exchange(id_, 0));
    }

    bool is_pending() const { return id_ != 0; }

private:
    static gboolean fire(gpointer data) {
        auto* self = static_cast<Timeout*>(data);
        self->id_ = 0;
        std::exchange(self->action_, nullptr)();
        return G_SOURCE_REMOVE;
    }

    std::function<void()> action_;
    guint id_ = 0;
};

/// Holds back an object's property notifications until the end of the scope.
class NotifyFreeze {
public:
    explicit NotifyFreeze(gpointer object) : object_(G_OBJECT(object)) {
        g_object_freeze_notify(object_);
    }
    NotifyFreeze(const NotifyFreeze&) = delete;
    NotifyFreeze& operator=(const NotifyFreeze&) = delete;
    ~NotifyFreeze() { g_object_thaw_notify(object_); }

private:
    GObject* object_;
};

template <auto Free>
struct FreeWith {
    template <typename T>
    void operator()(T* pointer) const {
        Free(pointer);
    }
};

/// Memory released by a C function: `Owned<char>`, `Owned<GError, g_error_free>`.
template <typename T, auto Free = g_free>
using Owned = std::unique_ptr<T, FreeWith<Free>>;

}  // namespace tovel
