/*
 * Draws each sphere by moving and scaling one shared unit mesh. State and array pointers are set
 * up once, by SphereScope or by a batch that calls the same functions itself, and each draw then
 * costs a matrix and one indexed call.
 */
#include "lib/gl/spherescope.h"

#include "lib/gl/clientarrays.h"
#include "lib/gl/tovelopengl.h"

namespace tovel {

void point_arrays_at(const SphereMesh& sphere) {
    gl_enable_only_arrays({GL_VERTEX_ARRAY, GL_NORMAL_ARRAY});
    glVertexPointer(3, GL_FLOAT, 0, sphere.vertices.data());
    glNormalPointer(GL_FLOAT, 0, sphere.vertices.data());
}

void prepare_spheres(const TovelDrawParams& params) {
    glEnable(GL_CULL_FACE);
    glEnable(GL_LIGHTING);
    glShadeModel(GL_SMOOTH);
    // Scaling by the radius also changes the length of the normals, which lighting needs at one.
    glEnable(normal_rescaling_mode(params));
}

void draw_prepared_sphere(const SphereMesh& sphere, const Vector3d& centre, double radius) {
    if (radius == 0) return;
    const MatrixScope modelview;
    gl_translate(centre);
    glScaled(radius, radius, radius);
    // Each triangle is three packed indices, so 80 triangles give a count of 240.
    glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(3 * sphere.triangles.size()),
                   GL_UNSIGNED_SHORT, sphere.triangles.data());
}

SphereScope::SphereScope(int frequency, const TovelDrawParams* params)
    : sphere_(unit_sphere(frequency)), params_(params) {
    prepare_spheres(*params_);
    point_arrays_at(sphere_);
    tovel_gl_lock_arrays(0, static_cast<int>(sphere_.vertices.size()), params_);
}

// The unlock comes before arrays_ restores the caller's pointers, so none changes while locked.
SphereScope::~SphereScope() { tovel_gl_unlock_arrays(params_); }

void SphereScope::draw(const Vector3d& centre, double radius) const {
    draw_prepared_sphere(sphere_, centre, radius);
}

}  // namespace tovel
