/*
 * Reads two line-based text formats of laser scans into one `Scan`. `load` does the work that both
 * share: the checks, the first allocation, the loop over scans, the final trim and the closing
 * report. Each public function hands it a lambda that reads one scan, beginning with a first line
 * that `load` has already fetched. Points go to the scan opened last, so `begin_scan` has to come
 * before `add_point`. Bad syntax and failed allocations travel as a thrown `FileFailure`, which
 * `load` turns into its return code before it frees the scan.
 */
#include "toolkit/formats/scan_files.h"

#include <array>
#include <cinttypes>

#include "toolkit/formats/numbers.h"

namespace korvane {
namespace {

void require_syntax(bool holds) {
    if (!holds) throw FileFailure{API_SYNTAX_ERROR};
}

/// The first `N` numbers of a line.
template <int N>
std::array<double, N> parse_reals(std::string_view line) {
    // Left uninitialised on purpose of the check below: a line that yields fewer than `N` numbers
    // throws before one of them can be used.
    std::array<double, N> numbers;
    require_syntax(take_reals(line, numbers) == N);
    return numbers;
}

// Moves the caller's view past the count, so that the rest of the line can be parsed next. The
// upper limit also lets two counts be multiplied in 64 bits without overflow.
int64_t take_count(std::string_view& line) {
    int64_t count = 0;
    skip_white_space(line);
    require_syntax(take_integer(line, count) && count >= 0 && count <= INT_MAX);
    return count;
}

// Keeps `Length` within an `int` once the points are added. The readers call it before they take
// in a scan's points, so an impossible count fails early.
void require_countable(const Scan& scan, int64_t more_points) {
    require_syntax(more_points <= INT_MAX - scan.Length);
}

void begin_scan(Scan& scan, const double* origin) {
    if (scan.NumScans == INT_MAX) throw FileFailure{API_NO_MEMORY};
    if (scan.NumScans == scan.MaxScans) {
        require_ok(Scan_ResizeScans(&scan, grown_capacity(scan.MaxScans)));
    }
    // Origins lie three to a scan. The `size_t` factor keeps the index from being computed in
    // `int`.
    std::copy_n(origin, 3, scan.ScanOrigin + size_t{3} * scan.NumScans);
    scan.ScanSize[scan.NumScans++] = 0;
}

void add_point(Scan& scan, const double* point) {
    // The room is asked for while `Length` is still the new point's index; only then do the total
    // and the size of the open scan go up together.
    std::copy_n(point, 3, room_for_point(3, scan));
    ++scan.Length;
    ++scan.ScanSize[scan.NumScans - 1];
}

void read_pto_block(Scan& scan, std::string_view header, LineReader& lines) {
    const int64_t count = take_count(header);
    // Without this test "12.5 0 0 0" would pass as 12 points with an origin of .5 0 0.
    require_syntax(header.starts_with(' '));
    require_countable(scan, count);
    begin_scan(scan, parse_reals<3>(header).data());
    for (int64_t i = 0; i < count; ++i) {
        const std::array<double, 4> numbers = parse_reals<4>(lines.require());
        add_point(scan, numbers.data());
        // `add_point` has already counted the point, hence the - 1. Set 0 is the one that `load`
        // adds for this format before the first line is read.
        scan.AltArrays[0].Value[scan.Length - 1] = numbers[3];
    }
}

/// A line that holds a count and nothing else: "2,5", "2.5" or "2 junk" is not read as 2.
int64_t parse_count(std::string_view line) {
    const int64_t count = take_count(line);
    skip_white_space(line);
    require_syntax(line.empty());
    return count;
}

/// Returns the number of empty cells.
int64_t read_ptx_grid(Scan& scan, std::string_view first_line, LineReader& lines) {
    const int64_t columns = parse_count(first_line);
    // Each factor is at most `INT_MAX`, so the product fits in 64 bits. The limit that follows
    // applies to all cells, the empty ones included.
    const int64_t cells = columns * parse_count(lines.require());
    require_countable(scan, cells);

    // The scanner's position and axes say nothing that the matrix does not.
    parse_reals<3>(lines.require());
    // These lines only have to exist, whereas the position before them must also parse as three
    // numbers.
    for (int axis = 0; axis < 3; ++axis) lines.require();
    std::array<double, 4> m[4];
    for (auto& row : m) row = parse_reals<4>(lines.require());

    // The last matrix row is the translation, which serves as the scan's origin.
    begin_scan(scan, m[3].data());
    for (int64_t cell = 0; cell < cells; ++cell) {
        const auto [x, y, z] = parse_reals<3>(lines.require());
        // Tested before the matrix is applied, since afterwards an empty cell would look like a
        // real point at the scan's origin.
        if (x == 0 && y == 0 && z == 0) continue;
        double point[3];
        // The point is a row vector multiplied from the left, and the fourth column goes unused.
        // With rows 0 1 0, -1 0 0, 0 0 1 and 10 20 30, the point 1 2 3 becomes 8 21 33.
        for (int i = 0; i < 3; ++i) point[i] = m[2][i] * z + m[1][i] * y + m[0][i] * x + m[3][i];
        add_point(scan, point);
    }
    return cells - scan.ScanSize[scan.NumScans - 1];
}

/// The frame of both readers: `read_scan(first line, lines)` reads one scan, and `report()` sends
/// the format's own lines.
template <class ReadScan, class Report>
int load(FunctionId id, Scan* scan, const InputFile& file, int* line, Feedback* feedback,
         ReadScan read_scan, Report report) {
    FrontEnd call(feedback, id);
    if (!scan) return call.fail(API_BAD_SCAN, "Scan is NULL");
    if (!file.stream) return refuse_null_file(call);

    LineReader lines(file, line, feedback);
    const int code = catch_file_failure([&] {
        require_ok(Scan_Alloc(scan, 1, 1));
        if (id == FUNC_PTO_LOAD) {
            require_ok(
                PointList3_AddAltArray(scan, PTO_INTENSITY_SET, nullptr, {.value = FIELD_WANTED}));
        }
        report_file_size(file, feedback);
        // The first line is required, so an empty file is a failure; after that, an empty view at
        // the start of a scan is the normal end.
        for (std::string_view first = lines.require(); !first.empty(); first = lines.next()) {
            read_scan(first, lines);
        }
        require_ok(PointList3_Resize(scan, scan->Length));
    });
    if (conclude_load(code, *line, feedback)) {
        Feedback_Report(feedback, "Scans", "%d", scan->NumScans);
        Feedback_Report(feedback, "Points", "%d", scan->Length);
        report();
    }
    if (code != API_OK) Scan_Free(scan);
    return code;
}

}  // namespace

int Korvane_Pto_Load(Scan* scan, const InputFile& file, int* line, Feedback* feedback) {
    const auto read_scan = [&](std::string_view first, LineReader& lines) {
        read_pto_block(*scan, first, lines);
    };
    const auto report = [&] {
        Feedback_Report(feedback, "Fields", "ScanOrigin, ScanSize, Location, Intensity");
    };
    return load(FUNC_PTO_LOAD, scan, file, line, feedback, read_scan, report);
}

int Korvane_Ptx_LoadAndCompress(Scan* scan, const InputFile& file, int* line, Feedback* feedback) {
    int64_t empty_cells = 0;
    const auto read_scan = [&](std::string_view first, LineReader& lines) {
        empty_cells += read_ptx_grid(*scan, first, lines);
    };
    const auto report = [&] {
        // At least 1, so that grids without cells do not divide by zero. With 25 empty cells and
        // 75 points the report says 25.0%.
        const double cells = std::max<int64_t>(empty_cells + scan->Length, 1);
        Feedback_Report(feedback, "Null Points", "%" PRId64 " (%.1f%%)", empty_cells,
                        100.0 * empty_cells / cells);
        Feedback_Report(feedback, "Fields", "ScanOrigin, ScanSize, Location");
    };
    return load(FUNC_PTX_LOAD_AND_COMPRESS, scan, file, line, feedback, read_scan, report);
}

}  // namespace korvane
