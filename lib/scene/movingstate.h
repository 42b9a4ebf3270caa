/// The "is_moving" property that cameras and slicers share.
#pragma once

#include "lib/base/tovelobject.h"
#include "lib/base/tovelowners.h"

namespace tovel {

/// Whether the user is moving `Owner`: during a drag, and for a short while after a key or click.
template <typename Owner>
class MovingState {
public:
    /// `changed` emits the owner's "changed" signal.
    MovingState(Owner* owner, void (*changed)(Owner*)) : owner_(owner), changed_(changed) {}

    bool is_moving() const { return is_moving_; }

    /// If that is a change, notifies "is_moving" and emits "changed".
    void set(bool is_moving) {
        if (update_property(owner_, "is_moving", is_moving_, is_moving)) changed_(owner_);
    }

    /// Moves from now until the user has paused, and emits "changed" at both ends.
    void step() {
        pause_.start(PAUSE_MILLISECONDS, [this] {
            const Ref<Owner> keep_alive(owner_);  // a handler may let go of it
            set_and_emit(false);
        });
        set_and_emit(true);
    }

    /// Forgets the end of the latest step, as a drag must that is to keep the owner moving.
    void cancel_timer() { pause_.cancel(); }

    /// Starts moving without a notification or "changed".
    void start_silently() { is_moving_ = true; }

private:
    static constexpr guint PAUSE_MILLISECONDS = 550;

    void set_and_emit(bool is_moving) {
        set(is_moving);
        changed_(owner_);
    }

    Owner* owner_;
    void (*changed_)(Owner*);
    bool is_moving_ = false;
    Timeout pause_;
};

}  // namespace tovel
