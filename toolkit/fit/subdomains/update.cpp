#include "toolkit/fit/subdomains/update.h"

#include <functional>

#include "toolkit/core/status.h"
#include "toolkit/fit/subdomains/builder.h"
#include "toolkit/fit/subdomains/spatial_division.h"

namespace korvane {
namespace {

/// A subdomain is split once its inner points exceed this multiple of `MaxPoints`.
constexpr double SPLIT_FACTOR = 1.2;
/// The most subdomains, as a fraction, that may be about to split.
constexpr double MAX_CROWDED_FRACTION = 0.3;

// What an edit and a new factor cost, in the time that inserting one point into a factor of m
// points takes, about m^2 / 2 multiply-adds of forward substitution. Measured with AVX2 on the
// subdomains of reduced fits (3-D, 170 to 420 points each, 1 to 90 points inserted):
//   - editing costs (EDIT_OVERHEAD + k) m^2 for k points: the overhead is the factor's way back
//     into doubles, to a block of its own and to floats again, and the polynomial's part;
//   - factoring afresh costs m^3 / FRESH_FACTOR_DIVISOR, with forming the matrix and rounding it.
// Editing so pays only for fewer than m / 11 - 5 points: 20 of 280, where 40 were edited before,
// at up to 1.7 times the time of a new factor. An update makes only insertions; moves and removals
// are counted as one each.
constexpr double EDIT_OVERHEAD = 5;
constexpr double FRESH_FACTOR_DIVISOR = 11;

/// Finding a subdomain's points, which building it and updating it both take.
constexpr double BUILD_COST = 8;

double build_cost(double size) { return BUILD_COST * size * size; }
double edit_cost(double size, double changes) { return (EDIT_OVERHEAD + changes) * size * size; }
double fresh_factor_cost(double size) { return size * size * size / FRESH_FACTOR_DIVISOR; }

IndexList joined(std::initializer_list<std::span<const int>> lists) {
    IndexList all;
    for (const std::span<const int> list : lists) all.insert(all.end(), list.begin(), list.end());
    return all;
}

/// Descending, so that removing one leaves the others in place.
IndexList removed_positions(const SubdomainDiff& diff) {
    IndexList positions = joined({diff.Outer.removed(), diff.Inner.removed()});
    std::ranges::sort(positions, std::greater());
    return positions;
}

void SubdomainDiff_ApplyToIndices(Subdomain& subdomain, const SubdomainDiff& diff) {
    IndexList& indices = subdomain.Indices;
    for (const PointChanges* changes : {&diff.Outer, &diff.Inner}) {
        for (size_t k = 0; k < changes->num_moves(); ++k) {
            indices[changes->OldPos[k]] = changes->New[k];
        }
    }
    for (const int position : removed_positions(diff)) indices.erase(indices.begin() + position);
    subdomain.NumOuter -= static_cast<int>(diff.Outer.removed().size());

    const std::span<const int> outer = diff.Outer.inserted();
    const std::span<const int> inner = diff.Inner.inserted();
    indices.insert(indices.begin() + subdomain.NumOuter, outer.begin(), outer.end());
    indices.insert(indices.end(), inner.begin(), inner.end());
    subdomain.NumOuter += static_cast<int>(outer.size());
}

/// Makes the same changes to the factor, in the same order. The indices are still the old ones.
/// The factor is edited in doubles, with room for the `new_size` points that it has after them,
/// and no more: moving a triangle costs a copy, which is less than the edits that follow, whereas
/// spare room would stay in use for the rest of the fit. Then it is rounded to floats again where
/// it may be, in a block of its own.
int edit_factor(Subdomain& subdomain, const SubdomainDiff& diff, int new_size, ConstRows points,
                RbfSystem& system) {
    subdomain.reserve(new_size, subdomain.NumPoints());
    if (const int status = system.load(points, subdomain.Indices, subdomain)) return status;
    for (const PointChanges* changes : {&diff.Outer, &diff.Inner}) {
        const auto positions = std::span(changes->OldPos).first(changes->num_moves());
        const int status =
            LinAlg_RbfMoveCentres(system, &subdomain, positions, points, changes->New);
        if (status) return status;
    }
    int status = LinAlg_RbfDeleteCentres(system, &subdomain, removed_positions(diff));
    if (status) return status;
    const int outer_end = subdomain.NumOuter - static_cast<int>(diff.Outer.removed().size());
    status = LinAlg_RbfInsertCentres(system, &subdomain, outer_end, points, diff.Outer.inserted());
    if (status) return status;
    LinAlg_RbfAppendCentres(system, &subdomain, points, diff.Inner.inserted());
    system.store_lagrange_values(&subdomain);
    const int order = new_size - subdomain.NumUnisolvent;
    if (subdomain.may_compact(order)) subdomain.compact(order, nullptr);
    return STATUS_OK;
}

ptrdiff_t size_after(const Subdomain& subdomain, const SubdomainDiff& diff) {
    return std::ssize(subdomain.Indices) + std::ssize(diff.Outer.New) + std::ssize(diff.Inner.New) -
           std::ssize(diff.Outer.OldPos) - std::ssize(diff.Inner.OldPos);
}

size_t num_changes(const SubdomainDiff& diff) {
    return std::max(diff.Outer.New.size(), diff.Outer.OldPos.size()) +
           std::max(diff.Inner.New.size(), diff.Inner.OldPos.size());
}

/// The unisolvent points must stay, as the edits keep the polynomial's part of the factor.
bool may_edit(const Subdomain& subdomain, const SubdomainDiff& diff) {
    const auto is_unisolvent = [&](int position) { return position < subdomain.NumUnisolvent; };
    return subdomain.has_factor() && std::ranges::none_of(diff.Outer.OldPos, is_unisolvent);
}

/// Replaces a subdomain by several, whose outer points come from its own points alone.
int SDData_SplitSubdomain(SDData& data, int index, const SubdomainDiff& diff, ConstRows points) {
    const int dim = data.BoundingBox.dim;
    const Subdomain& old = data.Subdomains[index];
    const IndexList members = joined({diff.Inner.New, old.inner(), old.outer(), diff.Outer.New});
    const int num_inner = static_cast<int>(diff.Inner.New.size()) + old.NumInner();
    const TrackedMatrix coordinates = gathered_rows(members, dim, points);

    SpatialDivision division;
    int status = SpatialDiv_Build(num_inner, coordinates.get(), dim, data.Options.MaxPoints,
                                  &division, {.root = &old.InnerBox});
    if (status) return status;
    if (division.size() < 2) return STATUS_FAILED;
    if (data.NumSubdomains() + division.size() > data.Capacity) return STATUS_MUST_REBUILD;

    SubdomainBuilder builder(data.Options, nullptr);
    status = builder.take_points(static_cast<int>(members.size()), dim, coordinates.get());
    for (int box = 0; box < division.size() && !status; ++box) {
        Subdomain& part = data.Subdomains.emplace_back();
        status = builder.build(division.points_of(box), division.boxes[box].bounds, &part);
        for (int& point : part.Indices) point = members[point];
    }
    if (status) return status;
    data.Subdomains[index] = std::move(data.Subdomains.back());
    data.Subdomains.pop_back();
    return STATUS_OK;
}

/// Compact factors share blocks, which live as long as any factor in them. An update moves each
/// factor that it edits to a block of its own and drops those that are not worth editing, so that
/// the factors left behind would keep whole blocks, most of them free, for the rest of the fit.
/// Once the update has passed the last subdomain of a block, no more factors leave it: those left
/// are then packed into a block of their own, and the old one is freed. The update so holds at most
/// about a block more than its factors.
class FactorRepacker {
public:
    explicit FactorRepacker(const SDData& data) {
        TrackedVector<std::pair<const CompactBlock*, int>> members;
        for (int index = 0; index < data.NumSubdomains(); ++index) {
            if (const auto& block = data.Subdomains[index].CompactFactor.block()) {
                members.emplace_back(block.get(), index);
            }
        }
        std::ranges::sort(members);
        for (size_t k = 0; k < members.size(); ++k) {
            if (k == 0 || members[k].first != members[k - 1].first) {
                groups_.push_back({data.Subdomains[members[k].second].CompactFactor.block(), {}});
            }
            groups_.back().members.push_back(members[k].second);
        }
        std::ranges::sort(groups_, {}, [](const Group& group) { return group.members.back(); });
    }

