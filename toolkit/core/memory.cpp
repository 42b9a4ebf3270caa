/*
 * Wraps the C heap with a process-wide ledger of bytes, and builds row-pointer matrices and
 * three-level arrays on top of it. Allocations go through Mem_Malloc or Mem_Realloc, which report
 * to the ledger; frees look the block up there before the heap takes it back. The ledger's mutex
 * serialises its updates, while the two byte counts can be read without it. The matrix functions
 * share a few layout helpers that put all elements in one block and then aim the row pointers into
 * it, so the first row pointer is also the address to free.
 */
#include "toolkit/core/memory.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unordered_map>

#include "toolkit/core/status.h"

namespace korvane {
namespace {

/// The byte counts, and the sizes of the blocks allocated while a tracking scope is open.
class Ledger {
public:
    size_t current() const { return current_.load(std::memory_order_relaxed); }
    size_t peak() const { return peak_.load(std::memory_order_relaxed); }

    void set_peak(size_t bytes) {
        const std::lock_guard lock(mutex_);
        peak_.store(bytes, std::memory_order_relaxed);
    }

    void open_scope() {
        const std::lock_guard lock(mutex_);
        ++scopes_;
    }

    void close_scope() {
        const std::lock_guard lock(mutex_);
        // Closing the last scope forgets all sizes, so a block that is still live then no longer
        // lowers the count when it is freed. A close without an open scope does nothing.
        if (scopes_ > 0 && --scopes_ == 0) sizes_ = Sizes();
    }

    void add(void* block, size_t size) {
        const std::lock_guard lock(mutex_);
        // The count rises even when no scope is open; only the size entry below depends on one.
        // The peak is taken after the new count is stored, so it includes this block.
        current_.store(current() + size, std::memory_order_relaxed);
        peak_.store(std::max(peak(), current()), std::memory_order_relaxed);
        if (scopes_ == 0) return;
        try {
            sizes_[block] = size;
        } catch (const std::bad_alloc&) {
            // The block is still good; it just stays counted when it is freed.
            return;
        }
    }

    /// Returns whether the block was known.
    bool remove(void* block) {
        const std::lock_guard lock(mutex_);
        const auto entry = sizes_.find(block);
        if (entry == sizes_.end()) return false;
        current_.store(current() - entry->second, std::memory_order_relaxed);
        sizes_.erase(entry);
        return true;
    }

    bool tracking() {
        const std::lock_guard lock(mutex_);
        return scopes_ > 0;
    }

private:
    using Sizes = std::unordered_map<void*, size_t>;

