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

#if defined(__x86_64__) && defined(__GLIBC__) && !defined(__clang__) && \
    !defined(__SANITIZE_ADDRESS__)
#if defined(HOT_LOOPS_DEFAULT)
#define HOT_LOOP __attribute__((flatten))
#elif defined(HOT_LOOPS_V3)
#define HOT_LOOP __attribute__((flatten, target("arch=x86-64-v3")))
#elif defined(HOT_LOOPS_V4)
#define HOT_LOOP __attribute__((flatten, target("arch=x86-64-v4")))
#else
#define HOT_LOOP \
    __attribute__((flatten, target_clones("arch=x86-64-v4", "arch=x86-64-v3", "default")))
#endif
#else
#define HOT_LOOP
#endif

namespace korvane {

/// How many doubles a vector register holds where a `HOT_LOOP` runs: 8, 4 or 2. A loop whose
/// working set fits only the widest registers picks a narrower form by it, so that no clone keeps
/// its sums on the stack. A build limited to one instruction set answers for that set, so that it
/// runs what a processor of that kind would.
inline int register_width() {
#if defined(HOT_LOOPS_DEFAULT)
    return 2;
#elif defined(HOT_LOOPS_V3)
    return 4;
#elif defined(HOT_LOOPS_V4)
    return 8;
#elif defined(__x86_64__)
    if (__builtin_cpu_supports("avx512vl")) return 8;
    return __builtin_cpu_supports("avx2") ? 4 : 2;
#else
    return 4;
#endif
}

}  // namespace korvane
