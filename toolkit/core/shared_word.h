#pragma once

// Progress, abort and the counts that a caller may watch are plain fields of plain records, which
// another thread reads or writes while an operation runs. Every such access goes through here.

#include <atomic>
#include <type_traits>

namespace korvane {

template <class T>
T load_shared(const T& word) {
    return std::atomic_ref<T>(const_cast<T&>(word)).load(std::memory_order_relaxed);
}

template <class T>
void store_shared(T& word, std::type_identity_t<T> value) {
    std::atomic_ref<T>(word).store(value, std::memory_order_relaxed);
}

/// Whether an abort word, which may be absent, asks to stop.
inline bool aborted(const int* abort) { return abort && load_shared(*abort) != 0; }

}  // namespace korvane
