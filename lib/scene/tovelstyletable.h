/// The one list of a style's value properties. It yields their storage, their accessors, their
/// GObject properties and their Python methods.
#pragma once

#include "lib/base/toveltypes.h"

namespace tovel {

// The rows need named colours because the preprocessor splits macro arguments at each comma
// outside parentheses. Written in a row as {0, 0, 0, 1}, this colour would arrive as four
// arguments and push the maximum and the texts out of their places. The rows spell the names with
// tovel:: since the macro expands wherever its user stands, inside the namespace or not. Black is
// the start of five rows: edges, vertices, the slice line, the slice face and the background, so a
// change here moves all five.
inline constexpr TovelRgba OPAQUE_BLACK = {0, 0, 0, 1};
// Only face_colour starts from this. The parts are red, green, blue and alpha, each from 0 to 1.
// These constants are constexpr, so they are ready before any code runs, and StyleValues can use
// them as default member initialisers even for a style that is made during static initialisation.
// Being inline, they have one definition however many sources include the header.
inline constexpr TovelRgba OPAQUE_GREY = {0.5, 0.5, 0.5, 1};
// Lines, points and text start white, and background_colour starts black, so they show up without
// any setting. The two defaults depend on each other: a white background with these left alone
// would hide all three. Edges and vertices start black like the background, but their visible
// flags start false.
inline constexpr TovelRgba OPAQUE_WHITE = {1, 1, 1, 1};
// Only backface_separate_colour starts from this. Its row ties the colour to separate mode, while
// backface_mode starts at TOVEL_BACKFACE_CULL, so a new value here shows only in styles that
// choose that mode and leave the colour unset.
inline constexpr TovelRgba OPAQUE_RED = {1, 0, 0, 1};
// Only backface_highlight_colour starts from this, and it too waits for a change of backface_mode.
// Its row says that the colour is used as full emission, where the separate colour is lit, so the
// shade on screen should be this very green whatever the lights do.
inline constexpr TovelRgba OPAQUE_GREEN = {0, 1, 0, 1};
// The two arguments of glLineStipple: the repeat factor, then a pattern of 16 bits in which a set
// bit draws and a clear one skips. With all 16 set nothing is skipped, so the line is unbroken,
// and a factor of 1 is the least that GL takes. A pattern of 0x00FF would draw 8 pixels and skip
// 8. The edge, line and slice line rows start from this, and it needs a name for the same reason
// as the colours: its comma would split the row.
inline constexpr TovelLineStipple SOLID_LINE = {1, 0xFFFF};

}  // namespace tovel

