// Fails the n-th allocation of an operation, for n across its whole run. It must then report lack
// of memory or give a right result; the sanitizers add that it leaks and corrupts nothing.

#include <gtest/gtest.h>

#include <functional>
#include <numeric>

#include "tests/toolkit/support.h"
#include "toolkit/fit/fit.h"
#include "toolkit/formats/morva/morva_file.h"
#include "toolkit/formats/obj.h"
#include "toolkit/formats/scan_files.h"
#include "toolkit/formats/stl.h"
#include "toolkit/formats/text_points.h"
#include "toolkit/surface/isosurface.h"
#include "toolkit/surface/points/density.h"
#include "toolkit/surface/points/normals.h"
#include "toolkit/surface/points/trim.h"
#include "toolkit/surface/simplify/simplify.h"
#include "toolkit/surface/topology/mesh_check.h"

namespace {

// Counts calls through the wrappers below. `fail_each_allocation` sets it to zero before a run, so
// numbers start at 0.
long allocations = 0;
// No call has the number -1, so this value lets every allocation through.
long failing_allocation = -1;

// Compares before counting up: with `failing_allocation` at 2, the third call fails and later ones
// succeed again.
bool must_fail() { return allocations++ == failing_allocation; }

}  // namespace

// The linker sends our code's calls of each function here; see meson.build.
#define FAILING(name, parameters, arguments, failure)             \
    extern "C" void* __real_##name parameters;                    \
    extern "C" void* __wrap_##name parameters {                   \
        return must_fail() ? (failure) : __real_##name arguments; \
    }

// The linker's wrap option sends a call of `name` to `__wrap_name` and keeps the real function as
// `__real_name`. The C functions fail with null, before the real one is called, so a failed
// realloc leaves the old block intact. `_Znwm` is the mangled `operator new(size_t)`, which must
// throw instead.
FAILING(malloc, (size_t size), (size), nullptr)
FAILING(realloc, (void* block, size_t size), (block, size), nullptr)
FAILING(reallocarray, (void* block, size_t count, size_t size), (block, count, size), nullptr)
FAILING(strdup, (const char* text), (text), nullptr)
FAILING(_Znwm, (size_t size), (size), throw std::bad_alloc())

namespace korvane {
namespace {

using testing::Table;

/// Runs an operation and returns its code, with a number that stands for its result.
using Operation = std::function<int(double& summary)>;

// The first run, with no failure, gives the number of allocations and the expected result. Each
// later run fails one allocation. Results are compared exactly, so an operation must be repeatable
// and start from the same state.
void fail_each_allocation(const Operation& operation) {
    constexpr long MOST_RUNS = 120;
    double expected = 0;
    allocations = 0;
    ASSERT_EQ(operation(expected), API_OK);
    const long total = allocations;
    // Zero would mean that the wrappers are not linked in and that the loop tests nothing.
    ASSERT_GT(total, 0);

    // Spreads at most 120 runs over the count: 1000 allocations give a step of 9 and 112 runs,
    // fewer than 120 give a step of 1.
    for (long n = 0; n < total; n += 1 + total / MOST_RUNS) {
        // NaN equals nothing, so an operation that reports success without setting its result
        // fails.
        double summary = NAN;
        allocations = 0;
        failing_allocation = n;
        const int code = operation(summary);
        // Switched off before the checks, which may allocate themselves.
        failing_allocation = -1;
        if (code == API_NO_MEMORY) continue;
        ASSERT_EQ(code, API_OK) << "allocation " << n;
        ASSERT_EQ(summary, expected) << "allocation " << n;
    }
}

double sum(const double* numbers, int count) {
    return std::accumulate(numbers, numbers + count, 0.0);
}
double summarise(const Mesh3& mesh) { return sum(mesh.Location, 3 * mesh.Length) + mesh.NumTri; }

/// Points in the unit cube, with their distance from a sphere within it.
template <int Dim>
struct Samples {
    explicit Samples(int n) : points(Table::random(n, Dim, 1)) {
        constexpr double MIDDLE[] = {0.5, 0.5, 0.5};
        // Negative within 0.3 of the middle, zero on the sphere and positive outside; at the
        // middle itself it is -0.3.
        for (int i = 0; i < n; ++i) values.push_back(Vec_Distance(points[i], MIDDLE, Dim) - 0.3);
        // Taken after the loop, as growing `values` may move its storage. `list` borrows both
        // arrays.
        list.Location = points.data();
        list.Value = values.data();
        list.Length = list.Capacity = n;
    }

    int fit(FitType type, Solution<Dim>* solution) const {
        FitAttr attr;
        FitAttr_SetDefaults(&attr);
        attr.fittype = type;
        return Korvane_Fit<Dim>(solution, &list, MAIN_FIELDS, ACCURACY, SIZE_MAX, &attr, nullptr);
    }

