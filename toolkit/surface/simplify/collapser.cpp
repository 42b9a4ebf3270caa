#include "toolkit/surface/simplify/collapser.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "toolkit/core/memory.h"
#include "toolkit/core/status.h"
#include "toolkit/core/vec3.h"
#include "toolkit/core/vectors.h"
#include "toolkit/surface/points/principal_axes.h"

namespace korvane {
namespace {

constexpr unsigned BOX_FACES = 0x3f;
/// The vertex is on an open boundary that does not run along the box.
constexpr unsigned LOCKED = 0x40;

/// This bounds the work per collapse, and the number of faces around a vertex.
constexpr size_t MAX_TOUCHED = 9;
/// A face may lean 60 degrees from the surface.
constexpr double MIN_ALIGNMENT = 0.5;
/// A face on the box is folded over if it turns more than 120 degrees from a neighbour.
constexpr double MIN_NEIGHBOUR_COSINE = -0.5;
/// Keeps a division by a vanishing gradient finite.
constexpr double TINY = 1e-100;
/// The offset of a face that its corners give (`CentroidEstimate`) is exact where the function is
/// quadratic; on the fit of a smooth dense scan it is off by under a quarter of the error limit for
/// 99% of the faces in trials, and by more along sharp edges. A face that they put within this many
/// limits of failing may fail; the estimate only chooses which face to evaluate first.
constexpr double ESTIMATE_MARGIN = 0.5;
/// An evaluation at one point and one at several about it give values apart by up to 0.015 error
/// limits where the evaluator is as accurate as the limit, as the demo asks. A face evaluated alone
/// refuses a trial where it is this many limits beyond what the test allows, and its value among
/// the others would be too.
constexpr double ALONE_MARGIN = 0.05;
/// Most trials that the estimate puts near failing do fail, and are refused after evaluating the
/// merged vertex and the likeliest face. One whose corners, with the merged vertex where the ends'
/// estimate puts the surface, put a face this many limits beyond what the test allows is refused
/// unevaluated: on tori of 300,000 and 1,000,000 points that refuses 48% and 15% of the trials, of
/// which none and 2 in 162,000 would have passed (by under 0.75 limits).
constexpr double ESTIMATED_FAILURE = 0.5;

/// Whether a measure would be beyond its limit, and worse than it was.
bool worsens(double changed, double before, double limit) {
    return limit > 0 && !(changed <= limit) && !(changed <= before);
}

void stop_on_failure(int code) {
    if (code != API_OK) throw SimplifyStop{code};
}

using Vec3 = std::array<double, 3>;

/// Twice the signed area of the triangle a b c in the plane.
double signed_area(const double (&a)[2], const double (&b)[2], const double (&c)[2]) {
    return (b[0] - a[0]) * (c[1] - a[1]) - (b[1] - a[1]) * (c[0] - a[0]);
}

/// Whether the segments a b and c d meet, touching included.
bool segments_meet(const double (&a)[2], const double (&b)[2], const double (&c)[2],
                   const double (&d)[2]) {
    return signed_area(a, b, c) * signed_area(a, b, d) <= 0 &&
           signed_area(c, d, a) * signed_area(c, d, b) <= 0;
}

/// The function at the centroid of points where its value and gradient are known. The gradient
/// turns along a curved surface and its length changes little: it is the mean of their
/// directions, as long as the mean of their lengths. The value follows the trapezoidal rule from
/// each point p to the centroid c, f(c) = f(p) + (g(p) + g(c)) . (c - p) / 2, which holds where
/// the function is quadratic; in the mean over the points the terms in g(c) cancel.
class CentroidEstimate {
public:
    void add(const Vec3& position, double value, const Vec3& gradient) {
        if (count_ == 0) origin_ = position;
        Vec3 offset;
        Vec3_Sub(position.data(), origin_.data(), offset.data());
        Vec3_Add(offset_sum_.data(), offset.data(), offset_sum_.data());
        Vec3_Add(gradient_sum_.data(), gradient.data(), gradient_sum_.data());
        length_sum_ += Vec_Norm2(gradient.data(), 3);
        value_sum_ += value;
        rise_sum_ += Vec3_Dot(gradient.data(), offset.data());
        ++count_;
    }
    Vec3 gradient() const {
        Vec3 direction;
        Vec3_Normalize(gradient_sum_.data(), direction.data());
        Vec3_Scale(direction.data(), length_sum_ / count_, direction.data());
        return direction;
    }
    double value() const {
        Vec3 centroid;
        Vec3_Scale(offset_sum_.data(), 1.0 / count_, centroid.data());
        return (value_sum_ + 0.5 * (Vec3_Dot(gradient_sum_.data(), centroid.data()) - rise_sum_)) /
               count_;
    }

private:
    Vec3 origin_ = {}, offset_sum_ = {}, gradient_sum_ = {};
    double length_sum_ = 0, value_sum_ = 0, rise_sum_ = 0;
    int count_ = 0;
};

/// The normal of the triangle a b c, at a.
Vec3 triangle_normal(const Vec3& a, const Vec3& b, const Vec3& c) {
    Vec3 ab, ac, normal;
    Vec3_Sub(b.data(), a.data(), ab.data());
    Vec3_Sub(c.data(), a.data(), ac.data());
    Vec3_Cross(ab.data(), ac.data(), normal.data());
    return normal;
}

}  // namespace

/// A quad is simple if one of its diagonals splits it into two triangles that face the same way,
/// and its opposite sides do not meet when seen along the normal of the plane that fits its
/// corners best. A quad that twists into a bow-tie fails one or the other.
bool Collapser::is_simple_quad(const Vec3 (&corners)[4]) {
    const auto agree = [&](int first) {
        const Vec3 &a = corners[first], &b = corners[(first + 1) % 4],
                   &c = corners[(first + 2) % 4], &d = corners[(first + 3) % 4];
        return Vec3_Dot(triangle_normal(a, b, c).data(), triangle_normal(a, c, d).data()) > 0;
    };
    if (!agree(0) && !agree(1)) return false;

    PrincipalAxes axes;
    if (!Pca3_Axes(4, corners[0].data(), &axes, pca_scratch_)) return false;
    double v[3], flat[4][2];
    Vec3_Cross(axes.normal, axes.major_axis, v);
    for (int n = 0; n < 4; ++n) {
        double offset[3];
        Vec3_Sub(corners[n].data(), axes.centroid, offset);
        flat[n][0] = Vec3_Dot(offset, axes.major_axis);
        flat[n][1] = Vec3_Dot(offset, v);
    }
    return !segments_meet(flat[0], flat[1], flat[2], flat[3]) &&
           !segments_meet(flat[1], flat[2], flat[3], flat[0]);
}

Collapser::Collapser(AdjMesh& mesh, const CollapseRules& rules, SolutionProbe& surface,
                     std::deque<SolutionProbe>& colours)
    : mesh_(mesh),
      rules_(rules),
      surface_(surface),
      colour_probes_(colours),
      at_vertices_(mesh.points.size()),
      colours_(colours.empty() ? 0 : mesh.points.size()),
      flags_(mesh.points.size()) {
    reserve_in_huge_pages(records_, mesh.faces.size());
    records_.resize(mesh.faces.size());
}

void Collapser::Simplify_InitColours(int channel) {
    std::vector<double> values(colours_.size());
    PointList points = borrowed_points(static_cast<int>(values.size()), mesh_.points[0].data(),
                                       values.data(), nullptr);
    SolutionProbe& probe = colour_probes_[channel];
    stop_on_failure(probe.evaluate_list(points, nullptr, false, probe.inner_feedback()));
    for (size_t i = 0; i < values.size(); ++i) colours_[i][channel] = values[i];
}

void Collapser::Simplify_LockBoxVertices() {
    for (size_t i = 0; i < flags_.size(); ++i) flags_[i] = box_faces_at(mesh_.points[i]);
    for (const AdjEdge& edge : mesh_.edges) {
        if (edge.twin || ((flags_[edge.from] & BOX_FACES) && (flags_[edge.to] & BOX_FACES))) {
            continue;
        }
        flags_[edge.from] |= LOCKED;
        flags_[edge.to] |= LOCKED;
    }
}

void Collapser::measure_vertices(size_t first, size_t count) {
    values_.resize(count);
    corner_gradients_.resize(count);
    stop_on_failure(surface_.evaluate(static_cast<int>(count), mesh_.points[first].data(),
                                      values_.data(), corner_gradients_[0].data()));
    for (size_t n = 0; n < count; ++n) at_vertices_[first + n] = {values_[n], corner_gradients_[n]};
}

void Collapser::measure(std::span<const AdjFace> faces) {
    const auto records = std::span(records_).subspan(mesh_.index_of(faces.data()), faces.size());
    clear_waiting();
    for (size_t n = 0; n < faces.size(); ++n) records[n] = Simplify_EdgeData(faces[n], nullptr);
    compare_with_surface(records, Evaluate::VALUES);
}

void Collapser::measure_again(std::span<const AdjFace* const> faces) {
    clear_waiting();
    trial_records_.clear();
    for (const AdjFace* face : faces) trial_records_.push_back(Simplify_EdgeData(*face, nullptr));
    compare_with_surface(trial_records_, Evaluate::VALUES_AND_GRADIENTS);
    for (size_t n = 0; n < faces.size(); ++n) {
        FaceRecord& record = records_[mesh_.index_of(faces[n])];
        record.offset = trial_records_[n].offset;
        record.alignment = trial_records_[n].alignment;
    }
}

void Collapser::clear_waiting() {
    centroids_.clear();
    corner_gradients_.clear();
    estimates_.clear();
}

bool Collapser::prepare_collapse(size_t face) {
    const AdjEdge& edge = *records_[face].candidate;
    if (!gather_touched(edge) || refusal_stands(face) || !AdjMesh_CanCollapse(mesh_, edge)) {
        return false;
    }
    std::optional<Vertex> merged = Simplify_CandidatePosition(edge);
    if (!merged) return false;
    if (evaluates_trials() &&
        estimated_excess({&edge, estimated_on_surface(*merged)}) > ESTIMATED_FAILURE) {
        note_refusal(edge);
        return false;
    }
    if (!onto_surface(*merged)) return false;
    if (!Simplify_TestCollapse({&edge, *merged})) {
        note_refusal(edge);
        return false;
    }

    ++num_collapses_;
    for (size_t n = 0; n < touched_.size(); ++n) {
        trial_records_[n].made_at = num_collapses_;
        records_[mesh_.index_of(touched_[n])] = trial_records_[n];
    }
    mesh_.points[edge.from] = merged->position;
    at_vertices_[edge.from] = {merged->value, merged->gradient};
    flags_[edge.from] = merged->flags;
    if (!colours_.empty()) colours_[edge.from] = merged->colour;
    return true;
}

Collapser::Vertex Collapser::vertex(int index, const Trial* trial) const {
    if (trial && (index == trial->edge->from || index == trial->edge->to)) return trial->merged;
    const FunctionAt& function = at_vertices_[index];
    return {mesh_.points[index], function.value, function.gradient,
            colours_.empty() ? Vec3() : colours_[index], flags_[index]};
}

Collapser::VertexFlags Collapser::box_faces_at(const Vec3& point) const {
    VertexFlags faces = 0;
    for (int face = 0; face < 6; ++face) {
        if (std::abs(point[face % 3] - rules_.box[face]) < rules_.box_tolerance) faces |= 1 << face;
    }
    return faces;
}

double Collapser::evaluate(SolutionProbe& probe, const Vec3& point) {
    double value = 0;
    stop_on_failure(probe.evaluate(1, point.data(), &value, nullptr));
    return value;
}

/// A batch that was among the latest is looked up.
void Collapser::evaluate_surface(std::span<const Vec3> points, double* values, Vec3* gradients) {
    if (recent_.find(points, values, gradients)) return;
    stop_on_failure(surface_.evaluate(static_cast<int>(points.size()), points[0].data(), values,
                                      gradients ? gradients[0].data() : nullptr));
    recent_.keep(values, gradients);
}

/// All of the record that needs no evaluation. Off the box, the centroid joins `centroids_`, and
/// the gradient and value there, as the corners give them, join `corner_gradients_` and
/// `estimates_`.
FaceRecord Collapser::Simplify_EdgeData(const AdjFace& face, const Trial* trial) {
    AdjEdge* sides[4];
    Vertex corners[4];
    int count = 0;
    AdjEdge* side = face.entry;
    for (int n = 0; n < face.corners; ++n, side = side->next) {
        if (trial && (side == trial->edge || side == trial->edge->twin)) continue;
        sides[count] = side;
        corners[count++] = vertex(side->from, trial);
    }

    FaceRecord record = {};
    Vec3 centroid = {}, directions[4];
    CentroidEstimate estimate;
    double least_change = 0;
    for (int n = 0; n < count; ++n) {
        const Vertex &from = corners[n], &to = corners[(n + 1) % count];
        Vec3_Add(centroid.data(), from.position.data(), centroid.data());
        estimate.add(from.position, from.value, from.gradient);
        Vec3_Sub(to.position.data(), from.position.data(), directions[n].data());
        const double colour_step = Vec_Distance(from.colour.data(), to.colour.data(), 3);
        const double change =
            colours_.empty() ? Vec3_Dot(directions[n].data(), directions[n].data()) : colour_step;
        if (n == 0 || change < least_change) {
            least_change = change;
            record.candidate = sides[n];
        }
        record.colour_step = std::max(record.colour_step, colour_step);
        Vec3_Normalize(directions[n].data(), directions[n].data());
    }
    for (int n = 0; n < count; ++n) {
        const double cosine = -Vec3_Dot(directions[n].data(), directions[(n + 1) % count].data());
        record.sharpest_cosine = std::max(record.sharpest_cosine, cosine);
    }
    if (count == 4) {
        // The normal of a quad from its diagonals, which does not depend on where its entry is.
        Vec3 positions[4], diagonals[2];
        for (int n = 0; n < 4; ++n) positions[n] = corners[n].position;
        Vec3_Sub(positions[2].data(), positions[0].data(), diagonals[0].data());
        Vec3_Sub(positions[3].data(), positions[1].data(), diagonals[1].data());
        Vec3_Cross(diagonals[0].data(), diagonals[1].data(), record.normal.data());
        record.simple = is_simple_quad(positions);
    } else {
        Vec3_Cross(directions[count - 1].data(), directions[0].data(), record.normal.data());
        record.simple = true;
    }
    Vec3_Normalize(record.normal.data(), record.normal.data());

    for (double& coordinate : centroid) coordinate /= count;
    record.on_box = box_faces_at(centroid) != 0;
    if (!record.on_box) {
        centroids_.push_back(centroid);
        corner_gradients_.push_back(estimate.gradient());
        estimates_.push_back(estimate.value());
    }
    return record;
}

/// Completes the records that `centroids_` belongs to, with a single evaluation at the centroids
/// of what `evaluate` names. What it does not name, the corners give: the gradient varies little
/// across a face.
void Collapser::compare_with_surface(std::span<FaceRecord> records, Evaluate evaluate) {
    if (centroids_.empty()) return;
    values_.resize(centroids_.size());
    if (evaluate == Evaluate::NOTHING) {
        std::ranges::copy(estimates_, values_.begin());
    } else {
        evaluate_surface(centroids_, values_.data(),
                         evaluate == Evaluate::VALUES ? nullptr : corner_gradients_.data());
    }
    size_t next = 0;
    for (FaceRecord& record : records) {
        if (record.on_box) continue;
        const double* const gradient = corner_gradients_[next].data();
        record.offset = waiting_offset(next, values_[next]);
        record.alignment =
            Vec3_Dot(gradient, record.normal.data()) / (Vec_Norm2(gradient, 3) + TINY);
        ++next;
    }
}

double Collapser::waiting_offset(size_t waiting, double value) const {
    return (value - rules_.threshold) / (Vec_Norm2(corner_gradients_[waiting].data(), 3) + TINY);
}

/// A trial that fails the error limit mostly fails it at the face that the corners put furthest
/// beyond what it allows. That face is evaluated alone first, where they put it within
/// ESTIMATE_MARGIN of failing: one point costs about an eighth of the trial's faces, and it
/// refuses the trial where it fails by ALONE_MARGIN.
bool Collapser::likeliest_failure_fails() {
    std::optional<size_t> likeliest;
    size_t waiting = 0, likeliest_waiting = 0;
    double allowed = 0, greatest_excess = -ESTIMATE_MARGIN * rules_.error_limit;
    for (size_t n = 0; n < trial_records_.size(); ++n) {
        if (trial_records_[n].on_box) continue;
        const double before = std::abs(record(mesh_.index_of(touched_[n])).offset);
        const double limit = std::max(before, rules_.error_limit);
        const double excess = std::abs(waiting_offset(waiting, estimates_[waiting])) - limit;
        if (excess > greatest_excess) {
            greatest_excess = excess;
            likeliest = n;
            likeliest_waiting = waiting;
            allowed = before;
        }
        ++waiting;
    }
    if (!likeliest) return false;
    double value = 0;
    evaluate_surface({&centroids_[likeliest_waiting], 1}, &value, nullptr);
    return worsens(
        std::abs(waiting_offset(likeliest_waiting, value)) - ALONE_MARGIN * rules_.error_limit,
        allowed, rules_.error_limit);
}

/// In a large mesh none of what a trial reads is in cache, and it is best to wait for all at once.
void Collapser::prefetch_around(const AdjEdge& spoke) const {
    prefetch(&records_[mesh_.index_of(spoke.face)]);
    prefetch(&mesh_.points[spoke.to]);
    prefetch(&at_vertices_[spoke.to]);
    prefetch(&flags_[spoke.to]);
    prefetch(spoke.next);
    prefetch(spoke.previous);
}

/// Fails if there are too many. Each face gets its corner at the edge as its entry.
bool Collapser::gather_touched(const AdjEdge& edge) {
    touched_.clear();
    for (const int end : {edge.from, edge.to}) {
        for (AdjEdge* spoke = AdjMesh_FirstEdge(mesh_, end); spoke; spoke = spoke->larger) {
            AdjFace* const face = spoke->face;
            const bool has_edge = face == edge.face || (edge.twin && face == edge.twin->face);
            if ((has_edge && face->corners == 3) || std::ranges::count(touched_, face)) continue;
            if (touched_.size() == MAX_TOUCHED) return false;
            prefetch_around(*spoke);
            face->entry = spoke;
            touched_.push_back(face);
        }
    }
    return true;
}

/// An edge is often the candidate of both its faces, and the second trial would repeat the first.
/// Only the test against the box's neighbours looks beyond the touched faces.
void Collapser::note_refusal(const AdjEdge& edge) {
    if (!edge.twin || ((flags_[edge.from] | flags_[edge.to]) & BOX_FACES)) return;
    FaceRecord& other = records_[mesh_.index_of(edge.twin->face)];
    if (other.candidate == edge.twin) other.refused_at = num_collapses_;
}

bool Collapser::refusal_stands(size_t face) const {
    return std::ranges::all_of(touched_, [&](const AdjFace* touched) {
        return record(mesh_.index_of(touched)).made_at <= record(face).refused_at;
    });
}

std::optional<Collapser::Vertex> Collapser::Simplify_CandidatePosition(const AdjEdge& edge) {
    const Vertex a = vertex(edge.from), b = vertex(edge.to);
    // An end stays if it is locked, or on a face of the box that the other is not on.
    const bool a_stays = a.flags & (LOCKED | ~b.flags);
    const bool b_stays = b.flags & (LOCKED | ~a.flags);
    if (a_stays && b_stays) return std::nullopt;
    if (a.flags != b.flags && std::popcount(a.flags & b.flags & BOX_FACES) > 1) return std::nullopt;

    Vertex merged = b_stays ? b : a;
    if (!a_stays && !b_stays) {
        CentroidEstimate estimate;
        estimate.add(a.position, a.value, a.gradient);
        estimate.add(b.position, b.value, b.gradient);
        for (int i = 0; i < 3; ++i) merged.position[i] = 0.5 * (a.position[i] + b.position[i]);
        merged.value = estimate.value();
        merged.gradient = estimate.gradient();
    }
    return merged;
}

/// One Newton step onto the surface from where the function is `value`. The step is short, and the
/// gradient where it starts serves where it ends.
void Collapser::step_onto_surface(Vertex& merged, double value) const {
    const Vec3& gradient = merged.gradient;
    const double shortfall = rules_.threshold - value;
    Vec3_AddScaled(merged.position.data(),
                   shortfall / (Vec3_Dot(gradient.data(), gradient.data()) + TINY), gradient.data(),
                   merged.position.data());
    merged.value = rules_.threshold;
}

/// Where the Newton step would take the merged vertex if the ends' estimate of the function there
/// were exact.
Collapser::Vertex Collapser::estimated_on_surface(Vertex merged) const {
    if (merged.flags == 0) step_onto_surface(merged, merged.value);
    return merged;
}

bool Collapser::onto_surface(Vertex& merged) {
    if (merged.flags == 0) {
        double value = 0;
        evaluate_surface({&merged.position, 1}, &value, &merged.gradient);
        step_onto_surface(merged, value);
        if (!Vec_AllFinite(merged.position.data(), 3)) return false;
    }
    for (size_t channel = 0; channel < colour_probes_.size(); ++channel) {
        merged.colour[channel] = evaluate(colour_probes_[channel], merged.position);
    }
    return true;
}

/// How far, in error limits, the corners put the touched face that they put furthest beyond what
/// the error test allows; -infinity if all are on the box.
double Collapser::estimated_excess(const Trial& trial) {
    clear_waiting();
    double greatest = -HUGE_VAL;
    for (const AdjFace* face : touched_) {
        if (Simplify_EdgeData(*face, &trial).on_box) continue;
        const double before = std::abs(record(mesh_.index_of(face)).offset);
        const double offset = std::abs(waiting_offset(estimates_.size() - 1, estimates_.back()));
        greatest = std::max(greatest, offset - std::max(before, rules_.error_limit));
    }
    return greatest / rules_.error_limit;
}

bool Collapser::Simplify_TestCollapse(const Trial& trial) {
    trial_records_.clear();
    clear_waiting();
    for (const AdjFace* face : touched_) {
        const FaceRecord changed = Simplify_EdgeData(*face, &trial);
        if (!shape_acceptable(*face, changed)) return false;
        trial_records_.push_back(changed);
    }
    if (evaluates_trials() && likeliest_failure_fails()) return false;
    compare_with_surface(trial_records_, evaluates_trials() ? Evaluate::VALUES : Evaluate::NOTHING);
    for (size_t n = 0; n < touched_.size(); ++n) {
        if (!follows_surface(*touched_[n], trial_records_[n])) return false;
    }
    return true;
}

bool Collapser::shape_acceptable(const AdjFace& face, const FaceRecord& changed) const {
    if (!changed.simple) return false;
    if (!changed.on_box) {
        const FaceRecord& before = record(mesh_.index_of(&face));
        return !worsens(changed.colour_step, before.colour_step, rules_.rgb_step_limit);
    }
    const AdjEdge* side = face.entry;
    for (int n = 0; n < face.corners; ++n, side = side->next) {
        if (!side->twin) continue;
        const Vec3& neighbour = latest_record(side->twin->face).normal;
        if (Vec3_Dot(changed.normal.data(), neighbour.data()) < MIN_NEIGHBOUR_COSINE) return false;
    }
    return true;
}

bool Collapser::follows_surface(const AdjFace& face, const FaceRecord& changed) const {
    if (changed.on_box) return true;
    const FaceRecord& before = record(mesh_.index_of(&face));
    return !worsens(std::abs(changed.offset), std::abs(before.offset), rules_.error_limit) &&
           changed.alignment * rules_.orientation >= MIN_ALIGNMENT;
}

/// The face's record in the trial under way if it has one yet, else its own.
const FaceRecord& Collapser::latest_record(const AdjFace* face) const {
    const size_t n = std::ranges::find(touched_, face) - touched_.begin();
    return n < trial_records_.size() ? trial_records_[n] : record(mesh_.index_of(face));
}

}  // namespace korvane
