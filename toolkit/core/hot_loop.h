#pragma once

/// Marks a function that holds a hot numeric loop. It is compiled for AVX-512, for AVX2 and for any
/// x86-64, with all that it calls inlined, and the loader picks the best that the processor runs.
/// The build option `hot_loops` can limit it to one of the three (HOT_LOOPS_DEFAULT, _V3, _V4), so
/// that each can be measured on a machine that would otherwise pick another.
///
/// List its file in `toolkit_hot_sources`, which allows fused multiply-adds and if-conversion. The
/// function must not throw: the compiler drops the unwind paths of calls to such clones.

// Any library header defines __GLIBC__; without one, a file that includes nothing else first
// would quietly get no clones at all.
#include <cstddef>

#if defined(__x86_64__) && defined(__GLIBC__) && !defined(__SANITIZE_ADDRESS__)
#if defined(HOT_LOOPS_DEFAULT)
#define HOT_LOOP __attribute__((flatten))
#elif defined(HOT_LOOPS_V3)
#define HOT_LOOP __attribute__((flatten, target("arch=x86-64-v3")))
#elif defined(HOT_LOOPS_V4)
#define HOT_LOOP __attribute__((flatten, target("arch=x86-64-v4")))
#elif !defined(__clang__)
#define HOT_LOOP \
    __attribute__((flatten, target_clones("arch=x86-64-v4", "arch=x86-64-v3", "default")))
#else
// Clang, to version 19 at least, clones no function template (and clang 14 picks no clone by x86-64
// level): there the hot loops get one set, plain x86-64 unless `hot_loops` asks for another.
#define HOT_LOOP
#endif
#else
#define HOT_LOOP
#endif

#include <type_traits>

namespace korvane {

/// How many doubles a vector register holds where a `HOT_LOOP` runs: 8, 4 or 2. A loop whose
/// working set fits only the widest registers picks a narrower form by it, so that no clone keeps
/// its sums on the stack. A build limited to one instruction set answers for that set, so that it
/// runs what a processor of that kind would.
int register_width();

/// For a kernel whose vectors must match the registers to stay in them: calls `use` with
/// `std::integral_constant<int, W>`, where W is `register_width()`, inside a copy compiled for
/// that instruction set with all that `use` calls inlined. Like a `HOT_LOOP`, `use` must not throw.
template <class Use>
void with_register_doubles(Use use);

}  // namespace korvane

// Below, only how.

namespace korvane::hot_loop {

template <int Doubles, class Use>
inline void run_at(Use& use) {
    use(std::integral_constant<int, Doubles>());
}

#if defined(__x86_64__) && defined(__GLIBC__) && !defined(__clang__) && \
    !defined(__SANITIZE_ADDRESS__)
/// The hot loops are cloned for each set, and run the widest that the processor has.
inline int best_width() {
#if defined(HOT_LOOPS_DEFAULT)
    return 2;
#elif defined(HOT_LOOPS_V3)
    return 4;
#elif defined(HOT_LOOPS_V4)
    return 8;
#else
    if (__builtin_cpu_supports("x86-64-v4")) return 8;
    return __builtin_cpu_supports("x86-64-v3") ? 4 : 2;
#endif
}

template <class Use>
__attribute__((flatten, target("arch=x86-64-v4"))) void run_v4(Use& use) {
    run_at<8>(use);
}
template <class Use>
__attribute__((flatten, target("arch=x86-64-v3"))) void run_v3(Use& use) {
    run_at<4>(use);
}
template <class Use>
__attribute__((flatten)) void run_default(Use& use) {
    run_at<2>(use);
}

template <class Use>
void run_best(Use& use) {
    switch (best_width()) {
        case 8: return run_v4(use);
        case 4: return run_v3(use);
        default: return run_default(use);
    }
}
#else
/// The hot loops have one set, the one they are compiled for.
constexpr int best_width() {
#if defined(__AVX512F__)
    return 8;
#elif defined(__AVX__)
    return 4;
#else
    return 2;
#endif
}

template <class Use>
void run_best(Use& use) {
    run_at<best_width()>(use);
}
#endif

}  // namespace korvane::hot_loop

inline int korvane::register_width() { return hot_loop::best_width(); }

template <class Use>
void korvane::with_register_doubles(Use use) {
    hot_loop::run_best(use);
}
