#pragma once

// What the mesh writers share.

#include <span>

#include "toolkit/core/mesh.h"
#include "toolkit/formats/output.h"

namespace korvane {

/// Whether the mesh, which need not have faces, can be written; if not, an error has been sent.
bool check_exported_mesh(const Mesh3* mesh, Feedback* feedback);

/// Sends "Triangles" and "Quadrilaterals" for the kinds of face that are present.
void report_face_counts(const FaceList& faces, Feedback* feedback);

inline int64_t face_count(const FaceList& faces) { return int64_t{faces.NumTri} + faces.NumQuad; }

inline const double* vertex(const Mesh3& mesh, ptrdiff_t index) {
    return mesh.Location + 3 * index;
}

/// A face's three or four vertex indices.
using Corners = std::span<const int>;

/// Calls `visit(Corners)` for the triangles, then for the quads.
template <class Visit>
void for_each_face(const FaceList& faces, Visit visit) {
    for (ptrdiff_t i = 0; i < faces.NumTri; ++i) visit(Corners(faces.Tri + 3 * i, 3));
    for (ptrdiff_t i = 0; i < faces.NumQuad; ++i) visit(Corners(faces.Quad + 4 * i, 4));
}

inline void write_vector(Output& out, const double* v, const NumberFormat& format,
                         std::string_view separator = " ") {
    out.write(Formatted{v[0], format}, separator, Formatted{v[1], format}, separator,
              Formatted{v[2], format});
}

/// One colour per vertex, with the components that had to be clipped counted.
class VertexColours {
public:
    VertexColours(const double* red, const double* green, const double* blue, double rgbmax)
        : channels_{red, green, blue}, rgbmax_(rgbmax) {}

    // Each returns 0, or sends an error and returns its code.
    int check_arrays(FrontEnd& call) const;
    int check_rgbmax(FrontEnd& call) const;

    /// A component from 0 to 1. NaN gives 0, here and below.
    double fraction(int channel, int index);
    /// A component from 0 to 255.
    int byte(int channel, int index);

    void warn_of_negative(int num_vertices, Feedback* feedback) const;
    void warn_of_large(int num_vertices, Feedback* feedback) const;

private:
    double clip(double value, double largest);

    const double* channels_[3];
    double rgbmax_;
    int64_t negative_ = 0;
    int64_t large_ = 0;
};

}  // namespace korvane
