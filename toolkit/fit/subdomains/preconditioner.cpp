/*
 * Factors the local system of each subdomain and applies all of them together as a preconditioner.
 * SDData_FactorAll stores factors for as many subdomains as the memory limit is expected to allow,
 * in batches that share a block. SDData_Precondition then visits every subdomain, using its stored
 * factor or making one in a scratch record that the next such subdomain overwrites. Both rely on
 * the unisolvent points, which are chosen once per subdomain and then kept. The remaining
 * functions estimate memory or report on those choices.
 */
#include "toolkit/fit/subdomains/preconditioner.h"

#include "toolkit/core/status.h"
#include "toolkit/fit/dense/ldl.h"

namespace korvane {
namespace {

// Factors share blocks, which can only be freed whole.
constexpr size_t LARGEST_BLOCK = size_t{32} << 20;
// A limit of 64 MiB aims for blocks of 8 MiB; from 256 MiB upwards LARGEST_BLOCK decides.
constexpr size_t BLOCKS_PER_LIMIT = 8;

/// Of the reduced matrix; until the unisolvent points are chosen, a full set is expected.
int expected_order(const Subdomain& subdomain, int terms) {
    // With 60 points and 3 terms this is 57 before the choice, and 58 if only 2 unisolvent points
    // are then found. It stays at least 1 for subdomains with hardly more points than terms.
    return std::max(
        subdomain.NumPoints() - (subdomain.NumUnisolvent > 0 ? subdomain.NumUnisolvent : terms), 1);
}

/// The triangle with its row pointers, and the Lagrange values. A factor is expected to be rounded
/// to floats; one whose pivots lie too far apart for that keeps its doubles, twice the bytes of its
/// triangle.
size_t factor_bytes(const Subdomain& subdomain, int terms) {
    const size_t order = expected_order(subdomain, terms);
    const bool doubles = subdomain.has_factor() && !subdomain.is_compact();
    return (doubles ? sizeof(double) : sizeof(float)) * CompactTriangle::entries(order) +
           (sizeof(float*) + terms * sizeof(double)) * order;
}

/// Subdomains whose factors are to share a block.
struct Batch {
    IndexList subdomains;
    // The sum of the planned triangles, which becomes the size of the block.
    size_t entries = 0;
};

// Takes subdomains in order until the expected bytes pass the limit. Those that already have a
// factor are skipped and not charged to it.
TrackedVector<Batch> plan_batches(const SDData& data, int terms, size_t memory_limit) {
    const size_t block_entries =
        std::min(LARGEST_BLOCK, memory_limit / BLOCKS_PER_LIMIT) / sizeof(float);
    TrackedVector<Batch> batches;
    size_t bytes = 0;
    for (int i = 0; i < data.NumSubdomains(); ++i) {
        const Subdomain& subdomain = data.Subdomains[i];
        if (subdomain.has_factor()) continue;
        bytes += factor_bytes(subdomain, terms);
        // Ends the plan at the first subdomain that does not fit, even if a smaller one further on
        // would.
        if (bytes > memory_limit) break;
        // A batch is closed only once it has reached the target, so it may overshoot by part of a
        // factor. With a target of 1000 entries and factors of 600, each batch takes two and has
        // 1200.
        if (batches.empty() || batches.back().entries >= block_entries) batches.emplace_back();
        batches.back().subdomains.push_back(i);
        batches.back().entries += CompactTriangle::entries(expected_order(subdomain, terms));
    }
    return batches;
}

size_t estimated_bytes(const SDData& data, int terms, bool stored) {
    size_t bytes = 0;
    for (const Subdomain& subdomain : data.Subdomains) {
        if (subdomain.has_factor() == stored) bytes += factor_bytes(subdomain, terms);
    }
    return bytes;
}

/// They are outer points, so that all the inner coefficients are unknowns of the reduced system.
int ensure_unisolvent(RbfSystem& system, ConstRows points, Subdomain& subdomain) {
    // A stored factor covers the points after the unisolvent ones, so a second choice would no
    // longer match it.
    if (subdomain.NumUnisolvent > 0) return STATUS_OK;
    return system.choose_unisolvent(points, subdomain.Indices, subdomain.NumOuter,
                                    &subdomain.NumUnisolvent);
}

/// Factors into `factor`, which is either the subdomain's own or scratch.
int SDData_FactorSubdomain(RbfSystem& system, ConstRows points, Subdomain& subdomain, int capacity,
                           RbfFactor& factor) {
    const int status = catch_no_memory([&] {
        if (const int choice = ensure_unisolvent(system, points, subdomain)) return choice;
        // Needed for a scratch factor, which still has the count of the subdomain before it; for
        // the subdomain's own factor it changes nothing.
        factor.NumUnisolvent = subdomain.NumUnisolvent;
        mean_point(system.basic_function().Dimension, points, subdomain.Indices, factor.PolyCentre);
        return LinAlg_FactorRbfSystem(system, points, subdomain.Indices, capacity, &factor);
    });
    // has_factor() looks only at storage, so a factor left half made would pass for a finished
    // one. This also covers running out of memory.
    if (status) factor.release();
    return status;
}

/// Rounds a factor just made to floats where it may be (in its planned place in `block`), and
/// otherwise keeps its doubles, with room for no more rows than it has.
void keep_factor(Subdomain& subdomain, int planned, const std::shared_ptr<CompactBlock>& block) {
    const int order = subdomain.NumPoints() - subdomain.NumUnisolvent;
    if (subdomain.may_compact(order)) {
        // The block was sized from the planned orders, so a factor that outgrew its plan is not
        // given a place there, where it would use up room meant for others.
        subdomain.compact(order, order <= planned ? block : nullptr);
    } else if (subdomain.ReducedFactor.capacity() > order) {
        subdomain.ReducedFactor.move_to(order, TriangleBlock::make(Triangle::entries(order)));
    }
}

/// Moves the batch's rounded factors to a block of just their size where the others (kept in
/// doubles, or grown past their plan) left some of `block` unused, which would stay in use with it.
void pack_batch(SDData& data, const Batch& batch, const std::shared_ptr<CompactBlock>& block) {
    IndexList placed;
    size_t entries = 0;
    for (const int index : batch.subdomains) {
        const CompactTriangle& factor = data.Subdomains[index].CompactFactor;
        // Passes over factors that kept their doubles or were made outside the block.
        if (factor.block() != block) continue;
        placed.push_back(index);
        entries += CompactTriangle::entries(factor.capacity());
    }
    // If no factor uses the block, nothing holds on to it after the batch; if the factors fill it
    // exactly, there is nothing to gain.
    if (placed.empty() || entries == batch.entries) return;
    const std::shared_ptr<CompactBlock> packed = CompactBlock::make(entries);
    for (const int index : placed) {
        CompactTriangle& factor = data.Subdomains[index].CompactFactor;
        // The old block can be freed only after the last of these moves, so for a while both
        // exist.
        factor.move_to(factor.capacity(), packed);
    }
}

void SDData_SolveSubdomain(const Subdomain& subdomain, const RbfFactor& factor,
                           const double* residual, double* output, double* work) {
    solve_reduced_system(factor, subdomain.Indices, residual, subdomain.NumInner(), work);
    // `work` follows the order of Indices, so the inner coefficients start at NumOuter. They are
    // assigned, not added, because no other subdomain has these points as inner points.
    for (int k = subdomain.NumOuter; k < subdomain.NumPoints(); ++k) {
        output[subdomain.Indices[k]] = work[k];
    }
}

// Mirrors SDData_SolveSubdomain: it reads the residual at the inner points only, but adds to the
// output at all points. Neighbours overlap there, so the output must be zeroed before the first
// subdomain.
void add_transposed_solution(const Subdomain& subdomain, const RbfFactor& factor,
                             const double* residual, double* output, double* work) {
    const int n = subdomain.NumPoints();
    const int order = n - factor.NumUnisolvent;
    for (int k = 0; k < n; ++k) {
        work[k] = k < subdomain.NumOuter ? 0 : residual[subdomain.Indices[k]];
    }
    // The unisolvent points are outer points, so their entries of `work` are zero and the rest
    // serves unchanged as the right-hand side of the reduced system.
    solve_with_reduced_factor(factor, order, order, work + factor.NumUnisolvent);
    complete_coefficients(factor, n, work);
    for (int k = 0; k < n; ++k) output[subdomain.Indices[k]] += work[k];
}

}  // namespace

int SDData_FactorAll(ConstRows points, SDData* data, const BasicFunction& bf, double rho,
                     size_t memory_limit, const SolverFeedback* sf, double end) {
    // Cleared first, so that an index found here afterwards comes from this call.
    data->BadSubdomain = NO_SUBDOMAIN;
    return catch_no_memory([&]() -> int {
        RbfSystem system(bf, rho);
        ProgressMeter progress(sf, end, data->NumSubdomains());
        for (const Batch& batch : plan_batches(*data, bf.NumTerms, memory_limit)) {
            const std::shared_ptr<CompactBlock> block = CompactBlock::make(batch.entries);
            for (const int index : batch.subdomains) {
                Subdomain& subdomain = data->Subdomains[index];
                // Must come before the factorisation, which sets NumUnisolvent; after that
                // expected_order would give the actual order, not the one the block was sized for.
                const int planned = expected_order(subdomain, bf.NumTerms);
                // The subdomain is passed twice, the second time as its own factor.
                const int status = SDData_FactorSubdomain(system, points, subdomain,
                                                          subdomain.NumPoints(), subdomain);
                // Factors made before the failure stay stored.
                if (status) {
                    data->BadSubdomain = index;
                    return status;
                }
                keep_factor(subdomain, planned, block);
                progress.advance();
                // Tested after keep_factor, so that the latest factor is already in its final form
                // when the call stops.
                if (aborted(sf)) return STATUS_ABORTED;
            }
            pack_batch(*data, batch, block);
        }
        return STATUS_OK;
    });
}

// `output` and `residual` must not overlap, since the output is zeroed before the residual is
// read.
int SDData_Precondition(ConstRows points, SDData* data, double* output, const double* residual,
                        const BasicFunction& bf, double rho, const SolverFeedback* sf, double end) {
    data->BadSubdomain = NO_SUBDOMAIN;
    return catch_no_memory([&]() -> int {
        // The workspace and the scratch factor are given room for the largest subdomain, so they
        // serve all of them.
        const int max_size = data->MaxSize();
        RbfSystem system(bf, rho);
        RbfFactor passing;
        TrackedVector<double> work(max_size);
        ProgressMeter progress(sf, end, data->NumSubdomains());
        // A loop of its own, because the transposed solve adds to points of other subdomains. Each
        // point is an inner point once, so this clears them all.
        for (const Subdomain& subdomain : data->Subdomains) {
            for (const int point : subdomain.inner()) output[point] = 0;
        }
        const auto solve = data->Transposed ? add_transposed_solution : SDData_SolveSubdomain;
        for (Subdomain& subdomain : data->Subdomains) {
            // Factoring into `passing` leaves the subdomain without a factor, so it is factored
            // again on every call.
            const bool stored = subdomain.has_factor();
            const int status =
                stored ? 0 : SDData_FactorSubdomain(system, points, subdomain, max_size, passing);
            if (status) return status;
            // Subdomain derives from RbfFactor, so this selects a reference and copies no factor.
            solve(subdomain, stored ? subdomain : passing, residual, output, work.data());
            progress.advance();
            if (aborted(sf)) return STATUS_ABORTED;
        }
        return STATUS_OK;
    });
}

size_t SDData_StoredBytes(const SDData& data, int terms) {
    return estimated_bytes(data, terms, true);
}

size_t SDData_UnstoredBytes(const SDData& data, int terms) {
    return estimated_bytes(data, terms, false);
}

// Grows with the square of the largest subdomain. For 100 points in 3D with 4 terms, the
// polynomial part is 608 bytes and each point takes 932, which makes 93,808.
size_t SDData_FactorBytes(const SDData& data, const BasicFunction& bf) {
    if (data.Subdomains.empty()) return 0;
    const size_t size = data.MaxSize();
    const size_t terms = bf.NumTerms;
    const size_t polynomial = (32 * terms + 24) * terms;
    const size_t per_point = sizeof(double) * (bf.Dimension + 2 * terms + 3 + size) + 20;
    return polynomial + per_point * size;
}

// The unisolvent points chosen on the way are kept in `data`.
int SDData_PrintHistogram(ConstRows points, const BasicFunction& bf, SDData* data, int indent,
                          const SolverFeedback* sf) {
    // Indexed by the number of unisolvent points, from 0 to MAX_POLY_TERMS inclusive.
    int subdomains_with[MAX_POLY_TERMS + 1] = {};
    const int status = catch_no_memory([&]() -> int {
        RbfSystem system(bf, 0);
        for (Subdomain& subdomain : data->Subdomains) {
            if (const int choice = ensure_unisolvent(system, points, subdomain)) return choice;
            ++subdomains_with[subdomain.NumUnisolvent];
        }
        return STATUS_OK;
    });
    // Nothing is printed if every subdomain has a full set. A record without subdomains also
    // returns here, before the division by their number.
    if (status || subdomains_with[bf.NumTerms] == data->NumSubdomains()) return status;

    SolverFeedback_Verbose(sf, "%*sEll\tNum\tPercent", indent, "");
    for (int m = 1; m <= bf.NumTerms; ++m) {
        if (subdomains_with[m] == 0) continue;
        // If 3 of 200 subdomains have 2 unisolvent points, the line reads 2, 3 and 1.5%.
        SolverFeedback_Verbose(sf, "%*s%d\t%d\t%.1f%%", indent, "", m, subdomains_with[m],
                               100.0 * subdomains_with[m] / data->NumSubdomains());
    }
    return STATUS_OK;
}

}  // namespace korvane
