// Colourmaps, 2-D textures, text, and the GL information and utilities that they stand on.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "lib/gl/colourmapscope.h"
#include "lib/gl/tovelcolourmap.h"
#include "lib/gl/tovelfontcache.h"
#include "lib/gl/tovelglinfo.h"
#include "lib/gl/tovelopengl.h"
#include "lib/scene/tovelfont.h"
#include "lib/scene/tovelstyledraw.h"
#include "tests/viewer/support.h"

namespace tovel::test {
namespace {

/// A frame of `context` that holds only what `draw` draws, unlit, in window coordinates.
Ref<GdkPixbuf> paint(TovelContext* context, const TestShape::DrawHook& draw) {
    // The hook holds draw by reference, so it must not run after paint returns. Removing the
    // shapes below sees to that and leaves the context empty for the next call.
    add_test_shape(context)->priv->on_draw = [&draw](const TovelDrawParams* params) {
        const ScreenRelativeScope pixels(params);
        glDisable(GL_LIGHTING);
        // With y pointing down the window, corners listed as in draw_swatch run clockwise on the
        // screen and could be culled as back faces.
        glDisable(GL_CULL_FACE);
        draw(params);
    };
    Ref<GdkPixbuf> image = render(context);
    tovel_context_remove_all_shapes(context);
    return image;
}

/// Spreads the unit square of texture coordinates over 60 by 20 pixels at the top left.
void draw_swatch() {
    const PrimitiveScope quad(GL_QUADS);
    for (const auto& [s, t] : {std::pair{0, 0}, {1, 0}, {1, 1}, {0, 1}}) {
        glTexCoord2i(s, t);
        // Pixel column u samples s at (u + 0.5) / 60, so with two texels the border falls between
        // columns 29 (0.492) and 30 (0.508).
        glVertex3d(60 * s, 20 * t, 0.5);
    }
}

// Colourmaps

using ColourmapTest = SceneTest;

Pixel entry(TovelColourmap* colourmap, int index) {
    const guchar* rgb = tovel_colourmap_get_data(colourmap) + 3 * index;
    return {rgb[0], rgb[1], rgb[2]};
}

// A linear ramp from 0 to 255 over 1023 steps is 0.4985 at entry 2 and 0.748 at entry 3, so the
// two gray cases tell rounding to nearest from rounding down or up. The names in mixed case check
// that the lookup ignores case.
TEST_F(ColourmapTest, BuiltinsPassThroughTheirLandmarks) {
    const struct {
        const char* name;
        int index;
        Pixel colour;
    } cases[] = {
        {"gray", 2, {0, 0, 0}},
        {"gray", 3, {1, 1, 1}},
        {"cool", 0, {0, 255, 255}},
        {"cool", 1023, {255, 0, 255}},
        {"hot", 0, {1, 0, 0}},
        {"hot", 575, {255, 128, 0}},
        {"hot", 1023, WHITE},
        {"JET", 0, {0, 0, 128}},
        {"jet", 128, {0, 1, 255}},
        {"jet", 385, {2, 255, 254}},
        {"jet", 511, {128, 255, 128}},
        {"jet", 512, {128, 255, 128}},
        {"jet", 897, {254, 0, 0}},
        {"jet", 1023, {128, 0, 0}},
        {"Jet_Bright", 0, BLUE},
        {"jet_bright", 256, {0, 255, 254}},
        {"jet_bright", 341, {0, 255, 169}},
        {"jet_bright", 682, {170, 255, 0}},
        {"jet_bright", 1023, RED},
    };
    for (const auto& [name, index, colour] : cases) {
        const auto colourmap = adopt(tovel_colourmap_new_from_builtin(name));
        ASSERT_EQ(tovel_colourmap_get_length(colourmap), 1024);
        EXPECT_EQ(entry(colourmap, index), colour) << name << ' ' << index;
    }
}

TEST_F(ColourmapTest, RefusesBadInputAndStaysUnset) {
    const guchar data[3] = {};
    const auto colourmap = adopt(tovel_colourmap_new());
    const ExpectLog lengths("tovel_colourmap_is_valid_length", 4);
    // Each length is refused once: 1000 is not a power of two, and 2^31 is one but still too long.
    // data holds a single entry, so the refusal must come before any read beyond it.
    for (const guint length : {0U, 1U, 1000U, 1U << 31}) {
        tovel_colourmap_set_from_data(colourmap, data, length, FALSE, TRUE);
    }
    const ExpectLog unknown("unknown builtin colourmap 'grey'");
    tovel_colourmap_set_from_builtin(colourmap, "grey");

    const ExpectLog no_data("assertion `data != NULL' failed", 3);
    EXPECT_EQ(tovel_colourmap_copy(colourmap), nullptr);
    EXPECT_EQ(tovel_colourmap_get_data_as_pixbuf(colourmap, FALSE), nullptr);
    tovel_colourmap_add_alpha(colourmap, 1);
    const ExpectLog unset("attempt to draw colourmap that isn't set to anything");
    paint(context,
          [&](const TovelDrawParams* params) { tovel_colourmap_begin(colourmap, params); });
}

TEST_F(ColourmapTest, ConvertsWithoutWritingToStaticData) {
    static constexpr guchar RGBA[] = {1, 2, 3, 4, 5, 6, 7, 8};  // in read-only memory
    const auto colourmap = adopt(tovel_colourmap_new());
    tovel_colourmap_set_from_static_data(colourmap, RGBA, 2, TRUE, FALSE);
    // The new alpha of 9 must go into a copy, because a write to RGBA itself would crash. In the
    // expected bytes, \11 is octal for 9.
    tovel_colourmap_add_alpha(colourmap, 9);
    EXPECT_EQ(std::memcmp(tovel_colourmap_get_data(colourmap), "\1\2\3\11\5\6\7\11", 8), 0);

    tovel_colourmap_remove_alpha(colourmap);
    const auto column = adopt(tovel_colourmap_get_data_as_pixbuf(colourmap, TRUE));
    EXPECT_EQ(pixel_at(column, 0, 1), (Pixel{5, 6, 7}));
    const auto row = adopt(tovel_colourmap_get_data_as_pixbuf(colourmap, FALSE));
    EXPECT_EQ(entry(adopt(tovel_colourmap_new_from_pixbuf(row, TRUE)), 1), (Pixel{5, 6, 7}));
}

TEST_F(ColourmapTest, ShowsEveryChangeInEveryDrawable) {
    const guchar entries[] = {255, 0, 0, 0, 255, 0, 0, 0, 255};
    const auto colourmap = adopt(tovel_colourmap_new_from_data(entries, 2, FALSE, FALSE));
    const auto draw = [&](const TovelDrawParams* params) {
        tovel_colourmap_begin(colourmap, params);
        draw_swatch();
        tovel_colourmap_end(colourmap);
    };
    const auto other = new_pbuffer(64, 32);
    EXPECT_EQ(pixel_at(paint(context, draw), 29, 5), RED);
    EXPECT_EQ(pixel_at(paint(other->context, draw), 30, 5), GREEN);
    tovel_colourmap_set_from_data(colourmap, entries + 3, 2, FALSE, FALSE);
    EXPECT_EQ(pixel_at(paint(other->context, draw), 30, 5), BLUE);
    tovel_colourmap_set_is_smooth(colourmap, TRUE);
    // Column 30 lies at 0.508 * 2 - 0.5 = 0.517 of the way between the two entry centres, and
    // 0.517 * 255 is about 132. This drawable last showed the old entries, so it must pick up both
    // changes.
    EXPECT_NEAR(pixel_at(paint(context, draw), 30, 5).blue, 132, 2);

    tovel_colourmap_set_is_smooth(colourmap, FALSE);
    const auto draw_alt = [&](const TovelDrawParams* params) {
        tovel_colourmap_begin_alt(colourmap, params, OPAQUE_RED);
        draw_swatch();
    };
    paint(new_pbuffer(64, 32)->context, draw_alt);  // its GL context is gone by the next line
    const auto two_rows = paint(context, draw_alt);
    // The texture has the map in its first row and the alternative colour in its second: over 20
    // pixels, v = 5 gives t = 0.275 and v = 15 gives 0.775.
    EXPECT_EQ(pixel_at(two_rows, 45, 5), BLUE);
    EXPECT_EQ(pixel_at(two_rows, 45, 15), RED);
}

TEST_F(ColourmapTest, IsDrawnFromEndToEndEvenIfLongerThanAnyTexture) {
    const size_t length = 4 * tovel_context_get_glinfo(context)->max_texture_size;
    std::vector<guchar> entries(3 * length);
    // The comparison adds 0 or 1 to the offset, so the first half sets red and the second green.
    // With 8 entries, entry 3 sets byte 9 and entry 4 sets byte 13.
    for (size_t i = 0; i < length; ++i) entries[3 * i + (i >= length / 2)] = 255;
    const auto colourmap =
        adopt(tovel_colourmap_new_from_data(entries.data(), length, FALSE, TRUE));
    for (const auto alternative : {std::optional<TovelRgba>(), std::optional(OPAQUE_BLACK)}) {
        const auto image = paint(context, [&](const TovelDrawParams* params) {
            const ColourmapScope bound(colourmap, params, alternative);
            for (const int s : {0, 1}) {
                // One coordinate for the whole rectangle samples the exact ends of the map. It is
                // smooth, so if the texture wrapped round, red and green would blend there.
                glTexCoord1i(s);
                glRecti(10 * s, 0, 10 * s + 10, 10);
            }
        });
        EXPECT_EQ(pixel_at(image, 5, 5), RED);
        EXPECT_EQ(pixel_at(image, 15, 5), GREEN);
    }
}

// 2-D textures

class TextureTest : public SceneTest {
protected:
    static Ref<GdkPixbuf> swatch(TovelContext* context, TovelTexture2d* texture) {
        return paint(context, [texture](const TovelDrawParams* params) {
            ASSERT_TRUE(tovel_texture2d_begin(texture, params));
            draw_swatch();
            tovel_texture2d_end(texture);
        });
    }