    int largest_miss(const Solution<Dim>& solution, double& miss) const {
        OwnedPointList fitted;
        if (const int code = PointList_Alloc(Dim, &fitted, list.Length)) return code;
        fitted.Length = list.Length;
        std::copy_n(list.Location, Dim * list.Length, fitted.Location);
        const int code = Korvane_PointEval<Dim>(&solution, nullptr, nullptr, &fitted, MAIN_FIELDS,
                                                false, nullptr);
        miss = 0;
        // The values can be used only if the evaluation succeeded, hence the code in the loop's
        // condition.
        for (int i = 0; code == API_OK && i < list.Length; ++i) {
            miss = std::max(miss, std::abs(fitted.Value[i] - values[i]));
        }
        return code;
    }

    static constexpr double ACCURACY = 3e-3;
    Table points;
    std::vector<double> values;
    PointList list = {};
};

template <int Dim>
void fail_a_fit(int n, FitType type) {
    // Built outside the operation, so its allocations are neither counted nor failed.
    const Samples<Dim> samples(n);
    fail_each_allocation([&](double& within_accuracy) {
        OwnedSolution<Dim> solution;
        double miss = NAN;
        int code = samples.fit(type, &solution);
        if (code == API_OK) code = samples.largest_miss(solution, miss);
        // The summary is 1 or 0, not the miss itself, so a fit that works around a failed
        // allocation may end with slightly different coefficients. The allowance is 1.05 * 0.003 =
        // 0.00315. A miss that is still NaN compares as false.
        within_accuracy = miss < 1.05 * samples.ACCURACY;
        return code;
    });
}

TEST(NoMemory, DirectFit) { fail_a_fit<3>(2100, FIT_DIRECT); }
TEST(NoMemory, DirectFitInThePlane) { fail_a_fit<2>(900, FIT_DIRECT); }
TEST(NoMemory, CentreReduction) { fail_a_fit<3>(1000, FIT_REDUCE); }
TEST(NoMemory, ErrorBars) { fail_a_fit<3>(400, FIT_ERROR_BAR); }

class NoMemoryWithMesh : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(Samples<3>(100).fit(FIT_DIRECT, &solution), API_OK);
        ASSERT_EQ(make_surface(&mesh), API_OK);
    }

    /// With a cap, and normals.
    int make_surface(Mesh3* out) const {
        // The sphere reaches up to 0.5 + 0.3 = 0.8, so a box ending at 0.7 cuts it and the cap has
        // something to close.
        double min[] = {0, 0, 0}, max[] = {1, 1, 0.7};
        const IsosurfAttr attr = {.cap = ISOSURF_CLOSE_PLUS, .normals = 1};
        return Korvane_Isosurf3(&solution, nullptr, nullptr, out, 0, 0.08, min, max, &attr,
                                nullptr);
    }

    OwnedSolution<3> solution;
    OwnedMesh mesh;
};

TEST_F(NoMemoryWithMesh, Surfacing) {
    fail_each_allocation([&](double& summary) {
        OwnedMesh made;
        const int code = make_surface(&made);
        if (code == API_OK) summary = summarise(made) + sum(made.Gradient, 3 * made.Length);
        return code;
    });
}

TEST_F(NoMemoryWithMesh, SimplifyingAndChecking) {
    fail_each_allocation([&](double& summary) {
        OwnedMesh simple;
        OwnedMeshCheckResult check;
        SimplifyAttr attr;
        int code =
            Simplify_WithoutColour(&mesh, &simple, &solution, nullptr, 0.01, 0, &attr, nullptr);
        if (code == API_OK) code = Korvane_CheckMesh3(&simple, true, &check, nullptr);
        if (code == API_OK) summary = summarise(simple) + check.numparts + check.partproperties[0];
        return code;
    });
}

TEST(NoMemory, SplittingAndTrimming) {
    const Table points = Table::random(8, 3, 1);
    int tris[] = {0, 1, 2, 5, 6, 7, 1, 0, 3, 1, 0, 4};  // the last is a third on one edge
    const Mesh3 mesh = {{{}, points.data(), 8, 8, 0, 0, nullptr}, {4, 4, tris, 0, 0, nullptr}};
    Mesh3 manifold = mesh;
    // Leaves out the last triangle, so that two remain on the edge between vertices 0 and 1 and
    // the surface is manifold. Both meshes borrow the same arrays.
    manifold.NumTri = 3;
    fail_each_allocation([&](double& summary) {
        OwnedMeshCheckResult check;
        if (const int code = Korvane_CheckMesh3(&mesh, true, &check, nullptr)) return code;
        int count = 0;
        Mesh3* parts = nullptr;
        if (const int code = Korvane_ExtractMeshParts3(
                &mesh, check.triparts, nullptr, NON_MANIFOLD_KEEP, &count, &parts, nullptr)) {
            return code;
        }
        summary = summarise(parts[count - 1]);
        MeshArray_Free(parts, count);
        int keep[8], num_kept = 0;
        const int code = Korvane_TrimMesh3(&manifold, &mesh, 0.1, keep, &num_kept, nullptr);
        summary += num_kept;
        return code;
    });
}

