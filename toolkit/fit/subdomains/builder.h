#pragma once

#include "toolkit/core/kd_tree.h"
#include "toolkit/fit/subdomains/decomposition.h"

namespace korvane {

/// Finds the outer points of subdomains within one point set. Methods that return an int return an
/// inner status, and may throw `std::bad_alloc`.
class SubdomainBuilder {
public:
    /// The options, with their automatic values resolved, outlive the builder.
    SubdomainBuilder(const SDDataOptions& options, const int* abort)
        : options_(options), abort_(abort) {}

    /// Comes first. The points outlive the builder.
    int take_points(int n, int dim, ConstRows points);

    /// The outer points for a set of inner points. They are fewer than `MinNumOuter` only if there
    /// are no more.
    int select_outer(std::span<const int> inner, IndexList* outer);

    /// How many of the points lie in the box.
    int count_in(const Box& box) { return static_cast<int>(query(box).size()); }

    /// Fills an empty subdomain from its inner points and its cell.
    int build(std::span<const int> inner, const Box& cell, Subdomain* subdomain);

private:
    struct Layout;
    struct OrthantTargets;

    Layout layout_of(std::span<const int> inner) const;
    std::span<int> query(const Box& box);
    void keep_nearest(const Box& box, std::span<int> candidates, int count);

    int select_in_orthants(const Layout& layout, std::span<const int> inner, IndexList* outer);
    int orthant_target(const Box& inner_box, const OrthantTargets& targets, int orthant) const;
    bool gather_orthant(const Layout& layout, int orthant, int target, IndexList* outer);

    int select_in_layers(const Layout& layout, std::span<const int> inner, IndexList* outer);
    int layer_target(const Layout& layout, double layers) const;
    bool gather_layers(const Layout& layout, double layers, IndexList* found);

    const SDDataOptions& options_;
    const int* abort_;
    ConstRows points_ = nullptr;
    Box bounds_;
    KdTreeN tree_;
    int target_cap_ = 0;
    int orthant_quota_ = 0;  ///< an orthant that yields more than this is trimmed to its target
    TrackedVector<std::pair<double, int>> by_distance_;
    IndexList outer_;
};

}  // namespace korvane