/// Expands `ROW(Type, name, initial, maximum, nick, blurb)` for each property, in the order of the
/// set mask's bits. `Type` is bool, int, double, TovelRgba, TovelLineStipple or an enumeration.
/// A number's GObject property runs from 0 to `maximum`, which other types ignore. A user that
/// needs only the first columns is written `#define ROW(Type, name, ...)`.
// clang-format off
#define TOVEL_STYLE_PROPERTIES(ROW) \
    ROW(bool, face_visible, true, 0, "Face visible", "Whether mesh faces are visible") \
    ROW(TovelRgba, face_colour, tovel::OPAQUE_GREY, 0, "Face colour", "Colour of mesh faces") \
    ROW(bool, face_use_colourmap, true, 0, "Face use colourmap", \
        "Use colourmap-based colour for mesh faces") \
    ROW(bool, face_smooth, true, 0, "Face smooth", "Use gouraud shading for lighting on faces") \
    ROW(bool, edge_visible, false, 0, "Edge visible", "Whether mesh edges are visible") \
    ROW(TovelRgba, edge_colour, tovel::OPAQUE_BLACK, 0, "Edge colour", "Colour of mesh edges") \
    ROW(bool, edge_use_colourmap, false, 0, "Edge use colourmap", \
        "Use colourmap-based colour for mesh edges") \
    ROW(double, edge_width, 1.0, G_MAXDOUBLE, "Edge width", \
        "glLineWidth used for mesh edges, or zero for minimum width") \
    ROW(TovelLineStipple, edge_stipple, tovel::SOLID_LINE, 0, "Edge stipple", \
        "glLineStipple parameters for mesh edges") \
    ROW(bool, vertex_visible, false, 0, "Vertex visible", "Whether mesh vertices are visible") \
    ROW(TovelRgba, vertex_colour, tovel::OPAQUE_BLACK, 0, "Vertex colour", \
        "Colour of mesh vertices") \
    ROW(bool, vertex_use_colourmap, false, 0, "Vertex use colourmap", \
        "Use colourmap-based colour for mesh vertices") \
    ROW(double, vertex_size, 2.0, G_MAXDOUBLE, "Vertex size", \
        "glPointSize used for mesh vertices, or zero for minimum size") \
    ROW(bool, line_visible, true, 0, "Line visible", "Whether lines are visible") \
    ROW(TovelRgba, line_colour, tovel::OPAQUE_WHITE, 0, "Line colour", "Colour of lines") \
    ROW(bool, line_use_colourmap, true, 0, "Line use colourmap", \
        "Use colourmap-based colour for lines") \
    ROW(double, line_width, 1.0, G_MAXDOUBLE, "Line width", \
        "glLineWidth used for lines, or zero for minimum width") \
    ROW(TovelLineStipple, line_stipple, tovel::SOLID_LINE, 0, "Line stipple", \
        "glLineStipple parameters for lines") \
    ROW(bool, point_visible, true, 0, "Point visible", "Whether lines are visible") \
    ROW(TovelRgba, point_colour, tovel::OPAQUE_WHITE, 0, "Point colour", "Colour of lines") \
    ROW(bool, point_use_colourmap, true, 0, "Point use colourmap", \
        "Use colourmap-based colour for lines") \
    ROW(double, point_size, 2.0, G_MAXDOUBLE, "Point size", \
        "glPointSize used for lines, or zero for minimum size") \
    ROW(bool, point_spherical, false, 0, "Point spherical", \
        "Draw points as small spheres instead of dots") \
    ROW(double, point_sphere_radius, 1.0, G_MAXDOUBLE, "Point sphere radius", \
        "Object-space radius of spheres when point_spherical is true") \
    ROW(bool, light_enabled, true, 0, "Light enabled", "Whether objects are lit") \
    ROW(double, light_level_diffuse, 1.0, 1, "Light level diffuse", \
        "Strength of diffuse light ('directional',)") \
    ROW(double, light_level_ambient, 0.2, 1, "Light level ambient", \
        "Strength of ambient light ('non',-directional)") \
    ROW(double, light_level_specular, 0.7, 1, "Light level specular", \
        "Strength of specular light ('highlights',)") \
    ROW(int, light_shininess, 100, 128, "Light shininess", \
        "Specular exponent ('controls', size of highlights)") \
    ROW(TovelBackfaceMode, backface_mode, TOVEL_BACKFACE_CULL, 0, "Backface mode", \
        "How to treat backward pointing faces") \
    ROW(TovelRgba, backface_highlight_colour, tovel::OPAQUE_GREEN, 0, "Backface highlight colour", \
        "Colour used ('with', full itensity emission) for backward pointing " \
        "faces in highlight mode") \
    ROW(TovelRgba, backface_separate_colour, tovel::OPAQUE_RED, 0, "Backface separate colour", \
        "Colour used ('with', lighting) for backward pointing faces in separate mode") \
    ROW(bool, slice_enabled, true, 0, "Slice enabled", \
        "Whether slicing ('via', TovelSlicer) is enabled") \
    ROW(TovelSliceMode, slice_mode, TOVEL_SLICE_REMOVE_FRONT, 0, "Slice mode", \
        "How to treat the slicer if it is present") \
    ROW(bool, slice_show_line, false, 0, "Slice show line", \
        "Whether to display the intersection line of a mesh and the slicer") \
    ROW(TovelRgba, slice_line_colour, tovel::OPAQUE_BLACK, 0, "Slice line colour", \
        "Colour of the slice line") \
    ROW(bool, slice_line_use_colourmap, false, 0, "Slice line use colourmap", \
        "Use colourmap-based colour for the slice line") \
    ROW(TovelLineStipple, slice_line_stipple, tovel::SOLID_LINE, 0, "Slice line stipple", \
        "glLineStipple parameters for the slice line") \
    ROW(bool, slice_show_face, false, 0, "Slice show face", \
        "Whether to display a polygon where a closed mesh is cut by the slicer") \
    ROW(bool, slice_face_lit, true, 0, "Slice face lit", "Whether to light the slice face") \
    ROW(TovelRgba, slice_face_colour, tovel::OPAQUE_BLACK, 0, "Slice face colour", \
        "Colour of the slice face") \
    ROW(TovelTestFunc, alphatest_func, TOVEL_TEST_ALWAYS, 0, "Alphatest func", \
        "Function to use when comparing fragment alpha values to the threshold") \
    ROW(double, alphatest_threshold, 0.5, 1, "Alphatest threshold", \
        "Value that fragment alpha values are compared with") \
    ROW(TovelRgba, background_colour, tovel::OPAQUE_BLACK, 0, "Background colour", \
        "Background colour of the viewer") \
    ROW(TovelRgba, text_colour, tovel::OPAQUE_WHITE, 0, "Text colour", \
        "Colour used for text and text-like shapes") \
    ROW(TovelQuality, quality_moving, TOVEL_QUALITY_WORST, 0, "Quality moving", \
        "Quality level used when the camera/slicer/... is moving") \
    ROW(TovelQuality, quality_normal, TOVEL_QUALITY_NORMAL, 0, "Quality normal", \
        "Quality level used normally") \
    ROW(TovelQuality, quality_print, TOVEL_QUALITY_BEST, 0, "Quality print", \
        "Quality level used when generating images for printing")
// clang-format on
