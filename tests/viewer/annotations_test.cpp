// What Python cannot reach of the annotation shapes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "lib/geometry/arrow.h"
#include "lib/shapes/graduation.h"
#include "lib/shapes/tovelaxes.h"
#include "lib/shapes/tovelimage.h"
#include "tests/viewer/support.h"

namespace tovel::test {
namespace {

// The results are 1, 2 or 5 times a power of ten, the largest that does not exceed the limit:
// 0.333 gives 0.2, and the last double before 1000 falls back to 500. An absent result would show
// up as 0.
TEST(Graduation, RoundNumbersReachTheirLimitButNeverPassIt) {
    for (const auto& [limit, expected] : {std::pair(1.0, 1.0),
                                          {0.333, 0.2},
                                          {5.0, 5.0},
                                          {std::nextafter(1000.0, 0), 500.0},
                                          {3e300, 2e300}}) {
        EXPECT_DOUBLE_EQ(round_number_within(limit).value_or(0), expected);
    }
    // No round number fits below zero or a negative limit, and none is the largest for infinity or
    // NaN, so the result is empty.
    for (const double limit : {0.0, -1.0, HUGE_VAL, std::nan("")}) {
        EXPECT_FALSE(round_number_within(limit));
    }
}

TEST(Graduation, TicksIncludeTheLowerEndOnly) {
    using Values = std::vector<double>;
    EXPECT_EQ(make_ticks(0, 10, 0).values, (Values{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
    // The ends may come in either order, and the ticks still ascend.
    EXPECT_EQ(make_ticks(10.5, -5.5, 2).values, (Values{-5, 0, 5, 10}));
    // The ticks start at -0.0003 in steps of 0.0001, so the fourth is zero. It must be exactly 0,
    // which adding up steps from the lower end would not ensure.
    EXPECT_EQ(make_ticks(-0.00035, 0.0002, 0.00006).values.at(3), 0);
    // With tenths = -30 the range runs from -3 to -2.1. Its ticks are -3, -2.9 and so on up to
    // -2.2, which makes 9.
    for (int tenths = -30; tenths < 30; ++tenths) {  // neither end is lost or won by rounding
        const Values values = make_ticks(tenths / 10.0, (tenths + 9) / 10.0, 0).values;
        ASSERT_EQ(values.size(), 9U) << tenths;
        EXPECT_DOUBLE_EQ(values.front(), tenths / 10.0);
    }
    for (const double least_step : {HUGE_VAL, std::nan("")}) {
        EXPECT_EQ(make_ticks(0, 1, least_step).values, Values{});
    }
    EXPECT_EQ(make_ticks(1, 1, 0).values, Values{});
}

// Labels carry an explicit sign, with U+2212 as the minus, and no trailing zeros. A value that is
// negligible beside its step, such as -5.4e-20 for 0.00005, becomes "+0", and so does negative
// zero.
TEST(Graduation, LabelsShowTheDigitsThatTheirStepNeeds) {
    const struct {
        double value, step;
        const char* label;
    } cases[] = {{4, 2, "+4"},          {-2, 2, "\u22122"},        {100, 10, "+100"},
                 {0.5, 0.25, "+0.5"},   {10, 0.25, "+10"},         {7.5, 2.5, "+7.5"},
                 {-0.0, 0.25, "+0"},    {-5.4e-20, 0.00005, "+0"}, {0.00015, 0.00005, "+0.00015"},
                 {2e-9, 1e-9, "+2e-09"}};
    for (const auto& [value, step, label] : cases) EXPECT_EQ(tick_label(value, step), label);
    // The number is written out in full: a sign and 309 digits.
    EXPECT_EQ(tick_label(1e308, 1e307).size(), 310U);
}

// Vertices are stored ring by ring, the shaft before the head. For 7 and 6 rings the head starts
// at 7 * RING_SIZE, and there are 13 * RING_SIZE vertices in all.
TEST(ArrowMesh, HasRingsForItsTaperAndItsTurn) {
    const struct {
        ArrowShape shape;
        size_t shaft_rings, head_rings;
    } cases[] = {{{}, 2, 6},
                 {{.tail_radius = 0.15}, 7, 6},
                 {{.tail_radius = 0, .shaft_radius = 0}, 2, 6},
                 {{.shaft_length = 0.5, .head_length = 0.5, .curvature = -40}, 4, 4},
                 {{.shaft_length = 2.5, .head_length = 0.5, .curvature = 270}, 45, 9},
                 {{.curvature = 5}, 2, 2},
                 {{.shaft_length = 0, .head_length = 0, .curvature = 90}, 2, 6}};
    for (const auto& [shape, shaft_rings, head_rings] : cases) {
        const ArrowMesh mesh = make_arrow_mesh(shape);
        EXPECT_EQ(mesh.head_start, shaft_rings * ArrowMesh::RING_SIZE);
        EXPECT_EQ(mesh.vertices.size(), (shaft_rings + head_rings) * ArrowMesh::RING_SIZE);
        // Zero radii and lengths are among the cases because normalising a vector of length 0
        // would leave NaN in the mesh.
        EXPECT_TRUE(std::ranges::all_of(mesh.vertices, is_finite<double>));
        EXPECT_TRUE(std::ranges::all_of(mesh.normals, is_finite<double>));
    }
}

TEST(Axes, LabelsMayBeSetFromThemselves) {
    const auto axes = adopt(new_object<TovelAxes>("label_x", "x", "label_y", "y", "label_z", "z"));
    tovel_axes_set_label_x(axes, tovel_axes_get_label_x(axes));
    // This moves each label on by one, from the strings that the object itself handed out. All
    // three must be taken before any is replaced, or a later one would be read after it had gone.
    tovel_axes_set_labels(axes, tovel_axes_get_label_z(axes), tovel_axes_get_label_x(axes),
                          tovel_axes_get_label_y(axes));
    EXPECT_STREQ(tovel_axes_get_label_x(axes), "z");
    EXPECT_STREQ(tovel_axes_get_label_y(axes), "x");
    EXPECT_STREQ(tovel_axes_get_label_z(axes), "y");
}

TEST(Image, CornersThatAreLeftOutStay) {
    const auto image = adopt(new_object<TovelImage>());
    SignalCounter top_left(image, "notify::top-left");
    SignalCounter top_right(image, "notify::top-right");
    const TovelVector corner = {4, 1, 2};
    // A null corner means "leave as it is": it neither moves nor notifies. The bounding box must
    // still take in the corner that did move.
    tovel_image_set_corners(image, nullptr, &corner, nullptr);
    EXPECT_EQ(top_left.take(), 0);
    EXPECT_EQ(top_right.take(), 1);
    EXPECT_EQ(image->parent.bbox, (TovelBoundingBox{{-1, -1, 0}, {4, 1, 2}}));
}

}  // namespace
}  // namespace tovel::test