    /// An image whose red rises by 50 with each column, and whose green does with each row.
    static Ref<GdkPixbuf> gradient(int width, int height) {
        auto pixbuf = adopt(gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, width, height));
        for (int i = 0; i < width * height; ++i) {
            // The sub-pixbuf shares the image's memory, so filling it sets one texel. With width
            // 6, i = 8 is column 2, row 1 and gets 0x64320000: red 100, green 50. More than six
            // columns or rows would pass 255 and overflow the channel.
            const auto texel = adopt(gdk_pixbuf_new_subpixbuf(pixbuf, i % width, i / width, 1, 1));
            gdk_pixbuf_fill(texel, guint32(50 * (i % width)) << 24 | 50 * (i / width) << 16);
        }
        return pixbuf;
    }

    /// The gradient must span the swatch exactly: edge to edge, or centre to centre if smooth.
    void expect_spanning_gradient(int width, int height, bool is_smooth) const {
        const auto texture =
            adopt(tovel_texture2d_new_from_pixbuf(gradient(width, height), is_smooth));
        const auto image = swatch(context, texture);
        // At width 5, column 25 has fraction 0.425: unsmoothed that is texel floor(2.125) = 2 and
        // level 100, smoothed it is 0.425 * 4 = 1.7 and level 85.
        const auto level = [is_smooth](double fraction, int size) {
            return 50 * (is_smooth ? fraction * (size - 1) : std::floor(fraction * size));
        };
        for (const auto& [u, v] : {std::pair{0, 0}, {25, 12}, {59, 19}}) {
            EXPECT_NEAR(pixel_at(image, u, v).red, level((u + 0.5) / 60, width), 2);
            EXPECT_NEAR(pixel_at(image, u, v).green, level((v + 0.5) / 20, height), 2);
        }
    }
};

TEST_F(TextureTest, SpansTheUnitSquareWhateverTheGlOffers) {
    GTree* extensions = tovel_context_get_glinfo(context)->extensions;
    const std::vector<const char*> withdrawn[] = {
        {},
        {"GL_ARB_texture_non_power_of_two"},
        {"GL_ARB_texture_rectangle", "GL_EXT_texture_rectangle", "GL_NV_texture_rectangle"},
    };
    // Withdrawals add up: the first round uses all that the GL offers, the second lacks
    // non-power-of-two textures, and the third lacks rectangle textures as well. Of the widths
    // only 1 and 4 are powers of two, and the height 3 is not.
    for (const auto& names : withdrawn) {
        for (const char* name : names) g_tree_remove(extensions, name);
        for (const int width : {1, 3, 4, 5, 6}) {
            SCOPED_TRACE(testing::Message() << names.size() << " withdrawn, width " << width);
            expect_spanning_gradient(width, 3, false);
            expect_spanning_gradient(width, 3, true);
        }
    }
}

TEST_F(TextureTest, ServesOtherDrawablesAndUploadsAgainOnlyWhenRefreshed) {
    const auto pixbuf = gradient(6, 2);
    const auto texture = adopt(tovel_texture2d_new_from_pixbuf(pixbuf, FALSE));
    const auto other = new_pbuffer(64, 32);
    swatch(context, texture);
    // Changes the pixels after the first upload. The other drawable must still show the old bottom
    // right texel, column 5 and row 1, which is (250, 50, 0), until the refresh.
    gdk_pixbuf_fill(pixbuf, 0x0000FFFF);
    EXPECT_EQ(pixel_at(swatch(other->context, texture), 59, 19), (Pixel{250, 50, 0}));
    tovel_texture2d_refresh(texture);
    EXPECT_EQ(pixel_at(swatch(other->context, texture), 59, 19), BLUE);
}

TEST_F(TextureTest, IsRefusedOnceIfTooLargeForTheGl) {
    const int width = tovel_context_get_glinfo(context)->max_texture_size + 1;
    const auto texture = adopt(tovel_texture2d_new(TOVEL_TEXTURE_ALPHA, FALSE, width, 1, 1));
    // Awaits one message for two frames, so the second refusal must be silent; ending after a
    // refused begin must not warn either.
    const ExpectLog too_large("is too large for opengl");
    for (int frame = 0; frame < 2; ++frame) {
        paint(context, [&](const TovelDrawParams* params) {
            EXPECT_FALSE(tovel_texture2d_begin(texture, params));
            tovel_texture2d_end(texture);
        });
    }
}

TEST_F(TextureTest, ChecksItsLayoutAndReleasesItsPixels) {
    EXPECT_EQ(
        tovel_texture2d_get_rowstride(adopt(tovel_texture2d_new(TOVEL_TEXTURE_RGB, 0, 5, 3, 4))),
        16);
    EXPECT_FALSE(
        tovel_texture2d_begin(adopt(tovel_texture2d_new(TOVEL_TEXTURE_RGB, 0, 0, 3, 4)), nullptr));

    // One each for an alignment of 3, a negative height, and a row of 2^30 * 4 = 2^32 bytes, which
    // overflows 32 bits.
    const ExpectLog checks("assertion `", 3);
    EXPECT_EQ(tovel_texture2d_new(TOVEL_TEXTURE_RGB, FALSE, 5, 3, 3), nullptr);
    EXPECT_EQ(tovel_texture2d_new(TOVEL_TEXTURE_RGB, FALSE, 5, -3, 4), nullptr);
    EXPECT_EQ(tovel_texture2d_new(TOVEL_TEXTURE_RGBA, FALSE, 1 << 30, 1, 4), nullptr);
    const ExpectLog stride("alignment of pixbuf is not compatible with opengl");
    const auto pixbuf = gradient(6, 2);
    // Two RGB texels need 6 bytes, or 8 when aligned, but the sub-pixbuf keeps the stride of its
    // six-texel parent, at least 18.
    EXPECT_EQ(
        tovel_texture2d_new_from_pixbuf(adopt(gdk_pixbuf_new_subpixbuf(pixbuf, 0, 0, 2, 2)), 0),
        nullptr);

    g_object_unref(tovel_texture2d_new_from_pixbuf(pixbuf, FALSE));
    EXPECT_EQ(G_OBJECT(pixbuf.get())->ref_count, 1U);
}

// Text

OwnedFont font_named(const char* name) {
    return OwnedFont(pango_font_description_from_string(name));
}

TEST(FontCache, KeepsTheNewestTextsWithinItsBudget) {
    const auto cache = adopt(new_object<TovelFontCache>());
    const auto fetch = [&](const std::string& text, const char* font = "Sans 20px") {
        return adopt(
            tovel_font_cache_texture_from_string(cache, font_named(font).get(), text.c_str()));
    };
    const auto first = fetch("0000");
    int width = 0;
    int height = 0;
    tovel_texture2d_get_size(first, &width, &height);

    // Digits are all equally wide. Using an entry does not save it.
    const int capacity = 65536 / (width * height);
    for (int i = 1; i < capacity; ++i) fetch(std::to_string(1000 + i));
    EXPECT_EQ(fetch("0000"), first);
    fetch("9999");
    // first still holds the evicted texture, so its address cannot be reused, and a different
    // pointer proves that a new one was made.
    EXPECT_NE(fetch("0000"), first);

    const auto huge = fetch("Huge", "Sans 300px");
    EXPECT_EQ(fetch("Huge", "Sans 300px"), huge);
    // The same characters as plain text and as markup must not share an entry. As markup they are
    // empty, and the texture is still one pixel wide.
    const auto plain = fetch("<b></b>");
    const auto markup = adopt(
        tovel_font_cache_texture_from_markup(cache, font_named("Sans 20px").get(), "<b></b>"));
    tovel_texture2d_get_size(markup, &width, nullptr);
    EXPECT_NE(plain, markup);
    EXPECT_EQ(width, 1);
}

class TextTest : public SceneTest {
protected:
    // style is declared below but initialised before this body runs, after the base class has set
    // context.
    TextTest() { tovel_style_set_font(style, font_named("Sans 24px").get()); }

