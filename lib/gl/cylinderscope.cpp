/*
 * Draws every cylinder from one unit tube, which a matrix stretches, turns and moves into place.
 * The constructor fills the arrays and points GL at them, the setters rewrite the end values in
 * place, and draw() only multiplies in a frame. GL reads the arrays from inside the object, so
 * they must stay there until the destructor.
 */
#include "lib/gl/cylinderscope.h"

#include <cmath>
#include <numbers>

#include "lib/gl/clientarrays.h"
#include "lib/gl/tovelopengl.h"

namespace tovel {
namespace {

template <typename Strip, typename Item>
void fill_ends(Strip& strip, const Item& from, const Item& to) {
    for (size_t i = 0; i < strip.size(); ++i) strip[i] = i % 2 == 0 ? from : to;
}

}  // namespace

CylinderScope::CylinderScope(int sides, double radius, Gradient gradient,
                             const TovelDrawParams* params)
    : n_vertices_(2 * (sides + 1)), radius_(radius), params_(params) {
    // The unit tube runs from z = 0 to z = 1.
    for (int i = 0; i < n_vertices_; ++i) {
        // The modulo closes the strip with an exact copy of its first pair: with 6 sides, items 12
        // and 13 are side 0 again.
        const int side = i / 2 % sides;
        const double angle = 2 * std::numbers::pi * side / sides;
        // Sine before cosine runs clockwise about z, which makes the quads anticlockwise from
        // outside, as back-face culling needs by default.
        normals_[i] = vector_cast<float>(Vector3d{std::sin(angle), std::cos(angle), 0});
        vertices_[i] = {normals_[i].x, normals_[i].y, static_cast<float>(i % 2)};
    }
    gl_enable_only_arrays({GL_VERTEX_ARRAY, GL_NORMAL_ARRAY});
    gl_set_array_enabled(GL_TEXTURE_COORD_ARRAY, gradient == Gradient::TEXCOORDS);
    gl_set_array_enabled(GL_COLOR_ARRAY, gradient == Gradient::COLOURS);
    glVertexPointer(3, GL_FLOAT, 0, vertices_.data());
    glNormalPointer(GL_FLOAT, 0, normals_.data());
    glTexCoordPointer(1, GL_FLOAT, 0, texcoords_.data());
    glColorPointer(4, GL_UNSIGNED_BYTE, 0, colours_.data());
    // Locked arrays must not change, and the setters write to theirs between draws, so only a tube
    // without a gradient is locked.
    is_locked_ = gradient == Gradient::NONE && tovel_gl_lock_arrays(0, n_vertices_, params);

    glEnable(GL_CULL_FACE);
    glEnable(GL_LIGHTING);
    glShadeModel(GL_SMOOTH);
    glEnable(GL_NORMALIZE);  // rescaling would do only for a uniform scale
}

CylinderScope::~CylinderScope() {
    if (is_locked_) tovel_gl_unlock_arrays(params_);
}

void CylinderScope::set_texcoords(float from, float to) { fill_ends(texcoords_, from, to); }

void CylinderScope::set_colours(const PackedColour& from, const PackedColour& to) {
    fill_ends(colours_, from, to);
}

void CylinderScope::draw(const Vector3f& from, const Vector3f& to) const {
    const Vector3d z = vector_cast<double>(to) - vector_cast<double>(from);
    if (z == Vector3d{} || radius_ == 0) return;
    // The tube's x axis stays level, which fixes how its facets are turned.
    const bool is_upright = z.x == 0 && z.y == 0;
    const Vector3d x =
        (is_upright ? Vector3d{0, -1, 0} : normalised(Vector3d{z.y, -z.x, 0})) * radius_;
    // This order keeps the frame right-handed, so the winding survives: for z = (0, 0, 2) and
    // radius 0.5, x is (0, -0.5, 0) and y is (0.5, 0, 0).
    const Vector3d y = cross(normalised(z), x);
    // The columns are x, y, z and the start point. z keeps its full length, so the tube's far end
    // lands on the end point.
    const Matrix4 frame{
        {x.x, x.y, x.z, 0, y.x, y.y, y.z, 0, z.x, z.y, z.z, 0, from.x, from.y, from.z, 1}};

    const MatrixScope modelview;
    glMultMatrixd(frame.m);
    glDrawArrays(GL_QUAD_STRIP, 0, n_vertices_);
}

}  // namespace tovel