    /// After the update of the subdomains up to `index`.
    void passed(SDData& data, int index) {
        for (; next_ < groups_.size() && groups_[next_].members.back() <= index; ++next_) {
            repack(data, groups_[next_]);
        }
    }

private:
    struct Group {
        std::weak_ptr<CompactBlock> block;  ///< not kept alive by the group
        IndexList members;                  ///< ascending
    };

    static int order_in_use(const Subdomain& subdomain) {
        return std::clamp(subdomain.NumPoints() - subdomain.NumUnisolvent, 1,
                          subdomain.CompactFactor.capacity());
    }

    static void repack(SDData& data, const Group& group) {
        const std::shared_ptr<CompactBlock> old = group.block.lock();
        if (!old) return;
        IndexList left;
        size_t entries = 0;
        for (const int index : group.members) {
            const Subdomain& subdomain = data.Subdomains[index];
            if (subdomain.CompactFactor.block() != old) continue;
            left.push_back(index);
            entries += CompactTriangle::entries(order_in_use(subdomain));
        }
        if (std::ssize(left) == old->triangles()) return;
        const std::shared_ptr<CompactBlock> block = CompactBlock::make(entries);
        for (const int index : left) {
            Subdomain& subdomain = data.Subdomains[index];
            subdomain.CompactFactor.move_to(order_in_use(subdomain), block);
        }
    }

