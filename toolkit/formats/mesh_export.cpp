/*
 * Checks a mesh before export, reports its face counts and turns vertex colours into clipped
 * fractions or bytes. Both conversions share one clipping step that adds to two counters in the
 * object, so the warnings belong after the last conversion. The array and maximum checks must pass
 * before the first, which reads the arrays and divides by the maximum.
 */
#include "toolkit/formats/mesh_export.h"

#include <cinttypes>
#include <cmath>

namespace korvane {
namespace {

void warn_of_clipping(const char* kind, int64_t count, int num_vertices, Feedback* feedback) {
    // With no vertices nothing has been counted, so this return also avoids dividing by zero.
    if (count == 0) return;
    // A vertex has three components, so 33 times the count per vertex is about a percentage.
    Feedback_Warning(feedback, "%" PRId64 " (%" PRId64 "%%) clipped %s colour values", count,
                     count * 33 / num_vertices, kind);
}

}  // namespace

bool check_exported_mesh(const Mesh3* mesh, Feedback* feedback) {
    if (!mesh) return Mesh_Check(mesh, feedback);
    return PointList_Check(mesh, "Mesh", 1, feedback) && FaceList_Check(mesh, 0, feedback) &&
           FaceList_CheckIndices(mesh, mesh->Length, feedback);
}

void report_face_counts(const FaceList& faces, Feedback* feedback) {
    if (faces.NumTri > 0) Feedback_Report(feedback, "Triangles", "%d", faces.NumTri);
    if (faces.NumQuad > 0) Feedback_Report(feedback, "Quadrilaterals", "%d", faces.NumQuad);
}

int VertexColours::check_arrays(FrontEnd& call) const {
    if (channels_[0] && channels_[1] && channels_[2]) return API_OK;
    return call.fail(API_BAD_ARGUMENT, "One of Red, Green or Blue arguments is NULL");
}

int VertexColours::check_rgbmax(FrontEnd& call) const {
    // NaN fails this comparison too.
    return rgbmax_ > 0 ? API_OK : call.fail(API_BAD_ARGUMENT, "RGBMax argument must be positive");
}

double VertexColours::fraction(int channel, int index) {
    return clip(channels_[channel][index] * (1 / rgbmax_), 1);
}

int VertexColours::byte(int channel, int index) {
    constexpr double FULL = 255;
    // Rounding comes before clipping: with a maximum of 1, 0.5 gives floor(128.0) = 128, and
    // -0.001 becomes 0 without being counted as negative.
    return static_cast<int>(
        clip(std::floor(FULL / rgbmax_ * channels_[channel][index] + 0.5), FULL));
}

double VertexColours::clip(double value, double largest) {
    // Both comparisons are false for NaN, which therefore goes uncounted.
    negative_ += value < 0;
    large_ += value > largest;
    return value > 0 ? std::min(value, largest) : 0;
}

void VertexColours::warn_of_negative(int num_vertices, Feedback* feedback) const {
    warn_of_clipping("negative", negative_, num_vertices, feedback);
}

void VertexColours::warn_of_large(int num_vertices, Feedback* feedback) const {
    warn_of_clipping("large", large_, num_vertices, feedback);
}

}  // namespace korvane
