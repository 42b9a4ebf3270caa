#pragma once

// Which instruction set the hot loops run, and whether this processor can run the build at all.
// This file is compiled for plain x86-64, so that the module can ask before any hot loop runs.

#include <string>

namespace korvane {

/// The instruction sets that the hot loops are compiled for, the narrowest first. Off x86-64
/// there is only the compiler's own.
enum class InstructionSet { PORTABLE, X86_64, X86_64_V3, X86_64_V4 };

/// "AVX-512 (x86-64-v4)", "AVX2 (x86-64-v3)", "plain x86-64" or "portable code".
const char* instruction_set_name(InstructionSet set);

/// The widest of the sets above that this processor runs.
InstructionSet processor_instruction_set();

/// The set that a build limited to one (the build option `hot_loops`) compiled its hot loops for,
/// which the processor must run; PORTABLE where the hot loops need nothing beyond the baseline.
InstructionSet required_instruction_set();

/// The set whose code the hot loops run here: the one that the build is limited to, else the one
/// that the loader picks among the clones, else plain x86-64 (a compiler that makes no clones).
InstructionSet hot_loop_instruction_set();

/// Empty when a processor that runs `available` can run code compiled for `required`; else a
/// sentence that names both.
std::string missing_instructions(InstructionSet required, InstructionSet available);

}  // namespace korvane
