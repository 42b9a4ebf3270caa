/*
 * Checks the foundations on which the viewer's classes rest: precondition messages, registered
 * enums, colours, strided arrays, closure marshalling and cursors. Each test builds its own data
 * and shares none with the others. Where misuse is the point, an ExpectLog holding part of the
 * message is declared before the call that should log it, and the test then looks at the fallback
 * value or at what was left untouched. Objects from GLib and GDK go into owning wrappers that
 * release them at the end of their scope.
 */
#include <cmath>
#include <cstring>

#include "lib/base/tovelmarshal.h"
#include "lib/base/tovelnumpy.h"
#include "lib/scene/tovelcursor.h"
#include "tests/viewer/support.h"

namespace tovel::test {
namespace {

TEST(Checks, QuoteTheConditionInGlibSpelling) {
    const ExpectLog file("file lib/scene/tovelshape.cpp: line ");
    tovel_shape_hide(nullptr);
    const ExpectLog type(": assertion `TOVEL_IS_SHAPE (shape)' failed");
    // A failed check still has to return something, and here that is TRUE.
    EXPECT_TRUE(tovel_shape_get_is_selectable(nullptr));
    const ExpectLog null("assertion `bbox != NULL' failed");
    g_object_set(adopt(new_test_shape()), "bbox", nullptr, nullptr);
}

// The nick is the name without the prefix of its type, in lower case and with dashes for
// underscores. The samples include a number as a nick and a negative value.
TEST(Enums, HaveTheirNamesAndNicks) {
    const struct {
        GType type;
        int value;
        std::string name, nick;
    } cases[] = {
        {type_of<TovelSliceMode>(), 1, "TOVEL_SLICE_REMOVE_FRONT", "remove-front"},
        {type_of<TovelAntialias>(), 15, "TOVEL_ANTIALIAS_15", "15"},
        {type_of<TovelButton>(), 5, "TOVEL_BUTTON_SCROLL_DOWN", "scroll-down"},
        {type_of<TovelCursorName>(), -1, "TOVEL_CURSOR_IS_PIXBUF", "is-pixbuf"},
    };
    for (const auto& [type, value, name, nick] : cases) {
        // The row belongs to the enum class, so it may be read only while a reference to the class
        // is held.
        const GEnumValue* row = g_enum_get_value(G_ENUM_CLASS(g_type_class_ref(type)), value);
        EXPECT_EQ(row->value_name, name);
        EXPECT_EQ(row->value_nick, nick);
    }
    GFlagsClass* flags = G_FLAGS_CLASS(g_type_class_ref(type_of<TovelCommandModifier>()));
    EXPECT_EQ(g_flags_get_value_by_nick(flags, "drag-draw-rect")->value, 0x40000U);
}

TEST(Colours, ConvertAndShade) {
    // Values beyond either end saturate, and NaN becomes 0. This has to be settled before the
    // conversion, because C++ leaves the conversion of an out-of-range double to an integer
    // undefined.
    for (const auto& [value, byte] :
         {std::pair{-0.5, 0}, {0.5, 128}, {0.999, 255}, {1e30, 255}, {NAN, 0}}) {
        EXPECT_EQ(tovel_rgba_double_to_uchar(value), byte);
    }
    TovelRgba colour = {};
    tovel_rgba_set(&colour, -1, 0.5, 2, 1);
    EXPECT_EQ(colour, (TovelRgba{0, 0.5, 1, 1}));

    // The factor scales both lightness and saturation. Blue has lightness 0.5 and saturation 1;
    // halved, they are 0.25 and 0.5, so the channels run from 0.25 * 0.5 = 0.125 to 0.25 * 1.5 =
    // 0.375. Red at factor 2 reaches lightness 1, which is white. A factor of 1 must bring back
    // the same colour, whichever channel is largest. Alpha is never scaled.
    const struct {
        TovelRgba in;
        double factor;
        TovelRgba out;
    } cases[] = {
        {{0.5, 0.5, 0.5, 0.3}, 1.2, {0.6, 0.6, 0.6, 0.3}},
        {{1, 0, 0, 1}, 2, {1, 1, 1, 1}},
        {{0, 0, 1, 1}, 0.5, {0.125, 0.125, 0.375, 1}},
        {{0.9, 0.2, 0.6, 1}, 1, {0.9, 0.2, 0.6, 1}},
        {{0.1, 0.7, 0.3, 1}, 1, {0.1, 0.7, 0.3, 1}},
    };
    for (const auto& [in, factor, out] : cases) {
        const TovelRgba shaded = tovel_rgba_shade(in, factor);
        for (const auto channel :
             {&TovelRgba::red, &TovelRgba::green, &TovelRgba::blue, &TovelRgba::alpha}) {
            EXPECT_NEAR(shaded.*channel, out.*channel, 1e-6);
        }
    }
}

// Stores one value in a raw buffer and reads it back as element (2, 1) of a 3 by 2 array, both as
// a plain number and as a colour.
template <typename T>
void expect_element(TovelNumpyType type, T value, double colour) {
    char bytes[32] = {};
    std::memcpy(bytes + 13, &value, sizeof value);  // not aligned
    // Element (2, 1) is at 20 + 2 * -9 + 1 * 11 = 13, where the value was copied. The first stride
    // is negative, so the data pointer is not the lowest address in use.
    const TovelNumpyArray array = {type, 2, {3, 2}, {-9, 11}, bytes + 20};
    EXPECT_EQ(tovel_numpy_array_get_double(&array, 2, 1), static_cast<double>(value));
    EXPECT_DOUBLE_EQ(tovel_numpy_array_get_colour(&array, 2, 1), colour);
}

// As colours, the unsigned types up to 32 bits are divided by their maximum. The signed ones first
// have their minimum subtracted: 127 gives (127 + 128) / 127, and -1 as a short gives 32767 /
// 32767. The 64-bit types are divided by 4294967295 without a shift, and floating-point values
// stay as they are.
TEST(NumericArrays, AreReadThroughTheirStrides) {
    expect_element<guint8>(TOVEL_NUMPY_UBYTE, 255, 1);
    expect_element<gint8>(TOVEL_NUMPY_SBYTE, 127, 255.0 / 127);
    expect_element<gint16>(TOVEL_NUMPY_SHORT, -1, 1);
    expect_element<guint16>(TOVEL_NUMPY_USHORT, 65535, 1);
    expect_element<gint32>(TOVEL_NUMPY_INT, G_MININT32, 0);
    expect_element<guint32>(TOVEL_NUMPY_UINT, G_MAXUINT32, 1);
    expect_element<gint64>(TOVEL_NUMPY_LONG, -4294967295, -1);
    expect_element<guint64>(TOVEL_NUMPY_ULONG, 8589934590, 2);
    expect_element<float>(TOVEL_NUMPY_FLOAT, -2.5, -2.5);
    expect_element<double>(TOVEL_NUMPY_DOUBLE, 0.1, 0.1);
}

TEST(Marshallers, SwapTheirDataAndCheckTheirArguments) {
    int data = 0;
    // In a swapped closure the user data comes first and the instance last. The plus sign turns
    // the lambda into the plain function pointer that G_CALLBACK can cast.
    const auto callback = +[](int* first, int a, int b, gpointer last) -> gboolean {
        *first = 10 * a + b;
        return last == nullptr;
    };
    // A new closure has a floating reference, and sinking it is what frees it at the end.
    const Owned<GClosure, g_closure_sink> closure(
        g_cclosure_new_swap(G_CALLBACK(callback), &data, nullptr));
    GValue values[3] = {};
    GValue result = {};
    // The instance stays a null pointer, which is what makes the callback return TRUE.
    g_value_init(&values[0], G_TYPE_POINTER);
    g_value_set_int(g_value_init(&values[1], G_TYPE_INT), 4);
    g_value_set_int(g_value_init(&values[2], G_TYPE_INT), 2);
    g_value_init(&result, G_TYPE_BOOLEAN);

    const ExpectLog no_result("`return_value != NULL'");
    const ExpectLog too_few("`n_param_values == 3'");
    tovel_marshal_BOOLEAN__INT_INT(closure.get(), nullptr, 3, values, nullptr, nullptr);
    tovel_marshal_BOOLEAN__INT_INT(closure.get(), &result, 2, values, nullptr, nullptr);
    // Neither refused call may have reached the callback.
    EXPECT_EQ(data, 0);
    tovel_marshal_BOOLEAN__INT_INT(closure.get(), &result, 3, values, nullptr, nullptr);
    EXPECT_EQ(data, 42);
    EXPECT_TRUE(g_value_get_boolean(&result));
}

TEST(Cursors, BecomeGdkCursors) {
    // Takes over the caller's reference to the cursor. GDK_LAST_CURSOR stands for "no cursor was
    // made".
    const auto gdk_type = [](TovelCursor* cursor) {
        const Owned<GdkCursor, gdk_cursor_unref> converted(
            tovel_cursor_to_gdk_cursor(adopt(cursor), gdk_display_get_default()));
        return converted ? converted->type : GDK_LAST_CURSOR;
    };
    EXPECT_EQ(gdk_type(new_object<TovelCursor>()), GDK_LEFT_PTR);
    EXPECT_EQ(gdk_type(new_object<TovelCursor>("name", TOVEL_CURSOR_SIZE_NWSE)),
              GDK_TOP_LEFT_CORNER);
    EXPECT_EQ(gdk_type(new_object<TovelCursor>("name", TOVEL_CURSOR_LAST)), GDK_LAST_CURSOR);
    EXPECT_EQ(gdk_type(nullptr), GDK_LAST_CURSOR);

    TovelCursor* image = tovel_cursor_new_from_pixbuf(
        adopt(gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, 8, 8)), 3, 4);
    // GdkPixbuf does not clear the pixels of a new image, so they are filled before the cursor is
    // converted.
    gdk_pixbuf_fill(image->pixbuf, 0);
    EXPECT_EQ(image->name, TOVEL_CURSOR_IS_PIXBUF);
    EXPECT_EQ(image->hotspot_y, 4);
    // This gives up the reference to the image, so its fields had to be read before.
    EXPECT_EQ(gdk_type(image), GDK_CURSOR_IS_PIXMAP);

    // One row of pixels is enough to be refused, as the limit holds for a single dimension.
    const Ref too_wide = adopt(gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, 40'000, 1));
    const ExpectLog refused("size <= MAX_IMAGE_SIZE");
    EXPECT_EQ(gdk_type(tovel_cursor_new_from_pixbuf(too_wide, 0, 0)), GDK_LAST_CURSOR);
}

}  // namespace
}  // namespace tovel::test
