/*
 * Checks how a style finds its values and what they do to rendered pixels. A lookup tries the
 * style itself, then the style of the context if one is given, then the root, and finally the
 * initial value. The first half works on that chain through typed accessors, GObject properties,
 * fonts and named items, counting signals along the way. The second half draws a square with a
 * style and compares pixels with computed colours. The root outlives a single test, so the fixture
 * clears it at the end of each.
 */
#include <array>
#include <cmath>
#include <map>
#include <random>

#include "lib/gl/tovelfontcache.h"
#include "lib/gl/tovelopengl.h"
#include "lib/scene/tovelstyledraw.h"
#include "tests/viewer/support.h"

namespace tovel::test {
namespace {

class StyleTest : public SceneTest {
protected:
    // Values left in the root would otherwise show up in later tests through the lookup chain.
    ~StyleTest() override { tovel_style_clear(root); }

    Ref<TovelStyle> style = adopt(tovel_style_new());
    TovelStyle* shared = tovel_context_get_style(context);
    TovelStyle* root = tovel_style_root();
};

std::vector<std::string> names_set(TovelStyle* style) {
    // Only the array is owned and freed here; the names are copied into strings before that
    // happens.
    const Owned<const char*> names(tovel_style_properties_that_are_set(style));
    return {names.get(), names.get() + g_strv_length(const_cast<char**>(names.get()))};
}

// The lookup chain

/// One of several values of any property's type.
template <typename T>
T sample(int seed) {
    // Colours and stipples cannot be made from one number, so the seed varies a single field: seed
    // 3 gives a red of 0.75.
    if constexpr (std::is_same_v<T, TovelRgba>) {
        return {0.25F * seed, 0.125, 0, 1};
    } else if constexpr (std::is_same_v<T, TovelLineStipple>) {
        return {gint16(seed), 0xF0F0};
    } else {
        return T(seed);
    }
}

// Lies outside the seeds in use, 0 to 3, and stands for the property's initial value.
constexpr int UNSET = -1;

// Reduces the accessors of one property to plain function pointers that take a seed, so properties
// of different types fit in one table.
struct Accessors {
    const char* name;
    void (*set)(TovelStyle*, int seed);
    void (*del)(TovelStyle*);
    bool (*resolves_to)(TovelStyle*, TovelContext*, int seed);
};

// Applied to each entry of the property list. The trailing parameters absorb details that are not
// needed here, and the final comma separates the table's rows.
#define ACCESSORS(Type, name, initial, ...)                                                  \
    {#name,                                                                                  \
     [](TovelStyle* style, int seed) { tovel_style_set_##name(style, sample<Type>(seed)); }, \
     tovel_style_del_##name,                                                                 \
     [](TovelStyle* style, TovelContext* context, int seed) {                                \
         return tovel_style_get_##name(style, context) ==                                    \
                (seed == UNSET ? Type(initial) : sample<Type>(seed));                        \
     }},
const std::vector<Accessors> PROPERTIES = {TOVEL_STYLE_PROPERTIES(ACCESSORS)};

// Performs random operations on the three real styles and on three maps from property to seed, and
// compares the two after each step. The fixed seed makes a failure repeatable.
TEST_F(StyleTest, ResolvesLikeThreeDictionaries) {
    const std::array<TovelStyle*, 3> chain = {style, shared, root};
    std::array<std::map<size_t, int>, 3> model;
    // The first link that has the property wins, as in the real lookup.
    const auto expected = [&](size_t property, std::initializer_list<int> links) {
        for (const int link : links) {
            if (model[link].contains(property)) return model[link][property];
        }
        return UNSET;
    };

    std::mt19937 random(3);
    for (int step = 0; step < 1500; ++step) {
        const size_t link = random() % 3;
        const size_t property = random() % PROPERTIES.size();
        const unsigned action = random() % 100;
        if (action < 60) {
            // The assignment records the seed in the model and passes the same seed on to the
            // setter.
            PROPERTIES[property].set(chain[link], model[link][property] = int(random() % 4));
        } else if (action < 96) {
            PROPERTIES[property].del(chain[link]);
            model[link].erase(property);
        } else if (action < 98) {
            // The source may be the target itself, which must then stay unchanged. Only properties
            // set in the source are carried over; the others keep their values.
            const size_t source = random() % 3;
            tovel_style_update(chain[link], adopt(tovel_style_copy(chain[source])));
            for (const auto& [key, seed] : model[source]) model[link][key] = seed;
        } else {
            tovel_style_clear(chain[link]);
            model[link].clear();
        }

        // Each property is checked, not just the one touched, to catch side effects. Without a
        // context the lookup skips link 1, the context's style.
        for (size_t i = 0; i < PROPERTIES.size(); ++i) {
            ASSERT_TRUE(PROPERTIES[i].resolves_to(style, context, expected(i, {0, 1, 2})) &&
                        PROPERTIES[i].resolves_to(style, nullptr, expected(i, {0, 2})))
                << PROPERTIES[i].name << " at step " << step;
        }
        std::vector<std::string> names;
        // The map is ordered by index, so the names must be listed in the order of the property
        // table.
        for (const auto& entry : model[link]) names.emplace_back(PROPERTIES[entry.first].name);
        ASSERT_EQ(names_set(chain[link]), names);
    }
}

TEST_F(StyleTest, SignalsSettingButNotUnsetting) {
    SignalCounter changed(style, "changed");
    SignalCounter value(style, "notify::point-size");
    SignalCounter companion(style, "notify::point-size-set");
    // Reads all three counters and starts them again, in the order changed, value, companion.
    const auto take = [&] { return std::array{changed.take(), value.take(), companion.take()}; };

    tovel_style_set_point_size(style, 5);
    g_object_set(style, "point_size", 5.0, nullptr);
    // Setting an equal value still signals a change, but the companion flag only flips the first
    // time.
    EXPECT_EQ(take(), (std::array{2, 2, 1}));
    tovel_style_del_point_size(style);
    tovel_style_del_point_size(style);
    // Unsetting reports just the flag, and the second call, with nothing left to unset, reports
    // nothing.
    EXPECT_EQ(take(), (std::array{0, 0, 1}));

    // The value is still stored, in copies too.
    const auto copy = adopt(tovel_style_copy(style));
    g_object_set(copy, "point_size_set", TRUE, nullptr);
    tovel_style_update(style, copy);
    // Raising the flag on the copy brought back the 5 that was stored before the property was
    // unset.
    EXPECT_EQ(tovel_style_get_point_size(style, nullptr), 5);
    EXPECT_EQ(take(), (std::array{2, 1, 1}));

    tovel_style_clear(style);
    EXPECT_EQ(take(), (std::array{1, 0, 1}));
    g_object_set(style, "point_size_set", TRUE, nullptr);
    // Clearing, unlike unsetting, also resets the stored value, so raising the flag now reveals
    // the initial 2.
    EXPECT_EQ(tovel_style_get_point_size(style, nullptr), 2);
    EXPECT_EQ(take(), (std::array{1, 0, 1}));
}

// Reading through GObject returns what the style itself stores, so a width of 3 in the root does
// not show. The typed getters are the ones that follow the chain.
TEST_F(StyleTest, PropertiesBypassTheChain) {
    guint count = 0;
    const Owned<GParamSpec*> specs(
        g_object_class_list_properties(G_OBJECT_GET_CLASS(shared), &count));
    EXPECT_EQ(count, 98U);
    GParamSpec* spec = g_object_class_find_property(G_OBJECT_GET_CLASS(root), "quality_print_set");
    EXPECT_STREQ(g_param_spec_get_nick(spec), "Quality print set");
    EXPECT_STREQ(g_param_spec_get_blurb(spec), "Whether the quality_print property is set");

    tovel_style_set_edge_width(root, 3);
    double width = 0;
    TovelColourmap* colourmap = nullptr;
    g_object_get(style, "edge_width", &width, "colourmap", &colourmap, nullptr);
    EXPECT_EQ(width, 1);
    EXPECT_EQ(colourmap, nullptr);

    // One message comes from the null colour, which must leave the property unset, and one from
    // passing an object that is not a style, where the getter falls back to the initial value.
    const ExpectLog log("assertion `", 2);
    g_object_set(style, "face_colour", nullptr, nullptr);
    EXPECT_TRUE(names_set(style).empty());
    EXPECT_EQ(tovel_style_get_light_shininess(reinterpret_cast<TovelStyle*>(camera), nullptr), 100);
}

TEST_F(StyleTest, SharesColourmapsAlongTheChain) {
    EXPECT_EQ(tovel_colourmap_get_data(tovel_style_get_colourmap(style, context)),
              tovel_colourmap_get_data(adopt(tovel_colourmap_new_from_builtin("jet"))));

    const auto hot = adopt(tovel_colourmap_new_from_builtin("hot"));
    SignalCounter changed(shared, "changed");
    tovel_style_set_colourmap(shared, hot);
    tovel_style_set_colourmap(shared, hot);
    // Setting the same colourmap again is no change.
    EXPECT_EQ(changed.take(), 1);
    EXPECT_EQ(tovel_style_get_colourmap(style, context), hot);
    EXPECT_EQ(names_set(adopt(tovel_style_copy(shared))), std::vector<std::string>{"colourmap"});
    tovel_style_del_colourmap(shared);
    // Only the test's own reference is left, so the style and its discarded copy gave theirs back,
    // and the getter added none.
    EXPECT_EQ(G_OBJECT(hot.get())->ref_count, 1U);
}

TEST_F(StyleTest, MergesFontsButNotTheContextStyles) {
    const auto set_font = [](TovelStyle* target, const char* text) {
        tovel_style_set_font(target, OwnedFont(pango_font_description_from_string(text)).get());
    };
    // The getter returns a new description that the caller has to free, and so does the conversion
    // to text.
    const auto font_of = [&](TovelContext* in) -> std::string {
        const OwnedFont font(tovel_style_get_font(style, in));
        return Owned<char>(pango_font_description_to_string(font.get())).get();
    };
    EXPECT_EQ(font_of(nullptr), "Sans 10");
    const std::string in_context = font_of(context);
    set_font(shared, "Monospace Bold");
    // A font set in the context's style has no effect on the lookup, unlike other properties.
    EXPECT_EQ(font_of(context), in_context);

    set_font(root, "Serif 12");
    SignalCounter changed(style, "changed");
    set_font(style, "20");
    set_font(style, "20");
    EXPECT_EQ(changed.take(), 1);
    // Fonts merge field by field: the size comes from the style and the family from the root.
    EXPECT_EQ(font_of(nullptr), "Serif 20");
    tovel_style_update(style, shared);
    tovel_style_update(style, style);
    // The update brings the family and the weight but no size, so 20 remains. Updating a style
    // from itself changes nothing.
    EXPECT_EQ(font_of(nullptr), "Monospace Bold 20");
}

TEST_F(StyleTest, ItemsFollowTheChainAndKeepTheirType) {
    tovel_style_item_install_int("Test.count", "Count", "A count", 7);
    tovel_style_item_install_colourl("Test.colour", "Colour", "A colour", 1.5, 0.5, -1, 1);
    EXPECT_EQ(tovel_style_item_installed_type("Test.count"), G_TYPE_INT);
    EXPECT_EQ(tovel_style_item_installed_type("Test.colour"), tovel_rgba_get_type());
    EXPECT_EQ(tovel_style_item_installed_type("Test.none"), 0U);
    // Components are clamped to the range from 0 to 1, so 1.5 becomes 1 and -1 becomes 0.
    EXPECT_EQ(tovel_style_item_get_colour(style, "Test.colour", context),
              (TovelRgba{1, 0.5, 0, 1}));
    {
        // Each misuse is logged and has a harmless result: the second installation is ignored, the
        // setter returns false, and the getters return 0 or opaque black.
        const ExpectLog twice("style item 'Test.count' already exists");
        const ExpectLog mistyped("style item 'Test.count' has a different type", 2);
        const ExpectLog unknown("style item 'Test.none' does not exist");
        tovel_style_item_install_double("Test.count", "Count", "A count", 8);
        EXPECT_FALSE(tovel_style_item_set_boolean(style, "Test.count", TRUE));
        EXPECT_EQ(tovel_style_item_get_double(style, "Test.count", nullptr), 0);
        EXPECT_EQ(tovel_style_item_get_colour(style, "Test.none", nullptr), OPAQUE_BLACK);
    }

    SignalCounter changed(style, "changed");
    int value = 7;
    // Goes from the far end of the chain to the near one. Each pass first reads the value set in
    // the pass before, then overrides it one link closer: 7, 8 and 9 are read, and 10 is left in
    // the style.
    for (TovelStyle* link : {root, shared, style.get()}) {
        EXPECT_EQ(tovel_style_item_get_int(style, "Test.count", context), value);
        EXPECT_TRUE(tovel_style_item_set_int(link, "Test.count", ++value));
    }
    const auto copy = adopt(tovel_style_copy(style));
    EXPECT_TRUE(tovel_style_item_delete(style, "Test.count"));
    EXPECT_FALSE(tovel_style_item_is_set(style, "Test.count"));
    // The style was set once and deleted once, yet only one of the two signals a change.
    EXPECT_EQ(changed.take(), 1);
    tovel_style_update(shared, copy);
    // The style no longer has the item, so the 10 comes from the context's style, which received
    // it from the copy.
    EXPECT_EQ(tovel_style_item_get_int(style, "Test.count", context), 10);
}

// Drawing

class StyleDrawTest : public StyleTest {
protected:
    /// A square about (100, 75), with its corners at pixel centres, drawn as a mesh would be.
    StyleDrawTest() {
        TestShape* square = add_shape();
        tovel_shape_set_bboxl(square->shape(), 0, 0, -1, WIDTH, HEIGHT, 1);
        // Reads the style and the facing at each rendering, so tests can change both after
        // construction.
        square->priv->on_draw = [this](const TovelDrawParams* params) {
            tovel_style_draw_general(style, params);
            glNormal3d(0, 0, facing);
            for (const auto kind :
                 {tovel_style_draw_face, tovel_style_draw_vertex, tovel_style_draw_edge}) {
                if (kind(style, params)) {
                    // A negative facing swaps the left and right corners, which reverses the
                    // winding; together with the flipped normal this shows the viewer a back face.
                    glRectd(100.5 - 30 * facing, 45.5, 100.5 + 30 * facing, 105.5);
                }
            }
        };
        look_at_pixels(context);
    }

    void expect_middle(double red, double green, double blue) const {
        const Pixel pixel = pixel_at(render(context), 100, 75);
        EXPECT_NEAR(pixel.red, 255 * red, 2);
        EXPECT_NEAR(pixel.green, 255 * green, 2);
        EXPECT_NEAR(pixel.blue, 255 * blue, 2);
    }

    /// The cosine between the light and a face that looks at the viewer.
    const double incidence = 5 / std::sqrt(30);
    double facing = 1;
};

TEST_F(StyleDrawTest, LightsAFaceByTheLightingEquation) {
    tovel_style_set_face_colour(style, {0.8, 0.4, 0, 1});
    g_object_set(shared, "light_level_ambient", 0.3, "light_level_diffuse", 0.5,
                 "light_level_specular", 0.25, "light_shininess", 10, nullptr);
    // The viewer looks along the normal, so the halfway vector makes half the light's angle with
    // it, and this is the half-angle formula. Here it gives 0.978, and its tenth power 0.80 makes
    // a highlight of 0.20.
    const double halfway = std::sqrt((1 + incidence) / 2);
    const double highlight = 0.25 * std::pow(halfway, 10);
    const double level = 0.3 + 0.5 * incidence;
    // The highlight is white and is added after the face colour has been scaled, so red is 0.8 *
    // 0.756 + 0.20 = 0.81.
    expect_middle(0.8 * level + highlight, 0.4 * level + highlight, highlight);

    tovel_style_set_light_enabled(style, false);
    expect_middle(0.8, 0.4, 0);
}

TEST_F(StyleDrawTest, TreatsBackFacesByMode) {
    facing = -1;
    tovel_style_set_face_colour(style, {0, 0, 0.5, 1});
    tovel_style_set_backface_separate_colour(style, {0.5, 0, 0, 1});
    // Without a highlight the expected colours consist of ambient and diffuse light alone.
    tovel_style_set_light_level_specular(style, 0);
    // Ambient 0.2 plus full diffuse light, about 0.56 in total. The unlit mode keeps only the
    // ambient part, 0.5 * 0.2 = 0.1.
    const double lit = 0.5 * (0.2 + incidence);
    const std::pair<TovelBackfaceMode, TovelVector> cases[] = {
        {TOVEL_BACKFACE_CULL, {0, 0, 0}},       {TOVEL_BACKFACE_LIGHT, {0, 0, lit}},
        {TOVEL_BACKFACE_NOLIGHT, {0, 0, 0.1}},  {TOVEL_BACKFACE_HIGHLIGHT, {0, 1, 0}},
        {TOVEL_BACKFACE_SEPARATE, {lit, 0, 0}},
    };
    for (const auto& [mode, colour] : cases) {
        SCOPED_TRACE(mode);
        tovel_style_set_backface_mode(style, mode);
        expect_middle(colour.x, colour.y, colour.z);
    }
}

TEST_F(StyleDrawTest, TestsAlphaAgainstTheThreshold) {
    tovel_style_set_light_enabled(style, false);
    tovel_style_set_face_colour(style, {1, 1, 1, 0.25});
    // Indexed by the test function, from always to never. A fragment that passes shows pure white,
    // so its alpha of 0.25 is not used for blending.
    const bool passes[] = {true, false, false, true, true, false, true, false};
    for (int function = TOVEL_TEST_ALWAYS; function <= TOVEL_TEST_NEVER; ++function) {
        tovel_style_set_alphatest_func(style, TovelTestFunc(function));
        EXPECT_EQ(pixel_at(render(context), 100, 75), passes[function] ? WHITE : BLACK) << function;
    }
}

TEST_F(StyleDrawTest, DrawsEdgesAndVerticesOverTheirFaces) {
    tovel_style_set_edge_colour(style, OPAQUE_RED);
    tovel_style_set_vertex_colour(style, OPAQUE_GREEN);
    g_object_set(style, "edge_visible", TRUE, "edge_width", 0.0, "vertex_visible", TRUE,
                 "vertex_size", 9.0, nullptr);
    const auto count_red = [&] {
        const auto image = render(context);
        // Three pixels off the corner in both directions, so neither edge covers it, but a point
        // of size 9 does.
        EXPECT_EQ(pixel_at(image, 73, 47), GREEN);
        int count = 0;
        for (int u = 80; u < 120; ++u) count += pixel_at(image, u, 104) == RED;
        return count;
    };
    EXPECT_EQ(count_red(), 40);
    tovel_style_set_edge_stipple(style, {2, 0x5555});
    // With a factor of 2 the alternating pattern draws two pixels and skips two. The 40 columns
    // hold ten whole periods, so the count is 20 wherever the pattern starts.
    EXPECT_EQ(count_red(), 20);
}

TEST_F(StyleDrawTest, ChoosesQualityByDrawLevel) {
    TovelDrawParams params;
    tovel_context_init_draw_params(context, &params);
    // Set on the context's style, so the result also shows that the lookup goes through the
    // context in the draw parameters. Only the second level takes this value; the others have
    // their own.
    tovel_style_set_quality_normal(shared, TOVEL_QUALITY_HIGH);
    const TovelQuality expected[] = {TOVEL_QUALITY_WORST, TOVEL_QUALITY_HIGH, TOVEL_QUALITY_BEST,
                                     TOVEL_QUALITY_HIGH};
    for (int level = 0; level < 4; ++level) {
        params.draw_level = TovelDrawLevel(level);
        EXPECT_EQ(tovel_style_get_current_quality(style, &params), expected[level]);
    }
}

}  // namespace
}  // namespace tovel::test
