#pragma once

/// Marks a function that holds a hot numeric loop. It is compiled for AVX-512, for AVX2 and for any
/// x86-64, with all that it calls inlined, and the loader picks the best that the processor runs.
/// The build option `hot_loops` can limit it to one of the three (HOT_LOOPS_DEFAULT, _V3, _V4), so
/// that each can be measured on a machine that would otherwise pick another.
///
/// List its file in `toolkit_hot_sources`, which allows fused multiply-adds and if-conversion. The
/// function must not throw: the compiler drops the unwind paths of calls to such clones.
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