TEST_F(NoMemoryWithMesh, NormalsAndDensity) {
    fail_each_allocation([&](double& summary) {
        OwnedPointList points;
        int code = PointList_Alloc(3, &points, mesh.Length);
        if (code != API_OK) return code;
        points.Length = mesh.Length;
        // Copies the vertices, since the calls below write into the list and the mesh must stay
        // the same for the next run.
        std::copy_n(mesh.Location, 3 * mesh.Length, points.Location);
        // The density is made from the normals that this call leaves in the list, so it has to
        // come first.
        code = Korvane_NormalsFromPoints3(&points, MAIN_FIELDS, 0, 1.5, false, 0, nullptr);
        if (code == API_OK) {
            code = Korvane_DensityFromNormals3(&points, MAIN_FIELDS, 0.05, 0.001, nullptr, nullptr);
        }
        if (code == API_OK) summary = sum(points.Location, 3 * points.Length);
        return code;
    });
}

/// `load(file, summary)` reads a fresh stream over `text`.
template <class Load>
void fail_a_load(std::string text, Load load) {
    fail_each_allocation([&](double& summary) {
        // Opened anew in each run, as the run before leaves its stream partly or wholly read.
        // `text` is a copy because `fmemopen` takes a writable buffer.
        std::FILE* const stream = fmemopen(text.data(), text.size(), "r");
        const int code = load(InputFile{stream}, summary);
        std::fclose(stream);
        return code;
    });
}

std::string repeated(const std::string& text, int count) {
    std::string result;
    while (count-- > 0) result += text;
    return result;
}

TEST(NoMemory, Files) {
    int line;
    const auto load_mesh = [&](auto reader) {
        // `reader` is copied because the returned lambda outlives the call that holds it; `line`
        // belongs to the test and may be referenced.
        return [&, reader](const InputFile& file, double& summary) {
            OwnedMesh mesh;
            const int code = reader(&mesh, file, &line, nullptr);
            summary = code == API_OK ? summarise(mesh) : 0;
            return code;
        };
    };
    fail_a_load(repeated("v 1 2 3 4 5 6\nvn 0 0 1\nf 1 1 1\n", 10001), load_mesh(Korvane_Obj_Load));
    // A binary STL has an 80-byte header, a little-endian count in four bytes, here 9 followed by
    // three of the zeros, and 50 bytes for each triangle.
    fail_a_load(std::string(80, ' ') + '\x09' + std::string(3 + 9 * 50, '\0'),
                load_mesh(Korvane_Stl_Load));
    fail_a_load(repeated("2 0 0 0\n1 2 3 4\n5 6 7 8\n", 9),
                [&](const InputFile& file, double& summary) {
                    OwnedScan scan;
                    const int code = Korvane_Pto_Load(&scan, file, &line, nullptr);
                    summary = code == API_OK ? sum(PointList_Value(&scan, 0), scan.Length) : 0;
                    return code;
                });
    fail_a_load(repeated("1 2 3\n", 10001), [&](const InputFile& file, double& summary) {
        OwnedPointList points2, points3;
        int dimension;
        const int code =
            Korvane_Txt_Load(&points2, &points3, &dimension, file, "", "%x %y %<a>v", nullptr);
        summary = code == API_OK ? sum(PointList_Value(&points2, 0), points2.Length) : 0;
        return code;
    });
    fail_a_load("%MORVA-1.0 [index] a Double 1; [ascii] 2.5\n",
                [&](const InputFile& file, double& summary) {
                    MorvaFile_Hooks hooks;
                    MorvaFile_SetStdioHooks(&hooks, file.stream);
                    MorvaFile_Desc desc;
                    if (const int status = MorvaFile_ReadIndex(&desc, &hooks, &line, nullptr)) {
                        return status;
                    }
                    // Reads the number straight into the summary, so a run that succeeds despite a
                    // failed allocation must still deliver 2.5.
                    desc.items[0].data = &summary;
                    return MorvaFile_ReadBody(&desc, &line, nullptr, nullptr);
                });
}

}  // namespace
}  // namespace korvane
