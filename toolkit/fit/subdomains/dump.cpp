/*
 * Writes a subdomain, or the changes of an update, to text files with fixed names, replacing those
 * of an earlier call. Both entry points print through DumpFile, which closes its file on
 * destruction and ignores output if the file did not open.
 */
#include "toolkit/fit/subdomains/dump.h"

#include <cstdio>

namespace korvane {
namespace {

class DumpFile {
public:
    explicit DumpFile(const char* name) : file_(std::fopen(name, "w")) {}
    ~DumpFile() {
        if (file_) std::fclose(file_);
    }
    // A copy would close the same file a second time.
    DumpFile(const DumpFile&) = delete;
    DumpFile& operator=(const DumpFile&) = delete;

    void print(const char* format, ...) PRINTF_FORMAT(2, 3) {
        if (!file_) return;
        // One call has room for MESSAGE_SIZE characters, so text of unbounded length has to be
        // split over several calls, as print_list does.
        char text[MESSAGE_SIZE];
        va_list arguments;
        va_start(arguments, format);
        format_text_v(text, format, arguments);
        va_end(arguments);
        std::fputs(text, file_);
    }

    void print_point(const double* point, int dim) {
        for (int axis = 0; axis < dim; ++axis) print("%.16g ", point[axis]);
    }

    void print_list(const char* name, std::span<const int> indices) {
        print("%s = [", name);
        // Line breaks make the entries rows of a column. Indices 0 and 4 under the name A give "A
        // = [1", then "5];".
        for (size_t k = 0; k < indices.size(); ++k) print("%s%d", k ? "\n" : "", indices[k] + 1);
        print("];\n");
    }

private:
    std::FILE* file_;
};

// Turns positions in the subdomain's list into point indices: with Indices {7, 3, 9}, position 2
// gives point 9. The subdomain must still have the list that the positions refer to.
IndexList old_points(const Subdomain& subdomain, const PointChanges& changes) {
    IndexList points;
    for (const int position : changes.OldPos) points.push_back(subdomain.Indices[position]);
    return points;
}

}  // namespace

void SDData_DumpBadSubdomain(ConstRows points, const Subdomain& subdomain, const BasicFunction& bf,
                             double rho) {
    DumpFile coordinates("bad_subdomain1.txt");
    DumpFile indices("bad_subdomain2.txt");
    // Line k of both files describes the same point. These indices count from 0, unlike those of
    // the update dump.
    for (const int index : subdomain.Indices) {
        coordinates.print_point(points[index], bf.Dimension);
        coordinates.print("\n");
        indices.print("%d\n", index);
    }
    // The temporary closes its file at the end of this statement.
    DumpFile("bad_subdomain3.txt")
        .print("%d\n%d\n%.15g\n%d\n%.15g\n%d\n", subdomain.NumUnisolvent, subdomain.NumOuter,
               diagonal_term(bf, rho), bf.Type, bf.Constant, bf.Exponent);
}

void SDData_DumpUpdateDiffs(int n, int dim, ConstRows points, const Subdomain& subdomain,
                            const SubdomainDiff& diff) {
    DumpFile file("bad_subdomain_diffs.m");
    file.print("Points = [");
    for (int i = 0; i < n; ++i) {
        if (i > 0) file.print("\n");
        file.print_point(points[i], dim);
    }
    file.print("];\n");
    file.print_list("NewOuter", diff.Outer.New);
    file.print_list("NewInner", diff.Inner.New);
    file.print_list("OldOuter", old_points(subdomain, diff.Outer));
    file.print_list("OldInner", old_points(subdomain, diff.Inner));
    file.print_list("OldOuterPos", diff.Outer.OldPos);
    file.print_list("OldInnerPos", diff.Inner.OldPos);
}

}  // namespace korvane