    TrackedVector<Group> groups_;
    size_t next_ = 0;
};

class Updater {
public:
    Updater(SDData& data, ConstRows points, int old_count, int new_count, double rho,
            const BasicFunction& bf, const SolverFeedback* sf)
        : data_(data),
          points_(points),
          old_count_(old_count),
          new_count_(new_count),
          notes_(in_category(sf, CATEGORY_SUBDOMAIN_UPDATE)),
          abort_(abort_word(sf)),
          fixed_extents_(data.Options.SubdomainMethod == SUBDOMAINS_BY_LAYERS),
          split_threshold_(static_cast<int>(data.Options.MaxPoints * SPLIT_FACTOR)),
          system_(bf, rho),
          builder_(data.Options, abort_) {}

    int run() {
        // The split forecast takes only counts; the cost forecast needs the new points indexed.
        if (many_would_split()) return decline("Predict poor quality update.");
        if (const int status = index_points()) return status;
        if (!update_pays()) return decline("Too many new points: rebuilding is quicker.");

        const int count = data_.NumSubdomains();
        FactorRepacker repacker(data_);
        for (int index = 0; index < count; ++index) {
            if (const int status = update(index)) return status;
            repacker.passed(data_, index);
        }
        if (num_placed_ != new_count_ - old_count_) return STATUS_FAILED;
        SolverFeedback_Verbose(
            notes_,
            "%d Subdomains: %d updated (%d edited, %d unchanged, %d to refactor; "
            "%d max, %d avg changes), %d split",
            count, num_updated_, num_edited_, num_unchanged_, num_dropped_, max_changes_,
            static_cast<int>(total_changes_ / count), num_split_);
        return STATUS_OK;
    }

private:
    int decline(const char* reason) const {
        SolverFeedback_Verbose(notes_, "%s", reason);
        return STATUS_MUST_REBUILD;
    }

    /// Whether updating is expected to take less time than building anew. A subdomain is expected
    /// to grow as the points in its extent do: where the layers fix that, by the new points in it.
    /// The count follows what the update then gives it, by 0.4 to 0.9 times (as measured on
    /// reduced fits, the smaller shares on the smaller updates). Finding them takes about as long
    /// as building the subdomain would. A rebuilt decomposition has as many more subdomains where
    /// there are more points, of the sizes that they have now; an update factors those that it
    /// drops at their grown sizes.
    bool update_pays() {
        double updated = 0;
        double rebuilt = 0;
        for (const Subdomain& subdomain : data_.Subdomains) {
            const double size = subdomain.NumPoints();
            const double changes = expected_changes(subdomain);
            if (changes > 0) {
                const double fresh = fresh_factor_cost(size + changes);
                const double factor =
                    subdomain.has_factor() ? std::min(edit_cost(size, changes), fresh) : fresh;
                updated += build_cost(size) + factor;
            }
            rebuilt += (1 + changes / size) * (build_cost(size) + fresh_factor_cost(size));
        }
        return updated < rebuilt;
    }

    double expected_changes(const Subdomain& subdomain) {
        const auto extent = subdomain.ExtentBox.packed();
        const int nearby = KdTreeN_QueryBox(&new_points_, extent.data());
        if (fixed_extents_ || nearby == 0) return nearby;
        const int old_points = builder_.count_in(subdomain.ExtentBox) - nearby;
        return static_cast<double>(subdomain.NumPoints()) * nearby / std::max(old_points, 1);
    }

    bool many_would_split() const {
        const int count = data_.NumSubdomains();
        const int expected = std::max((new_count_ - old_count_) / count, 1);
        const auto crowded = std::ranges::count_if(data_.Subdomains, [&](const Subdomain& s) {
            return s.NumInner() + expected >= split_threshold_;
        });
        return crowded > MAX_CROWDED_FRACTION * count || crowded + count > data_.Capacity;
    }

    int index_points() {
        const int dim = data_.BoundingBox.dim;
        double bounds[2 * MAX_DIM];
        const int status = KdTreeN_Build(new_count_ - old_count_, dim, points_ + old_count_,
                                         &new_points_, bounds, abort_);
        if (status) return status;
        if (!data_.BoundingBox.contains(bounds) || !data_.BoundingBox.contains(bounds + dim)) {
            return decline("New points not inside existing bounding box.");
        }
        return fixed_extents_ ? STATUS_OK : builder_.take_points(new_count_, dim, points_);
    }

