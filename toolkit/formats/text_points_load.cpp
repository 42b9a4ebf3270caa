/*
 * Reads points from text lines according to a format that the caller supplies. The format is
 * compiled first, and its fields are grouped into the main set and the named alternate sets. From
 * these come the dimension and the arrays to allocate, after which a column is bound for each
 * format item and the lines are matched one by one. This order matters, because binding looks up
 * the sets that allocation has created, and a bad format is refused before the first line is read.
 * A failure along the way frees both lists.
 */
#include "toolkit/formats/text_points.h"

#include <cinttypes>

#include "toolkit/formats/input_format.h"
#include "toolkit/formats/numbers.h"

namespace korvane {
namespace {

constexpr int FIRST_CAPACITY = 10000;

/// The fields that a format stores into the main fields or into one alternate set.
struct StoredSet {
    // Without a value for the main fields.
    std::optional<std::string> name;
    std::bitset<CODE_DZ + 1> codes = {};

    // `CODE_DX` stands for the whole gradient, because `check_gradient` has by then refused a set
    // that has only part of it.
    FieldDemands demands() const {
        return {codes[CODE_V], codes[CODE_A], codes[CODE_L], codes[CODE_U], codes[CODE_DX]};
    }
};

struct LineCounts {
    int64_t good = 0;
    int64_t blank = 0;
    int64_t comment = 0;
    int64_t bad = 0;
};

InFormatList compile(const char* format) {
    const std::string plain = unescape_format(format);
    InFormatList compiled;
    try {
        compiled = InFormat_Parse(plain);
    } catch (const FormatError& error) {
        reject_format("invalid format: %s", error.message.c_str());
    }
    // A newline may only be the last character. In a format of six characters it passes at index 5
    // and is rejected at index 2; if there is none, `find` returns `npos`, which is never less.
    if (!plain.empty() && plain.find('\n') < plain.size() - 1) {
        reject_format("'\\n' is valid only at the end of the format");
    }
    return compiled;
}

/// The main fields first, then the alternate sets in the order of their first use.
std::vector<StoredSet> TxtLoad_CollectFields(const InFormatList& format) {
    // Starts with one unnamed set, so that `sets[0]` is the main fields even if the format
    // mentions an alternate set first.
    std::vector<StoredSet> sets(1);
    for (const InFormatItem& item : format.items) {
        auto set = std::find_if(sets.begin(), sets.end(), [&](const StoredSet& known) {
            return known.name == item.set_name;
        });
        // `insert` returns an iterator to the new element, which stays usable where the old
        // iterators may not.
        if (set == sets.end()) set = sets.insert(set, {item.set_name});
        set->codes.set(item.code);
    }
    // Only the main set counts here; an x stored into an alternate set does not provide a
    // position.
    if (!sets[0].codes[CODE_X] || !sets[0].codes[CODE_Y]) {
        reject_format("text import must provide x and y fields");
    }
    return sets;
}

/// A gradient must have each of its `dim` components, and no other.
void check_gradient(const StoredSet& set, int dim) {
    // The gradient codes are the highest, so the shift leaves just their bits. A set without a
    // gradient is fine.
    if ((set.codes >> CODE_DX).none()) return;
    const std::string owner = set.name ? "'" + *set.name + "' " : "";
    for (int code = CODE_DX; code < CODE_DX + dim; ++code) {
        if (!set.codes[code]) {
            reject_format("%sgradient is missing '%s' field", owner.c_str(), FIELD_LETTERS[code]);
        }
    }
    if (dim == 2 && set.codes[CODE_DZ]) reject_format("Cannot use 'dz' format with 2D data");
}

// Must come after `check_gradient`, on which `demands` relies. The first set goes into the list
// itself, and each later one becomes an alternate array.
void allocate(int dim, PointList& list, std::span<const StoredSet> sets) {
    require_ok(PointList_Alloc(dim, &list, FIRST_CAPACITY, sets[0].demands()));
    for (const StoredSet& set : sets.subspan(1)) {
        require_ok(PointList_AddAltArray(dim, &list, set.name.value_or("").c_str(), nullptr,
                                         set.demands()));
    }
}

// Gives one column for each format item, in the same order. It needs the alternate arrays to exist
// already, since it finds them by name.
std::vector<Column> TxtLoad_BindFields(int dim, PointList& list, const InFormatList& format) {
    std::vector<Column> columns;
    for (const InFormatItem& item : format.items) {
        int alt = MAIN_FIELDS;
        if (item.set_name) require_ok(PointList_FindAltArray(&list, item.set_name->c_str(), &alt));
        columns.emplace_back(dim, list, *PointList_Fields(&list, alt), item.code);
    }
    return columns;
}

LineCounts TxtLoad_ReadLines(int dim, PointList& list, const InFormatList& format,
                             std::string_view comment_characters, LineReader lines) {
    const std::vector<Column> columns = TxtLoad_BindFields(dim, list, format);
    LineCounts counts;
    // An empty view ends the loop, so a blank line is one that still has white space in it and
    // nothing else.
    for (std::string_view line = lines.next(); !line.empty(); line = lines.next()) {
        std::string_view content = line;
        skip_white_space(content);
        if (content.empty()) {
            ++counts.blank;
        } else if (comment_characters.find(content.front()) != std::string_view::npos) {
            ++counts.comment;
        } else {
            // The room is for index `list.Length`, where the match stores its values. Only a match
            // moves `Length` on, so the next line reuses the place of one that failed.
            room_for_point(dim, list);
            // Gets the whole line, not `content`, so the format sees the leading white space too.
            const bool matched = TxtLoad_MatchLine(line, format, columns, list.Length);
            list.Length += matched;
            ++(matched ? counts.good : counts.bad);
        }
    }
    return counts;
}

/// Why a file gave no points.
const char* emptiness_reason(const LineCounts& counts) {
    if (counts.bad > 0) return "all lines failed to match";
    return counts.blank + counts.comment > 0 ? "all lines were either blank or comments"
                                             : "file is empty";
}

// Packs the names of the alternate sets into lines of at most 50 characters, joined by ", ". A
// longer name gets a line of its own and is sent at once, ahead of names still being gathered.
void FileReport_Attributes(const PointList& list, Feedback* feedback) {
    constexpr size_t WIDTH = 50;
    const auto report = [&](const char* names) {
        Feedback_Report(feedback, "Attributes", "%s", names);
    };
    char line[WIDTH + 1] = "";
    size_t used = 0;
    for (const AltArray& set : std::span(list.AltArrays, list.NumAltArrays)) {
        const size_t length = std::string_view(set.Name).size();
        if (length > WIDTH) {
            report(set.Name);
            continue;
        }
        // The 2 is for the comma and space. After 30 characters a name of 18 still fits, as 30 + 2
        // + 18 = 50, while one of 19 begins a new line.
        if (used > 0 && used + 2 + length > WIDTH) {
            report(line);
            used = 0;
        }
        used += format_text(std::span(line).subspan(used), "%s%s", used > 0 ? ", " : "", set.Name);
    }
    if (used > 0) report(line);
}

void FileReport_PointList(const PointList& list, Feedback* feedback) {
    Feedback_Report(feedback, "Points", "%d", list.Length);
    Feedback_Report(feedback, "Point List Fields", "Location%s%s%s%s%s",
                    list.Value ? ", Value" : "", list.Accuracy ? ", Accuracy" : "",
                    list.Lower ? ", Lower" : "", list.Upper ? ", Upper" : "",
                    list.Gradient ? ", Gradient" : "");
    FileReport_Attributes(list, feedback);
}

void report_loaded(FrontEnd& call, const PointList& list, const LineCounts& counts,
                   Feedback* feedback) {
    if (counts.bad > 0) {
        // Blank lines and comments are left out of the total: 7 good, 3 bad and 5 blank lines give
        // "3 of 10".
        Feedback_Warning(feedback, "%" PRId64 " of %" PRId64 " lines failed to match", counts.bad,
                         counts.good + counts.bad);
    }
    call.finish();
    Feedback_Report(feedback, "Lines",
                    "good=%" PRId64 ", blank=%" PRId64 ", comment=%" PRId64 ", bad=%" PRId64,
                    counts.good, counts.blank, counts.comment, counts.bad);
    FileReport_PointList(list, feedback);
}

}  // namespace

int Korvane_Txt_Load(PointList* points2, PointList* points3, int* dimension, const InputFile& file,
                     const char* comment, const char* format, Feedback* feedback) {
    FrontEnd call(feedback, FUNC_TXT_LOAD);
    // Both lists are cleared before the first return, and only one of them is filled later, so
    // freeing both at the end is valid.
    PointList_Zero(points2);
    PointList_Zero(points3);
    *dimension = 0;
    if (!file.stream) return refuse_null_file(call);
    Feedback_Report(feedback, "Format", "'%s'", format);
    Feedback_Report(feedback, "Comment Lines", "'%s'", comment);

    // Tells the two phases apart for the sake of the message about memory further down.
    bool reading = false;
    const int code = catch_format_error(feedback, [&] {
        const InFormatList compiled = compile(format);
        const std::vector<StoredSet> sets = TxtLoad_CollectFields(compiled);
        // A z among the main fields makes the data 3D. The dimension is stored before the
        // remaining checks, so it stays set if one of them fails.
        const int dim = *dimension = sets[0].codes[CODE_Z] ? 3 : 2;
        for (const StoredSet& set : sets) check_gradient(set, dim);
        PointList& list = dim == 2 ? *points2 : *points3;
        allocate(dim, list, sets);

        reading = true;
        int line;
        const LineCounts counts =
            TxtLoad_ReadLines(dim, list, compiled, comment, {file, &line, feedback});
        // Reading to the end without a point counts as a failure. `fail` sends the reason and
        // yields the code that is thrown.
        if (counts.good == 0) {
            throw FileFailure{call.fail(API_UNEXPECTED_EOF, "%s", emptiness_reason(counts))};
        }
        report_loaded(call, list, counts, feedback);
    });
    if (code == API_OK) return code;

    if (code == API_READ_FAILED) FileStatus_ReportLoad(feedback, 0, code);
    if (code == API_ABORTED) call.fail(code, "User abort");
    if (code == API_NO_MEMORY) {
        call.fail(code, reading ? "Memory allocation failed" : "memory allocation failed");
    }
    PointList_Free(points2);
    PointList_Free(points3);
    return code;
}

}  // namespace korvane
