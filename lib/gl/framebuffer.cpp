/*
 * Copies or reads colour pixels with the GL state changed only inside scope guards, whose
 * destructors put the caller's state back.
 */
#include "lib/gl/framebuffer.h"

#include <GL/gl.h>

#include <initializer_list>

#include "lib/gl/scopes.h"

namespace tovel {

void copy_back_to_front(int width, int height) {
    const AttribScope attributes;
    const MatrixScope modelview(GL_MODELVIEW);
    glLoadIdentity();
    const MatrixScope projection(GL_PROJECTION);
    glLoadIdentity();

    // Copied pixels pass through the fragment operations like any others.
    for (const GLenum capability :
         {GL_DEPTH_TEST, GL_ALPHA_TEST, GL_BLEND, GL_TEXTURE_1D, GL_TEXTURE_2D}) {
        glDisable(capability);
    }
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glDepthMask(GL_FALSE);
    glReadBuffer(GL_BACK);
    glDrawBuffer(GL_FRONT);
    glViewport(0, 0, width, height);
    // The matrices above are the identity, so this is the viewport's bottom left corner, where the
    // copy has to start.
    glRasterPos2i(-1, -1);
    glCopyPixels(0, 0, width, height, GL_COLOR);
}

void read_front_buffer(const GdkRectangle& area, GdkPixbuf* pixbuf) {
    const AttribScope read_buffer(GL_PIXEL_MODE_BIT);
    const ClientAttribScope pixel_store(GL_CLIENT_PIXEL_STORE_BIT);
    glReadBuffer(GL_FRONT);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    // Together with the alignment of 4 this matches the pixbuf's row stride: 5 RGB pixels take 15
    // bytes, padded to 16. A narrower area leaves the rest of each row untouched.
    glPixelStorei(GL_PACK_ROW_LENGTH, gdk_pixbuf_get_width(pixbuf));
    glReadPixels(area.x, area.y, area.width, area.height,
                 gdk_pixbuf_get_has_alpha(pixbuf) ? GL_RGBA : GL_RGB, GL_UNSIGNED_BYTE,
                 gdk_pixbuf_get_pixels(pixbuf));
}

}  // namespace tovel
