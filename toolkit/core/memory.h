#pragma once

// The tracked allocator: the heap with a count of current and peak bytes, against which the fitter
// plans and from which front-ends report "Peak Memory Used". It is safe to use from any thread.
//
// Every allocation raises the count, but a free lowers it only if the block was allocated while the
// present tracking scope was open. The count therefore drifts upward over the life of the process:
// only differences mean anything. Blocks are plain `malloc` blocks, which a record may take over.
//
// The `Mem_` functions return null on failure, also for a size that overflows. The owners at the
// end of this file throw `std::bad_alloc` instead; `catch_no_memory` turns that into a status.

#include <complex>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <span>
#include <vector>

namespace korvane {

/// Makes the allocator's lock and table ready now, rather than on first use.
void Mem_InitLock();
/// The library's start-up.
void Mem_Startup();

size_t Mem_CurrentBytes();
size_t Mem_PeakBytes();
void Mem_SetPeakBytes(size_t bytes);

/// The machine's physical memory: more than this can never be worked on.
size_t physical_memory_bytes();

/// Opens a tracking scope; scopes nest, across threads too. Returns 0 or `STATUS_NO_MEMORY`.
int Mem_BeginTracking();
void Mem_EndTracking();

void* Mem_Malloc(size_t size);
void* Mem_Calloc(size_t count, size_t size);
/// Like `realloc`, but the old block is freed when the result is null: on failure, or for size 0.
void* Mem_Realloc(void* block, size_t size);
void Mem_Free(void* block);

/// Starts to load an address into cache. Unlike the bare built-in it counts as an effect: GCC drops
/// calls to a function that does nothing but prefetch.
inline void prefetch(const void* address) {
    __builtin_prefetch(address);
    asm volatile("");
}

/// A hint for memory of any origin that has not been written yet: a large block then costs fewer
/// page faults to fill, and fewer address translations to read at random.
void request_huge_pages(void* memory, size_t bytes);

template <class T, class Allocator>
void reserve_in_huge_pages(std::vector<T, Allocator>& items, size_t count) {
    items.reserve(count);
    request_huge_pages(items.data(), std::as_bytes(std::span(items.data(), count)).size());
}

/// `count * size`, or a size that no allocation can have if that overflows.
inline size_t saturating_product(size_t count, size_t size) {
    size_t product = 0;
    return __builtin_mul_overflow(count, size, &product) ? SIZE_MAX : product;
}

/// The size of `count` elements, saturating likewise.
template <class T>
size_t array_bytes(size_t count) {
    // NOLINTNEXTLINE(bugprone-sizeof-expression): the elements may be row pointers
    return saturating_product(count, sizeof(T));
}

/// `count` uninitialised elements.
template <class T>
T* Mem_Alloc(size_t count) {
    return static_cast<T*>(Mem_Malloc(array_bytes<T>(count)));
}
inline double* Mem_AllocDoubles(size_t n) { return Mem_Alloc<double>(n); }
inline int* Mem_AllocInts(size_t n) { return Mem_Alloc<int>(n); }
inline std::complex<double>* Mem_AllocComplex(size_t n) {
    return Mem_Alloc<std::complex<double>>(n);
}

// Row-pointer matrices: a vector of row pointers over one uninitialised block, which starts at the
// first row. A row count of 0 counts as 1. Row i of a triangle holds i + 1 elements.

double** Mem_AllocMatrix(int rows, int cols);
int** Mem_AllocIntMatrix(int rows, int cols);
double** Mem_AllocTriangular(int n);
std::complex<double>** Mem_AllocTriangularComplex(int n);

template <class T>
void Mem_FreeMatrix(T** matrix) {
    if (!matrix) return;
    Mem_Free(matrix[0]);
    Mem_Free(matrix);
}

// Each of these allocates when given null, and frees the old matrix when it fails.

/// Keeps the elements as one flat block, so that rows move when `cols` changes.
double** Mem_ReallocMatrix(double** matrix, int rows, int cols);
/// Keeps the existing rows.
double** Mem_ReallocTriangular(double** matrix, int n);
/// Changes the column count and keeps the start of every row.
double** Mem_ResizeMatrix(double** matrix, int rows, int old_cols, int new_cols);

inline constexpr auto& Mem_AllocDoubleRows = Mem_AllocMatrix;
inline constexpr auto& Mem_ReallocDoubleRows = Mem_ReallocMatrix;

/// `n` triangles of order `m` over one block.
double*** Mem_AllocTriangularStack(int n, int m);
/// A[i][j][k] for i + j + k < n over one block.
double*** Mem_AllocTetraArray(int n);
void Mem_Free3Level(double*** array);

// Owners.

/// Keeps a tracking scope open.
class TrackingScope {
public:
    TrackingScope() : open_(Mem_BeginTracking() == 0) {}
    ~TrackingScope() {
        if (open_) Mem_EndTracking();
    }
    TrackingScope(const TrackingScope&) = delete;
    TrackingScope& operator=(const TrackingScope&) = delete;

private:
    bool open_;
};

/// `block`, unless its allocation failed.
template <class T>
T* or_throw(T* block) {
    if (!block) throw std::bad_alloc();
    return block;
}

template <class T>
struct TrackedAllocator {
    using value_type = T;
    static_assert(alignof(T) <= alignof(std::max_align_t));

    TrackedAllocator() = default;
    template <class U>
    TrackedAllocator(const TrackedAllocator<U>&) {}

    T* allocate(size_t count) { return or_throw(Mem_Alloc<T>(count)); }
    void deallocate(T* block, size_t) { Mem_Free(block); }
    bool operator==(const TrackedAllocator&) const = default;
};

template <class T>
using TrackedVector = std::vector<T, TrackedAllocator<T>>;

struct TrackedDeleter {
    void operator()(void* block) const { Mem_Free(block); }
};

template <class T>
using TrackedArray = std::unique_ptr<T[], TrackedDeleter>;

/// Uninitialised, so that pages which are never written need not become resident.
template <class T>
TrackedArray<T> make_tracked_array(size_t count) {
    return TrackedArray<T>(or_throw(Mem_Alloc<T>(count)));
}

struct MatrixDeleter {
    void operator()(double** matrix) const { Mem_FreeMatrix(matrix); }
};

/// Owns a row-pointer matrix or triangle.
using TrackedMatrix = std::unique_ptr<double*[], MatrixDeleter>;

inline TrackedMatrix make_tracked_matrix(int rows, int cols) {
    return TrackedMatrix(or_throw(Mem_AllocMatrix(rows, cols)));
}

inline TrackedMatrix make_tracked_triangle(int n) {
    return TrackedMatrix(or_throw(Mem_AllocTriangular(n)));
}

}  // namespace korvane
