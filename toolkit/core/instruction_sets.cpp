/*
 * Compares what the processor can run with what the hot loops were compiled for, and words the
 * message for a mismatch. The processor is probed at run time, while the build's requirement is
 * fixed by the preprocessor. missing_instructions takes both answers as arguments and probes
 * nothing itself.
 */
#include "toolkit/core/instruction_sets.h"

#include "toolkit/core/hot_loop.h"

namespace korvane {
namespace {

#if defined(__x86_64__)
bool processor_runs_v3() {
#if defined(__clang__)  // which knows no x86-64 level by name, to version 15 at least
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma") &&
           __builtin_cpu_supports("bmi") && __builtin_cpu_supports("bmi2");
#else
    return __builtin_cpu_supports("x86-64-v3");
#endif
}

bool processor_runs_v4() {
#if defined(__clang__)
    // Builds on the v3 test, so both groups of features must be present.
    return processor_runs_v3() && __builtin_cpu_supports("avx512f") &&
           __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512cd") &&
           __builtin_cpu_supports("avx512dq") && __builtin_cpu_supports("avx512vl");
#else
    return __builtin_cpu_supports("x86-64-v4");
#endif
}
#endif

}  // namespace

const char* instruction_set_name(InstructionSet set) {
    switch (set) {
        case InstructionSet::X86_64_V4: return "AVX-512 (x86-64-v4)";
        case InstructionSet::X86_64_V3: return "AVX2 (x86-64-v3)";
        case InstructionSet::X86_64: return "plain x86-64";
        case InstructionSet::PORTABLE: break;
    }
    return "portable code";
}

InstructionSet processor_instruction_set() {
#if defined(__x86_64__)
    // Fills in the data that __builtin_cpu_supports reads, which matters if this runs before
    // static constructors have.
    __builtin_cpu_init();
    // The widest set is asked first, since a v4 processor passes the v3 test as well.
    if (processor_runs_v4()) return InstructionSet::X86_64_V4;
    return processor_runs_v3() ? InstructionSet::X86_64_V3 : InstructionSet::X86_64;
#else
    return InstructionSet::PORTABLE;
#endif
}

// As the hot loops are compiled: a limited build marks them for its set, except where the address
// sanitizer leaves them unmarked, and clang compiles their files for the set whole.
InstructionSet required_instruction_set() {
#if defined(__x86_64__) && \
    (defined(__clang__) || (defined(__GLIBC__) && !defined(__SANITIZE_ADDRESS__)))
#if defined(HOT_LOOPS_V4)
    return InstructionSet::X86_64_V4;
#elif defined(HOT_LOOPS_V3)
    return InstructionSet::X86_64_V3;
#endif
#endif
    // Builds with no limit and those with HOT_LOOPS_DEFAULT both end here, so PORTABLE also means
    // that no wider set is demanded.
    return InstructionSet::PORTABLE;
}

InstructionSet hot_loop_instruction_set() {
    if (required_instruction_set() != InstructionSet::PORTABLE) return required_instruction_set();
#if defined(__x86_64__)
    // Turns the width in doubles back into a set: 8 is v4, 4 is v3 and 2 is plain x86-64.
    switch (hot_loop::best_width()) {
        case 8: return InstructionSet::X86_64_V4;
        case 4: return InstructionSet::X86_64_V3;
        default: return InstructionSet::X86_64;
    }
#else
    return InstructionSet::PORTABLE;
#endif
}

std::string missing_instructions(InstructionSet required, InstructionSet available) {
    // Relies on the enum running from narrowest to widest: V3 code on a V4 processor gives an
    // empty string, V4 code on a V3 processor gives the sentence.
    if (available >= required) return {};
    return std::string("This build of Korvane needs a processor with ") +
           instruction_set_name(required) + " for its hot loops; this one has " +
           instruction_set_name(available) + ". A build with -Dhot_loops=all runs on any x86-64.";
}

}  // namespace korvane
