/*
 * Tries missing_instructions on all 16 pairs of a required and an available instruction set, and
 * expects text exactly when the available set is the lower one.
 */
#include <gtest/gtest.h>

#include "toolkit/core/instruction_sets.h"

namespace korvane {
namespace {

constexpr InstructionSet SETS[] = {InstructionSet::PORTABLE, InstructionSet::X86_64,
                                   InstructionSet::X86_64_V3, InstructionSet::X86_64_V4};

TEST(InstructionSets, CodeLoadsWhereTheProcessorRunsItsSetAndOtherwiseSaysWhatIsMissing) {
    for (InstructionSet required : SETS) {
        for (InstructionSet available : SETS) {
            const std::string message = missing_instructions(required, available);
            SCOPED_TRACE(message);
            // The enum's numeric order stands for inclusion, so a higher set also runs code built
            // for a lower one.
            if (static_cast<int>(available) >= static_cast<int>(required)) {
                EXPECT_EQ(message, "");
                continue;
            }
            const size_t needed = message.find(instruction_set_name(required));
            const size_t present = message.find(instruction_set_name(available));
            EXPECT_NE(needed, std::string::npos);
            EXPECT_NE(present, std::string::npos);
            // The message must name the required set before the available one.
            EXPECT_LT(needed, present);
        }
    }
}

}  // namespace
}  // namespace korvane
