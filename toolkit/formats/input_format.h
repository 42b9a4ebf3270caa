#pragma once

// The scanf-like language that describes one line of a text point file; docs/files.md has it in
// full.

#include <bitset>
#include <span>
#include <vector>

#include "toolkit/formats/format_language.h"

namespace korvane {

/// Where a stored conversion goes.
struct InFormatItem {
    FieldCode code;
    std::optional<std::string> set_name;  ///< none for the main fields
};

/// One thing that a line must hold.
struct InFormatStep {
    enum Kind { LITERAL, WHITE_SPACE, LINE_END, CONVERSION };

    Kind kind;
    char letter = '\0';  ///< the literal, or scanf's letter for the conversion
    int width = 0;       ///< 0 for no limit
    bool stored = false;
    std::bitset<256> members = {};  ///< of a scan set
};

struct InFormatList {
    std::vector<InFormatStep> steps;
    std::vector<InFormatItem> items;  ///< one for each stored step
};

/// Compiles a format whose escapes have been replaced. Throws `FormatError`.
InFormatList InFormat_Parse(std::string_view format);

/// Whether the line matches. The k-th stored number goes to `columns[k][row]`, also if a later step
/// fails.
bool TxtLoad_MatchLine(std::string_view line, const InFormatList& format,
                       std::span<const Column> columns, int row);

}  // namespace korvane
