/// Drawing many small lit spheres from one mesh.
#pragma once

#include "lib/base/toveltypes.h"
#include "lib/geometry/sphere.h"
#include "lib/gl/scopes.h"

namespace tovel {

/// Points the client arrays at unit_sphere(frequency) for the length of a scope. It also turns on
/// culling, lighting, smooth shading and normal rescaling, for the caller's attributes to restore.
/// No arrays may be locked when it begins.
class SphereScope : GlScope {
public:
    SphereScope(int frequency, const TovelDrawParams* params);
    ~SphereScope();

    /// Draws one sphere with the current colour and texture coordinates. A radius of 0 draws
    /// nothing.
    void draw(const Vector3d& centre, double radius) const;

private:
    const SphereMesh& sphere_;
    const TovelDrawParams* params_;
    ClientAttribScope arrays_{GL_CLIENT_VERTEX_ARRAY_BIT};
};

/// The steps of a SphereScope, for a batch that is not a scope. They save nothing and lock nothing.
void prepare_spheres(const TovelDrawParams& params);
void point_arrays_at(const SphereMesh& sphere);
void draw_prepared_sphere(const SphereMesh& sphere, const Vector3d& centre, double radius);

}  // namespace tovel
