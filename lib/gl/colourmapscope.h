/// Colouring vertices through a colourmap.
#pragma once

#include <optional>

#include "lib/gl/scopes.h"
#include "lib/gl/tovelcolourmap.h"

namespace tovel {

/// Binds a colourmap for the length of a scope, with a texture matrix that puts s = 0 and s = 1 on
/// the centres of its first and last entries. Texturing is left enabled, for the caller's
/// attributes to restore. The modelview stack is selected throughout.
class ColourmapScope : GlScope {
public:
    /// With `alternative`, t = 0 selects the colourmap and t = 1 that colour.
    ColourmapScope(TovelColourmap* colourmap, const TovelDrawParams* params,
                   std::optional<TovelRgba> alternative = std::nullopt);
    ~ColourmapScope();

    /// From now on s is given in the 16-bit form of pack_texture_value().
    void use_packed_values() const;

private:
    TovelColourmap* colourmap_;
    MatrixScope texture_matrix_{GL_TEXTURE};
};

}  // namespace tovel