    /// The smallest rectangle around the ink of "HH", drawn at (100, 70), relative to that point.
    GdkRectangle ink(double xalign, double yalign, int rotation, int scale = 1) const {
        const auto image = paint(context, [&](const TovelDrawParams* params) {
            TovelDrawParams scaled = *params;
            scaled.tile_scale = scale;
            tovel_style_draw_text(style, params);
            tovel_font_draw_string("HH", 100, 70, 0, xalign, yalign, rotation, style, &scaled);
        });
        GdkRectangle bounds = {};
        for (int i = 0; i < WIDTH * HEIGHT; ++i) {
            if (pixel_at(image, i % WIDTH, i / WIDTH).red < 128) continue;
            const GdkRectangle pixel = {i % WIDTH - 100, i / WIDTH - 70, 1, 1};
            // The first lit pixel replaces the empty bounds, as a union with a rectangle at (0, 0)
            // would stretch to that point. With no ink the width stays 0, which the check at 45
            // degrees uses.
            gdk_rectangle_union(bounds.width == 0 ? &pixel : &bounds, &pixel, &bounds);
        }
        return bounds;
    }

    static std::array<int, 4> sides(const GdkRectangle& r) {
        return {r.x, r.y, r.x + r.width, r.y + r.height};
    }

    TovelStyle* style = tovel_context_get_style(context);
};

TEST_F(TextTest, TurnsAboutTheStartOfItsBaseline) {
    const auto [left, top, right, bottom] = sides(ink(0, 1, 0));
    EXPECT_NEAR(left, 2, 2);
    EXPECT_NEAR(bottom, 0, 1);
    EXPECT_GT(right - left, 20);

    // A turn by 90 maps (x, y) to (y, -x), as y points down: sides (2, -17, 33, 0) become (-17,
    // -33, 0, -2). The alignments apply to the turned box, so each call picks the pair that keeps
    // the start of the baseline at the same point.
    EXPECT_EQ(sides(ink(1, 1, 90)), (std::array{top, -right, bottom, -left}));
    EXPECT_EQ(sides(ink(1, 0, 180)), (std::array{-right, -bottom, -left, -top}));
    EXPECT_EQ(sides(ink(0, 0, -90)), (std::array{-bottom, left, -top, right}));
    EXPECT_EQ(sides(ink(0, 1, -360, 2)), (std::array{2 * left, 2 * top, 2 * right, 2 * bottom}));

    const ExpectLog log("rotation must be a multiple of 90 degrees");
    EXPECT_EQ(ink(0, 1, 45).width, 0);
}

// GL information and utilities

class GlTest : public SceneTest {
protected:
    GlSession session{context};
    TovelGlinfo* glinfo = tovel_context_get_glinfo(context);
};

TEST_F(GlTest, InfoDescribesTheCurrentContext) {
    EXPECT_TRUE(g_str_has_prefix(glinfo->version_full, glinfo->version));
    EXPECT_TRUE(tovel_glinfo_at_least_version(glinfo, glinfo->version_major - 1, 99, 0));
    EXPECT_FALSE(tovel_glinfo_at_least_version(glinfo, glinfo->version_major, 99, 0));
    EXPECT_TRUE(tovel_glinfo_has_extension(glinfo, "GLX_ARB_get_proc_address"));
    // This is only the beginning of real extension names, so a plain substring search would find
    // it.
    EXPECT_FALSE(tovel_glinfo_has_extension(glinfo, "GL_ARB_texture"));

    testing::internal::CaptureStdout();
    tovel_glinfo_print(glinfo);
    const std::string report = testing::internal::GetCapturedStdout();
    EXPECT_NE(report.find("\nRed bits: 8\n"), std::string::npos);
    const size_t heading = report.find("\nStereo: no\nExtensions:\n  GLX_");
    ASSERT_NE(heading, std::string::npos);
    EXPECT_EQ(std::count(report.begin(), report.begin() + heading, '\n'), 33);
    const Owned<char*, g_strfreev> lines(g_strsplit(report.c_str() + heading, "\n", -1));
    for (char** line = lines.get(); *line != nullptr; ++line) EXPECT_LE(std::strlen(*line), 77U);
}

TEST_F(GlTest, ErrorsAreLoggedOnceUnderTheirLabel) {
    const ExpectLog labelled("gl error in step 2: 'invalid value' (1281)");
    glLineWidth(-1);
    // The first check reads and clears the error, so the second finds none and step 3 is not
    // logged.
    EXPECT_FALSE(tovel_gl_check_error("step %d", 2));
    EXPECT_TRUE(tovel_gl_check_error("step %d", 3));
    const ExpectLog bare("gl error: 'invalid value' (1281)");
    glLineWidth(-1);
    EXPECT_FALSE(tovel_gl_check_error(nullptr));
}

TEST_F(GlTest, FindNumbersReplaceAllButTheShapesId) {
    std::array<GLuint, 8> hit{};
    glSelectBuffer(hit.size(), hit.data());
    glRenderMode(GL_SELECT);
    glInitNames();
    glPushName(1000);
    tovel_draw_find_numbers(3, 1, 2, 3);
    tovel_draw_find_numbers(2, 4, 5);
    // Above the pushed 1000 the names go from 1, 2, 3 to 4, 5 and then 4, 6. The call with 33
    // numbers is refused and must leave them as they are.
    tovel_draw_find_replace_last_number(6);
    const ExpectLog log("n_numbers >= 0 && n_numbers <= TOVEL_FIND_MAX_NUMBERS");
    tovel_draw_find_numbers(33);
    glRectd(-1, -1, 1, 1);
    ASSERT_EQ(glRenderMode(GL_RENDER), 1);
    // A hit record is the name count, two depths and the names, so hit[1] and hit[2] are skipped
    // and 1000, 4, 6 start at hit[3].
    EXPECT_EQ((std::array{hit[0], hit[3], hit[4], hit[5]}), (std::array{3U, 1000U, 4U, 6U}));
}

TEST_F(GlTest, ArraysAreLockedOnlyWithTheExtension) {
    TovelDrawParams params;
    tovel_context_init_draw_params(context, &params);
    EXPECT_TRUE(tovel_gl_lock_arrays(0, 3, &params) && tovel_gl_unlock_arrays(&params));
    EXPECT_TRUE(tovel_gl_check_error("locking"));
    g_tree_remove(glinfo->extensions, "GL_EXT_compiled_vertex_array");
    // With || unlocking is tried only after locking has returned false, so both must refuse.
    EXPECT_FALSE(tovel_gl_lock_arrays(0, 3, &params) || tovel_gl_unlock_arrays(&params));
}

}  // namespace
}  // namespace tovel::test