    Box neighbourhood(const Subdomain& subdomain) const {
        if (fixed_extents_) return subdomain.ExtentBox;
        Box box = subdomain.InnerBox;
        for (int axis = 0; axis < box.dim; ++axis) {
            box.lo[axis] -= subdomain.InnerBox.extent(axis) / 2;
            box.hi[axis] += subdomain.InnerBox.extent(axis) / 2;
        }
        return box;
    }

    int find_changes(const Subdomain& subdomain) {
        IndexList& inner = diff_.Inner.New;
        IndexList& outer = diff_.Outer.New;
        inner.clear();
        outer.clear();
        const int nearby = KdTreeN_QueryBox(&new_points_, neighbourhood(subdomain).packed().data());
        for (int k = 0; k < nearby; ++k) {
            const int point = old_count_ + new_points_.found[k];
            (subdomain.InnerBox.contains(points_[point]) ? inner : outer).push_back(point);
        }
        if (fixed_extents_ || nearby == 0) return STATUS_OK;

        // The new outer points are those that a subdomain built now would have.
        const int status = builder_.select_outer(joined({inner, subdomain.inner()}), &outer);
        std::erase_if(outer, [&](int point) { return point < old_count_; });
        return status;
    }

    int update(int index) {
        Subdomain& subdomain = data_.Subdomains[index];
        if (const int status = find_changes(subdomain)) return status;
        const int new_inner = static_cast<int>(diff_.Inner.New.size());
        const int changes = new_inner + static_cast<int>(diff_.Outer.New.size());
        num_placed_ += new_inner;
        total_changes_ += changes;
        max_changes_ = std::max(max_changes_, changes);

        if (new_inner > 0 && subdomain.NumInner() + new_inner > split_threshold_) {
            const int status = SDData_SplitSubdomain(data_, index, diff_, points_);
            ++num_split_;
            return status == STATUS_MUST_REBUILD ? decline("Too many new subdomains.") : status;
        }
        const bool had_factor = subdomain.has_factor();
        const int status =
            changes > 0 ? SDData_UpdateSubdomain(&subdomain, diff_, points_, system_) : STATUS_OK;
        num_updated_ += status == STATUS_OK;
        num_unchanged_ += changes == 0;
        num_edited_ += changes > 0 && status == STATUS_OK && had_factor;
        num_dropped_ += status == STATUS_MUST_REBUILD;
        if (status == STATUS_OK || status == STATUS_MUST_REBUILD) return STATUS_OK;
        data_.BadSubdomain = index;
        SolverFeedback_Debug(notes_, "Subdomain %d of %d points could not be updated\n", index,
                             subdomain.NumPoints());
        return status;
    }

    SDData& data_;
    ConstRows points_;
    int old_count_;
    int new_count_;
    const SolverFeedback* notes_;
    const int* abort_;
    bool fixed_extents_;
    int split_threshold_;
    RbfSystem system_;
    SubdomainBuilder builder_;
    KdTreeN new_points_;
    SubdomainDiff diff_;

    int num_placed_ = 0;
    int num_updated_ = 0;
    int num_split_ = 0;
    int num_edited_ = 0;     ///< whose factor was edited
    int num_unchanged_ = 0;  ///< that gained no point
    int num_dropped_ = 0;    ///< whose factor was released, to be factored afresh
    int max_changes_ = 0;
    int64_t total_changes_ = 0;
};

}  // namespace

bool SDData_EditPays(const Subdomain& subdomain, const SubdomainDiff& diff) {
    return edit_cost(subdomain.NumPoints(), static_cast<double>(num_changes(diff))) <
           fresh_factor_cost(static_cast<double>(size_after(subdomain, diff)));
}

int SDData_UpdateSubdomain(Subdomain* subdomain, const SubdomainDiff& diff, ConstRows points,
                           RbfSystem& system, FactorChoice choice) {
    const bool edited =
        may_edit(*subdomain, diff) && (choice == EDIT_FACTOR || SDData_EditPays(*subdomain, diff));
    const bool dropped = subdomain->has_factor() && !edited;
    if (!edited) {
        subdomain->release();
        subdomain->NumUnisolvent = 0;
    } else if (const int status =
                   edit_factor(*subdomain, diff, static_cast<int>(size_after(*subdomain, diff)),
                               points, system)) {
        subdomain->release();
        return status;
    }
    SubdomainDiff_ApplyToIndices(*subdomain, diff);
    return dropped ? STATUS_MUST_REBUILD : STATUS_OK;
}

int SDData_Update(SDData* data, ConstRows points, int old_count, int new_count, double rho,
                  const BasicFunction& bf, const SolverFeedback* sf) {
    data->BadSubdomain = NO_SUBDOMAIN;
    if (new_count == old_count) return STATUS_OK;
    const int status = catch_no_memory(
        [&] { return Updater(*data, points, old_count, new_count, rho, bf, sf).run(); });
    SDData_Stats(*data, sf);
    return status;
}

}  // namespace korvane
