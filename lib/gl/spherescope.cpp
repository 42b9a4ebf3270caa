#include "lib/gl/spherescope.h"

#include "lib/gl/clientarrays.h"
#include "lib/gl/tovelglinfo.h"
#include "lib/gl/tovelopengl.h"

namespace tovel {

SphereScope::SphereScope(int frequency, const TovelDrawParams* params)
    : sphere_(unit_sphere(frequency)), params_(params) {
    gl_enable_only_arrays({GL_VERTEX_ARRAY, GL_NORMAL_ARRAY});
    glVertexPointer(3, GL_FLOAT, 0, sphere_.vertices.data());
    glNormalPointer(GL_FLOAT, 0, sphere_.vertices.data());
    tovel_gl_lock_arrays(0, static_cast<int>(sphere_.vertices.size()), params_);

    glEnable(GL_CULL_FACE);
    glEnable(GL_LIGHTING);
    glShadeModel(GL_SMOOTH);
    const bool can_rescale = tovel_glinfo_at_least_version(params->glinfo, 1, 2, 0);
    glEnable(can_rescale ? GL_RESCALE_NORMAL : GL_NORMALIZE);
}

SphereScope::~SphereScope() { tovel_gl_unlock_arrays(params_); }

void SphereScope::draw(const Vector3d& centre, double radius) const {
    if (radius == 0) return;
    const MatrixScope modelview;
    gl_translate(centre);
    glScaled(radius, radius, radius);
    glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(3 * sphere_.triangles.size()),
                   GL_UNSIGNED_SHORT, sphere_.triangles.data());
}

}  // namespace tovel
