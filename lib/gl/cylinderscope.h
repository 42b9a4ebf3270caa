/// Drawing many lit cylinders from one mesh.
#pragma once

#include <array>

#include "lib/base/toveltypes.h"
#include "lib/geometry/packing.h"
#include "lib/gl/scopes.h"

namespace tovel {

/// Points the client arrays at a tube without caps for the length of a scope. It also turns on
/// culling, lighting, smooth shading and normalisation, for the caller's attributes to restore.
class CylinderScope : GlScope {
public:
    static constexpr int MAX_SIDES = 16;

    /// What varies from one end of a cylinder to the other.
    enum class Gradient { NONE, TEXCOORDS, COLOURS };

    /// `sides` is at most MAX_SIDES.
    CylinderScope(int sides, double radius, Gradient gradient, const TovelDrawParams* params);
    ~CylinderScope();

    /// The values at the two ends of the cylinders drawn next, for the matching Gradient.
    void set_texcoords(float from, float to);
    void set_colours(const PackedColour& from, const PackedColour& to);

    /// A cylinder without length or radius draws nothing.
    void draw(const Vector3f& from, const Vector3f& to) const;

private:
    /// A quad strip: even items are at the tube's start and odd ones at its end.
    template <typename Item>
    using Strip = std::array<Item, 2 * (MAX_SIDES + 1)>;

    int n_vertices_;
    double radius_;
    const TovelDrawParams* params_;
    bool is_locked_ = false;
    Strip<Vector3f> vertices_{};
    Strip<Vector3f> normals_{};
    Strip<float> texcoords_{};
    Strip<PackedColour> colours_{};
    ClientAttribScope arrays_{GL_CLIENT_VERTEX_ARRAY_BIT};
};

}  // namespace tovel
