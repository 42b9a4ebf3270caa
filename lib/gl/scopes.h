// Scope guards for OpenGL state: each pushes or begins in its constructor and pops or ends in its
// destructor. A GL context must be current for the guard's whole life.
#pragma once

#include <GL/gl.h>

#include "lib/geometry/matrix.h"

namespace tovel {

/// Base of the guards: a guard stays in the scope that declares it.
class GlScope {
public:
    GlScope(const GlScope&) = delete;
    GlScope& operator=(const GlScope&) = delete;

protected:
    GlScope() = default;
    ~GlScope() = default;
};

/// Mesa 22 pops only the groups that it has seen change, and sees a new current colour only when
/// something uses it. One still unused at a push or pop would outlast the pop; a query uses it.
inline void settle_current_values() {
    GLfloat colour[4];
    glGetFloatv(GL_CURRENT_COLOR, colour);
}

/// To be used in place of glPushAttrib() and glPopAttrib().
inline void gl_push_attrib(GLbitfield mask) {
    settle_current_values();
    glPushAttrib(mask);
}

inline void gl_pop_attrib() {
    settle_current_values();
    glPopAttrib();
}

/// Saves the server attribute groups of `mask`; a mask of 0 saves nothing.
///
/// Within the scope, change no group that `mask` leaves out. Mesa 22 forgets such a change when it
/// pops, so that an enclosing scope does not undo it either.
class AttribScope : GlScope {
public:
    explicit AttribScope(GLbitfield mask = GL_ALL_ATTRIB_BITS) : pushed_(mask != 0) {
        if (pushed_) gl_push_attrib(mask);
    }
    ~AttribScope() {
        if (pushed_) gl_pop_attrib();
    }

private:
    bool pushed_;
};

/// Saves the client attribute groups of `mask`; a mask of 0 saves nothing.
class ClientAttribScope : GlScope {
public:
    explicit ClientAttribScope(GLbitfield mask = GL_CLIENT_ALL_ATTRIB_BITS) : pushed_(mask != 0) {
        if (pushed_) glPushClientAttrib(mask);
    }
    ~ClientAttribScope() {
        if (pushed_) glPopClientAttrib();
    }

private:
    bool pushed_;
};

/// Selects a matrix stack (GL_MODELVIEW, GL_PROJECTION or GL_TEXTURE) and pushes it. At the end
/// of the scope that stack is popped, whichever is selected then, and the modelview is selected.
class MatrixScope : GlScope {
public:
    explicit MatrixScope(GLenum stack = GL_MODELVIEW) : stack_(stack) {
        glMatrixMode(stack_);
        glPushMatrix();
    }
    ~MatrixScope() {
        glMatrixMode(stack_);
        glPopMatrix();
        glMatrixMode(GL_MODELVIEW);
    }

private:
    GLenum stack_;
};

/// Brackets immediate-mode vertices with glBegin and glEnd.
class PrimitiveScope : GlScope {
public:
    explicit PrimitiveScope(GLenum primitive) { glBegin(primitive); }
    ~PrimitiveScope() { glEnd(); }
};

// Shorthands for GL calls that take the library's value types.

inline void gl_set_enabled(GLenum capability, bool enabled) {
    if (enabled) {
        glEnable(capability);
    } else {
        glDisable(capability);
    }
}

/// Blends what is drawn over the picture by its alpha.
inline void enable_alpha_blending() {
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
}

inline void gl_vertex(const Vector3d& point) { glVertex3d(point.x, point.y, point.z); }
inline void gl_vertex(const Vector3f& point) { glVertex3f(point.x, point.y, point.z); }
inline void gl_normal(const Vector3d& normal) { glNormal3d(normal.x, normal.y, normal.z); }
inline void gl_normal(const Vector3f& normal) { glNormal3f(normal.x, normal.y, normal.z); }
inline void gl_translate(const Vector3d& offset) { glTranslated(offset.x, offset.y, offset.z); }

}  // namespace tovel
