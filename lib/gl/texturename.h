/// What colourmaps and 2-D textures share in dealing with GL's texture objects.
#pragma once

#include <initializer_list>
#include <utility>

#include "lib/base/toveltypes.h"
#include "lib/gl/scopes.h"
#include "lib/gl/tovelglinfo.h"
#include "lib/gl/tovelglqueue.h"

namespace tovel {

/// Owns one GL texture name, or none. It may be dropped without a current GL context, as the
/// deletion waits for the next draw.
class TextureName {
public:
    TextureName() = default;
    TextureName(const TextureName&) = delete;
    TextureName& operator=(const TextureName&) = delete;
    ~TextureName() { drop(); }

    bool exists() const { return name_ != 0; }
    GLuint get() const { return name_; }

    /// Binds the texture, which is created if there is none.
    void bind(GLenum target) {
        if (name_ == 0) glGenTextures(1, &name_);
        glBindTexture(target, name_);
    }

    void drop() {
        if (name_ != 0) tovel_gl_queue_delete_texture(std::exchange(name_, 0));
    }

private:
    GLuint name_ = 0;
};

/// The most texels each way that the params' GL takes; no limit if there is nothing to ask.
inline int max_texture_size(const TovelDrawParams* params) {
    const int size = params && params->glinfo ? params->glinfo->max_texture_size : 0;
    return size > 0 ? size : G_MAXINT;
}

/// Makes uploads read whole rows, each padded to `alignment` bytes, for the length of a scope.
class UnpackScope {
public:
    explicit UnpackScope(int alignment) {
        glPixelStorei(GL_UNPACK_ALIGNMENT, alignment);
        for (const GLenum setting :
             {GL_UNPACK_ROW_LENGTH, GL_UNPACK_SKIP_ROWS, GL_UNPACK_SKIP_PIXELS}) {
            glPixelStorei(setting, 0);
        }
    }

private:
    ClientAttribScope saved_{GL_CLIENT_PIXEL_STORE_BIT};
};

/// Enables `target`, whose bound texture then modulates the current colour.
inline void enable_texture(GLenum target, GLint wrap, GLint minify_filter, GLint magnify_filter) {
    glEnable(target);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glTexParameteri(target, GL_TEXTURE_WRAP_S, wrap);
    glTexParameteri(target, GL_TEXTURE_WRAP_T, wrap);
    glTexParameteri(target, GL_TEXTURE_MIN_FILTER, minify_filter);
    glTexParameteri(target, GL_TEXTURE_MAG_FILTER, magnify_filter);
}

}  // namespace tovel