    // Guards the scope count and the table, and makes each load and store pair on the counters one
    // step. The counters are atomic only so that they can be read without the lock.
    std::mutex mutex_;
    std::atomic<size_t> current_ = 0;
    std::atomic<size_t> peak_ = 0;
    int scopes_ = 0;
    Sizes sizes_;
};

/// Never destroyed: other threads may still be at work while the process exits.
Ledger& ledger() {
    // A union does not run its member's destructor, so the empty one here leaves the ledger intact
    // at exit.
    union Immortal {
        Immortal() : ledger() {}
        ~Immortal() {}
        Ledger ledger;
    };
    static Immortal immortal;
    return immortal.ledger;
}

// A product that saturated to SIZE_MAX lies above this limit, so an overflowing size is refused
// before it reaches the heap.
constexpr size_t LARGEST_BLOCK = PTRDIFF_MAX;
/// A smaller block may not hold one whole, aligned huge page.
constexpr size_t LEAST_FOR_HUGE_PAGES = size_t{4} << 20;

size_t at_least_one(int count) { return std::max(count, 1); }
size_t triangle_size(size_t n) { return n * (n + 1) / 2; }

template <class T>
T* reallocate(T* block, size_t count) {
    // At least one element is requested, because Mem_Realloc frees the block and returns null for
    // size 0, which would look like a failure.
    return static_cast<T*>(Mem_Realloc(block, array_bytes<T>(std::max<size_t>(count, 1))));
}

/// Allocates or resizes a matrix whose row i starts at element `row_start(i)` of its block.
template <class T, class RowStart>
T** lay_out_rows(T** matrix, size_t rows, RowStart row_start) {
    // The start of the row after the last is the total size: a triangle of 3 rows has starts 0, 1
    // and 3, and size 6.
    const size_t size = row_start(rows);
    T* const data = matrix ? reallocate(matrix[0], size) : Mem_Alloc<T>(size);
    if (!data) {
        // The old elements are already gone here, since a failed Mem_Realloc frees its block; only
        // the row pointers remain. Below it is the other way round.
        Mem_Free(matrix);
        return nullptr;
    }
    matrix = matrix ? reallocate(matrix, rows) : Mem_Alloc<T*>(rows);
    if (!matrix) {
        Mem_Free(data);
        return nullptr;
    }
    // All pointers are set again, because the block may have moved or the row length changed.
    for (size_t i = 0; i < rows; ++i) matrix[i] = data + row_start(i);
    return matrix;
}

template <class T>
T** lay_out_matrix(T** matrix, int rows, int cols) {
    return lay_out_rows(matrix, at_least_one(rows),
                        [=](size_t i) { return i * std::max(cols, 0); });
}

/// Allocates A[i][j] for i < `planes` and j < `rows_in(i)`, each with `row_size(i, j)` elements.
template <class RowsIn, class RowSize>
double*** lay_out_planes(size_t planes, size_t total_rows, size_t total_size, RowsIn rows_in,
                         RowSize row_size) {
    auto* const top = Mem_Alloc<double**>(planes);
    auto* row = Mem_Alloc<double*>(total_rows);
    auto* data = Mem_Alloc<double>(total_size);
    // One test covers all three allocations, as Mem_Free accepts null.
    if (!top || !row || !data) {
        Mem_Free(data);
        Mem_Free(row);
        Mem_Free(top);
        return nullptr;
    }
    for (size_t i = 0; i < planes; ++i) {
        top[i] = row;
        for (size_t j = 0; j < rows_in(i); ++j) {
            *row++ = data;
            data += row_size(i, j);
        }
    }
    return top;
}

}  // namespace

void Mem_InitLock() { ledger(); }
void Mem_Startup() { Mem_InitLock(); }

size_t Mem_CurrentBytes() { return ledger().current(); }
size_t Mem_PeakBytes() { return ledger().peak(); }
void Mem_SetPeakBytes(size_t bytes) { ledger().set_peak(bytes); }

int Mem_BeginTracking() {
    ledger().open_scope();
    return STATUS_OK;
}

void Mem_EndTracking() { ledger().close_scope(); }

void* Mem_Malloc(size_t size) {
    void* const block = size <= LARGEST_BLOCK ? std::malloc(std::max<size_t>(size, 1)) : nullptr;
    if (block) ledger().add(block, size);
    return block;
}

void* Mem_Calloc(size_t count, size_t size) {
    const size_t bytes = saturating_product(count, size);
    void* const block = Mem_Malloc(bytes);
    if (block) std::memset(block, 0, bytes);
    return block;
}

void* Mem_Realloc(void* block, size_t size) {
    // Off the books first: once the block has moved, another thread may be given its address.
    const bool counted = block ? ledger().remove(block) : ledger().tracking();
    // Size 0 never reaches realloc, whose result for it varies between C libraries.
    void* const resized = size > 0 && size <= LARGEST_BLOCK ? std::realloc(block, size) : nullptr;
    if (!resized) {
        std::free(block);
        return nullptr;
    }
    // A block unknown to the ledger is not added again, since its first allocation was counted and
    // never taken off.
    if (counted) ledger().add(resized, size);
    return resized;
}

void Mem_Free(void* block) {
    if (!block) return;
    ledger().remove(block);
    std::free(block);
}

void request_huge_pages([[maybe_unused]] void* memory, [[maybe_unused]] size_t bytes) {
#ifdef MADV_HUGEPAGE
    const size_t page = sysconf(_SC_PAGESIZE);
    // std::align moves the address up to a page boundary and takes the skipped bytes off the size.
    // With 4096-byte pages, a 4194304-byte block that starts 100 bytes past a boundary loses 3996
    // bytes, and rounding down then leaves 4190208.
    if (bytes >= LEAST_FOR_HUGE_PAGES && std::align(page, page, memory, bytes)) {
        madvise(memory, bytes - bytes % page, MADV_HUGEPAGE);
    }
#endif
}

double** Mem_AllocMatrix(int rows, int cols) { return lay_out_matrix<double>(nullptr, rows, cols); }
int** Mem_AllocIntMatrix(int rows, int cols) { return lay_out_matrix<int>(nullptr, rows, cols); }
double** Mem_AllocTriangular(int n) { return Mem_ReallocTriangular(nullptr, n); }

std::complex<double>** Mem_AllocTriangularComplex(int n) {
    return lay_out_rows<std::complex<double>>(nullptr, at_least_one(n), triangle_size);
}

double** Mem_ReallocMatrix(double** matrix, int rows, int cols) {
    return lay_out_matrix(matrix, rows, std::max(cols, 1));
}

double** Mem_ReallocTriangular(double** matrix, int n) {
    return lay_out_rows(matrix, at_least_one(n), triangle_size);
}

double** Mem_ResizeMatrix(double** matrix, int rows, int old_cols, int new_cols) {
    if (!matrix) return Mem_AllocMatrix(rows, new_cols);
    // Captures the matrix by reference, so that after the reallocation below it moves rows within
    // the new block.
    const auto move_row = [&](ptrdiff_t row) {
        std::memmove(matrix[0] + row * new_cols, matrix[0] + row * old_cols,
                     std::min(old_cols, new_cols) * sizeof(double));
    };
    // Shrinking packs the rows before the block is cut, first row first. From 4 columns to 2, row
    // 1 moves from element 4 to 2, then row 2 from 8 to 4; the reverse order would overwrite row 1
    // before it moved.
    if (new_cols < old_cols) {
        for (int row = 1; row < rows; ++row) move_row(row);
    }
    matrix = Mem_ReallocMatrix(matrix, rows, new_cols);
    // Growing needs the larger block first, and then goes from the last row down, so that no row
    // lands on one still to be moved.
    if (matrix && new_cols > old_cols) {
        for (int row = rows - 1; row > 0; --row) move_row(row);
    }
    return matrix;
}

double*** Mem_AllocTriangularStack(int n, int m) {
    const size_t planes = at_least_one(n);
    const size_t order = at_least_one(m);
    return lay_out_planes(
        planes, planes * order, saturating_product(planes, triangle_size(order)),
        [=](size_t) { return order; }, [](size_t, size_t j) { return j + 1; });
}

double*** Mem_AllocTetraArray(int n) {
    // The element count is n(n + 1)(n + 2) / 6. For n = 3 the planes hold 6, 3 and 1 elements, and
    // 6 * 5 / 3 = 10. Should the product saturate, a third of it still overflows when turned into
    // bytes, so the allocation fails.
    const size_t order = at_least_one(n);
    return lay_out_planes(
        order, triangle_size(order), saturating_product(triangle_size(order), order + 2) / 3,
        [=](size_t i) { return order - i; }, [=](size_t i, size_t j) { return order - i - j; });
}

void Mem_Free3Level(double*** array) {
    if (!array) return;
    // The first plane's pointer is the start of all row pointers, and its first row the start of
    // all elements, so this frees both blocks.
    Mem_FreeMatrix(array[0]);
    Mem_Free(array);
}

size_t physical_memory_bytes() {
    const long pages = sysconf(_SC_PHYS_PAGES), page_size = sysconf(_SC_PAGESIZE);
    // sysconf gives -1 when it cannot tell, which becomes SIZE_MAX: no known limit.
    return pages > 0 && page_size > 0 ? saturating_product(pages, page_size) : SIZE_MAX;
}

}  // namespace korvane
