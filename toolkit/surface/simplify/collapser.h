#pragma once

// The geometry of simplification: what is known about each face, where the two ends of an edge
// would meet, and whether the faces around them would then still follow the surface.

#include <array>
#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <vector>

#include "toolkit/surface/simplify/adj_mesh.h"
#include "toolkit/surface/simplify/recent_evaluations.h"
#include "toolkit/surface/solution_probe.h"

namespace korvane {

/// Ends a run with an `ApiCode` whose message has been sent.
struct SimplifyStop {
    int code;
};

struct CollapseRules {
    double threshold;
    double orientation;     ///< 1 if the faces point toward increasing values, else -1
    double error_limit;     ///< none unless positive
    double rgb_step_limit;  ///< none unless positive
    double box[6];          ///< the input's three minima, then its three maxima
    double box_tolerance;
};

struct FaceRecord {
    std::array<double, 3> normal;  ///< unit, at the face's entry
    AdjEdge* candidate;            ///< the shortest side; with colours, the one that changes least
    double sharpest_cosine;        ///< of the interior angles; at least 0
    double colour_step;            ///< the largest along a side
    double offset;                 ///< the signed distance from the surface; 0 on the box
    double alignment;              ///< the cosine between the normal and the corners' gradient
    bool on_box;                   ///< whether the centroid is
    bool simple;                   ///< whether the corners bound a simple polygon

    // Times, as counts of the collapses so far.
    int made_at = 0;
    int refused_at = -1;  ///< when the candidate failed its trial from the other side, if it has
};

/// Whatever evaluates throws `SimplifyStop` if that fails; the mesh is then as before the call.
class Collapser {
public:
    /// `colours` holds the red, green and blue probes, or none.
    Collapser(AdjMesh& mesh, const CollapseRules& rules, SolutionProbe& surface,
              std::deque<SolutionProbe>& colours);

    // The preparation, in this order.

    /// Evaluates one channel at every vertex.
    void Simplify_InitColours(int channel);
    void Simplify_LockBoxVertices();
    /// Evaluates the value and gradient at the vertices from `first` on, `count` of them.
    void measure_vertices(size_t first, size_t count);
    /// Makes the records of these faces, once their vertices have been measured.
    void measure(std::span<const AdjFace> faces);

    /// Whether a trial evaluates the function at the centroids of the faces that it changes. Only
    /// an error limit needs it; otherwise their offsets only order the collapses, and what the
    /// corners give serves. `measure_again` then makes them exact.
    bool evaluates_trials() const { return rules_.error_limit > 0; }
    /// Evaluates the offsets of these faces again, with the value and gradient at their centroids.
    void measure_again(std::span<const AdjFace* const> faces);

    const FaceRecord& record(size_t face) const { return records_[face]; }

    /// If the face's candidate edge may collapse, gives its start the place of the merged vertex
    /// and brings the records of the faces that stay up to date, ready for `AdjMesh_Collapse`.
    bool prepare_collapse(size_t face);

    /// The faces that the latest prepared collapse changes and does not remove.
    std::span<AdjFace* const> touched() const { return touched_; }

private:
    using Vec3 = std::array<double, 3>;

    /// Bits 0 to 5 are the faces of the box that a vertex lies on, in the order of `box`.
    using VertexFlags = uint8_t;

    struct Vertex {
        Vec3 position;
        double value;
        Vec3 gradient;
        Vec3 colour;
        VertexFlags flags;
    };

    /// The mesh as it would be with `edge` shrunk to `merged`.
    struct Trial {
        const AdjEdge* edge;
        Vertex merged;
    };

    Vertex vertex(int index, const Trial* trial = nullptr) const;
    VertexFlags box_faces_at(const Vec3& point) const;
    double evaluate(SolutionProbe& probe, const Vec3& point);
    /// `gradients` may be null.
    void evaluate_surface(std::span<const Vec3> points, double* values, Vec3* gradients);

    bool is_simple_quad(const Vec3 (&corners)[4]);
    FaceRecord Simplify_EdgeData(const AdjFace& face, const Trial* trial);
    void clear_waiting();
    enum class Evaluate { NOTHING, VALUES, VALUES_AND_GRADIENTS };
    void compare_with_surface(std::span<FaceRecord> records, Evaluate evaluate);
    /// The offset of the waiting face `waiting` from the surface, where the function is `value`.
    double waiting_offset(size_t waiting, double value) const;
    bool likeliest_failure_fails();
    void prefetch_around(const AdjEdge& spoke) const;
    bool gather_touched(const AdjEdge& edge);
    void note_refusal(const AdjEdge& edge);
    bool refusal_stands(size_t face) const;
    /// Where the ends of `edge` would meet, before the Newton step onto the surface.
    std::optional<Vertex> Simplify_CandidatePosition(const AdjEdge& edge);
    void step_onto_surface(Vertex& merged, double value) const;
    Vertex estimated_on_surface(Vertex merged) const;
    /// Evaluates the Newton step, and the colours there. Fails if the step leaves finite
    /// numbers.
    bool onto_surface(Vertex& merged);
    double estimated_excess(const Trial& trial);
    bool Simplify_TestCollapse(const Trial& trial);
    bool shape_acceptable(const AdjFace& face, const FaceRecord& changed) const;
    bool follows_surface(const AdjFace& face, const FaceRecord& changed) const;
    const FaceRecord& latest_record(const AdjFace* face) const;

    AdjMesh& mesh_;
    CollapseRules rules_;
    SolutionProbe& surface_;
    std::deque<SolutionProbe>& colour_probes_;
    struct FunctionAt {
        double value;
        Vec3 gradient;
    };
    std::vector<FunctionAt> at_vertices_;  ///< the value and gradient at each vertex
    std::vector<Vec3> colours_;            ///< per vertex, or empty
    std::vector<VertexFlags> flags_;
    std::vector<FaceRecord> records_;
    int num_collapses_ = 0;
    std::vector<AdjFace*> touched_;
    std::vector<FaceRecord> trial_records_;  ///< of those touched faces whose shape has passed
    std::vector<double> pca_scratch_;

    // The faces that wait for `compare_with_surface`, and its scratch space.
    std::vector<Vec3> centroids_;
    std::vector<Vec3> corner_gradients_;  ///< at each centroid, as its corners give it
    std::vector<double> estimates_;       ///< of the value there
    std::vector<double> values_;
    RecentEvaluations recent_;
};

}  // namespace korvane
