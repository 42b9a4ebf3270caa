/*
 * Holds the help text of the module's classes and enumerations in one constant table and finds a
 * text by the bare class name. The table is built at compile time and nothing writes to it, so it
 * needs no setting up and may be read from any thread. A lookup walks the rows from the top and
 * hands back a pointer into the program's own constant data, or null for a name without a row. The
 * names are the only link between the rows and the classes, so a class that is renamed needs its
 * row renamed too.
 */
#include "python/docstrings.h"

#include <string_view>

namespace pytovel {
namespace {

// One row of the table. Both members point at string literals, which last as long as the program,
// so a row owns nothing and can be constexpr. The text is a plain C string because it is handed
// out as one and must end in a zero; a string_view would not promise that.
struct Docstring {
    // A string_view so that == compares the characters. With two const char pointers it would
    // compare addresses, and a name spelled the same elsewhere in the program could fail to match.
    // The length counts as well, so "Text" matches neither "Texture2d" nor "Texgen".
    std::string_view name;
    const char* text;
};

// Names stand without the library's prefix, as in "Cursor" for TovelCursor. Where a class is shown
// being made by a call, the text opens with that call and a blank line; other texts start with the
// description. The signatures and defaults are typed by hand and nothing here compares them with
// the real constructors, so change both together. In the raw strings line breaks and leading
// spaces are part of the text, which is why continued lines start at the margin. A closing
// parenthesis followed directly by a double quote would end such a string early; the reverse
// order, as after "jet_bright", does not.
constexpr Docstring DOCSTRINGS[] = {
    // Drawables and the scene
    {"Drawable", R"(What draws a scene: a GtkWidget or a Pbuffer. get_context() gives its Context.
See docs/viewer.md#drawables.)"},
    {"GtkWidget", R"(GtkWidget()

A Gtk.DrawingArea that draws its context's scene, and feeds it the mouse and keys. The
read-only attribute context is its Context. Raises RuntimeError without a display.
See docs/viewer.md#drawables.)"},
    {"Pbuffer", R"(Pbuffer(width, height)

An off-screen drawable of that size, which draws only when told to (context.event_expose()).
destroy() releases the buffer and empties the scene. Raises GLib.GError with a PBUFFER_ERROR_
code, or RuntimeError for a size below 1.
See docs/viewer.md#drawables.)"},
    {"Context",
     R"(The scene of a drawable: its shapes, camera, style, slicer, bindings and selection. It
draws, picks, reads depths, maps between the scene and the window, and takes input events.
Made by a drawable: widget.context.
See docs/viewer.md#context.)"},
    {"Selection", R"(The (shape, part) pairs selected in a context, which emits changed.
See docs/viewer.md#selection-bindings-and-cursor.)"},
    {"Bindings", R"(Bindings()

Maps clicks, drags and keys to commands. A context's own fall back on bindings_default().
See docs/viewer.md#selection-bindings-and-cursor and docs/viewer-input.md.)"},
    {"Cursor", R"(Cursor(name)

A standard pointer, CURSOR_ARROW to CURSOR_SIZE_NWSE; cursor_new_from_pixbuf() makes one from
an image.
See docs/viewer.md#selection-bindings-and-cursor.)"},
    {"Camera", R"(Camera()

Looks at a centre and keeps a circle of some radius about it in view, in perspective or not.
Emits changed.
See docs/viewer.md#camera.)"},
    {"Slicer", R"(Slicer()

A plane that cuts the scene of a context; each shape's style says how, by its slice_mode.
Emits changed.
See docs/viewer.md#slicer.)"},
    {"SlicerShape", R"(Outlines the plane of a slicer; made by Slicer.create_shape().
See docs/viewer.md#slicer.)"},
    {"Style", R"(Style()

How shapes are drawn: colours, widths, lighting, slicing, fonts and named items. A style holds
only what has been set on it; the rest comes from the context's style, then style_root(), then
the defaults. Emits changed.
See docs/viewer.md#style.)"},
    {"Colourmap", R"(Colourmap(data=None, is_smooth=True)

A table of colours drawn as a 1-D texture: a built-in name ("hot", "cool", "gray", "jet",
"jet_bright"), a pixbuf's first row, or an (N, 3) or (N, 4) table, N a power of two.
See docs/viewer.md#colourmap-and-texture2d.)"},
    {"Texture2d",
     R"(A 2-D texture that shares the pixels it is made from; made by texture2d_new_from_array(),
texture2d_new_from_data() or texture2d_new_from_pixbuf().
See docs/viewer.md#colourmap-and-texture2d.)"},
    {"Tiler", R"(Tiler(context=None)

Renders a context's scene into images larger than its drawable, tile by tile.
See docs/viewer.md#tiler.)"},
    {"Glinfo", R"(What the GL of a context offers: versions, extensions, bits and limits. Made by
context.get_glinfo().
See docs/viewer.md#glinfo.)"},

    // Records
    {"DrawParams", R"(The state of one drawing pass, handed to a shape's drawing methods; read-only.
See docs/viewer.md#records.)"},
    {"MouseCommand",
     R"(A click or drag bound to a command, as the mouse_*_command signals give it; read-only.
See docs/viewer.md#records.)"},
    {"KeyCommand", R"(A key bound to a command, as the key_command signal gives it; read-only.
See docs/viewer.md#records.)"},
    {"FindItem", R"(A point found by Shape.find_point(): its shape, numbers and depth; read-only.
See docs/viewer.md#records.)"},
    {"Rgba", R"(Rgba(red=0, green=0, blue=0, alpha=1)

A colour, each channel from 0 to 1, and a sequence of four. shade(factor) gives a copy with its
lightness and saturation scaled.
See docs/viewer.md#records.)"},
    {"BoundingBox",
     R"(A box, which arguments take as (minimum, maximum) vectors and results give as a (2, 3) array.
See docs/viewer.md#conventions.)"},
    {"Matrix",
     R"(A 4 x 4 matrix, which arguments take as 3 x 3 or 4 x 4 numbers, each inner sequence a column,
and results give as a (4, 4) array.
See docs/viewer.md#conventions.)"},
    {"Vector",
     R"(A point or direction, which arguments take as 3 numbers and results give as a (3,) array.
See docs/viewer.md#conventions.)"},

    // Shapes
    {"Shape",
     R"(The base of everything drawn: its name, visibility, style, box and pose. A subclass may draw
in Python by defining do_draw and its kin. Emits changed, destroy, added, removed and selected.
See docs/viewer.md#shape.)"},
    {"PyShape", R"(PyShape()

A shape whose draw, draw_front, draw_handles and draw_for_select methods, defined by a
subclass, are looked up at every call.
See docs/viewer.md#drawing-in-python.)"},
    {"Mesh", R"(Mesh(vertices=None, normals=None, tris=None, quads=None, line_lengths=None)

A surface of triangles and quads, and lines, over shared vertices, with per-vertex colours or
texture coordinates, slices and picking of its parts.
See docs/viewer-shapes.md#mesh.)"},
    {"VShape",
     R"(The base of Tris, Lines and Points: shapes drawn from vertex arrays, with colours or texture
coordinates for each vertex.
See docs/viewer-shapes.md#vshape.)"},
    {"Tris",
     R"(Tris(locations, faces, normals=None, texcoords=None, colours=None, face_texcoords=None,
     face_colours=None, normalise_texcoords=False, normalise_face_texcoords=False)

Triangles over vertex arrays, with colours or texture coordinates for each vertex or face.
See docs/viewer-shapes.md#tris.)"},
    {"Lines", R"(Lines(locations, segments, texcoords=None, colours=None, segment_texcoords=None,
      segment_colours=None, normalise_texcoords=False, normalise_segment_texcoords=False)

Line segments over vertex arrays, drawn as lines or as cylinders.
See docs/viewer-shapes.md#lines.)"},
    {"Points", R"(Points(locations, texcoords=None, colours=None, normalise_texcoords=False)

Points drawn as dots or as spheres.
See docs/viewer-shapes.md#points.)"},
    {"Ribbons", R"(Ribbons() or Ribbons(vertices, normals, ribbon_lengths)

Flat bands along polylines, whose two sides take the style items "Ribbons.front" and
"Ribbons.back".
See docs/viewer-shapes.md#ribbons.)"},

    // Annotations
    {"Landmarks", R"(Landmarks()

A list of points, each marked by a lit sphere; landmark i is tinted while part i is selected.
See docs/viewer-annotations.md#landmarks.)"},
    {"Axes", R"(Axes()

A box with red, green and blue axis lines from its minimum corner, with labels, ticks and a
grid. create_sides() gives its AxesSide shapes.
See docs/viewer-annotations.md#axes.)"},
    {"AxesSide", R"(AxesSide(axes, front)

The part of an Axes drawn in front of, or behind, the scene.
See docs/viewer-annotations.md#axes.)"},
    {"Plane", R"(Plane()

A translucent rectangle turned by its orient, with a strike and a pitch line, which can be
dragged while selected.
See docs/viewer-annotations.md#planes.)"},
    {"AxisPlane", R"(AxisPlane()

A translucent rectangle given by its dip and dip azimuth, with the x axis as its strike line,
which can be dragged while selected.
See docs/viewer-annotations.md#planes.)"},
    {"Pixels",
     R"(The base of Text and ScreenImage: shapes that keep their size on the screen, anchored to a
point of the scene or to the picture.
See docs/viewer-annotations.md#text-and-images.)"},
    {"Text", R"(Text in the picture, anchored to a point of the scene or to the screen; made by
text_new_with_object_position() or text_new_with_screen_position().
See docs/viewer-annotations.md#text-and-images.)"},
    {"ScreenImage", R"(ScreenImage(texture)

A texture shown one texel to a pixel, anchored to a point of the scene or to the picture.
See docs/viewer-annotations.md#text-and-images.)"},
    {"Image", R"(Image()

A texture shown, unlit, on a parallelogram in the scene; set_corners() places it.
See docs/viewer-annotations.md#text-and-images.)"},
    {"MapScale", R"(MapScale()

A bar of three segments of a round length in the bottom right corner, true at the depth of the
camera's centre.
See docs/viewer-annotations.md#map-scale-watermark-and-teapot.)"},
    {"Watermark",
     R"(Watermark(data=None, end_marker=-3, end_polygon_marker=-2, end_contour_marker=-1)

A figure laid over the picture, centred and turned by 45 degrees.
See docs/viewer-annotations.md#map-scale-watermark-and-teapot.)"},
    {"Teapot", R"(Teapot()

A test shape that turns yellow while selected, and prints the clicks and drags that it gets.
See docs/viewer-annotations.md#map-scale-watermark-and-teapot.)"},

    // Renderers
    {"ArrowRenderer", R"(ArrowRenderer()

Draws a solid arrow along +x from a shape's drawing method.
See docs/viewer-annotations.md#renderers.)"},
    {"CurveRenderer", R"(CurveRenderer()

Draws cubic Bezier curves, lines and points from a shape's drawing method, within a tolerance
in pixels.
See docs/viewer-annotations.md#renderers.)"},
    {"HandleRenderer", R"(HandleRenderer()

Draws markers between begin(params) and end(params), from a shape's drawing method.
See docs/viewer-annotations.md#renderers.)"},
    {"EditRenderer", R"(EditRenderer()

Draws grips and lines over the scene in whole window pixels, between begin(style, params) and
end().
See docs/viewer-annotations.md#renderers.)"},

    // Enumerations and flags, whose values are constants of the module
    {"Antialias", "How many frames a picture is blended from."},
    {"BackfaceMode", "How the back faces of a surface are drawn."},
    {"Button", "A mouse button, or a turn of the wheel."},
    {"ColourMode", "Where a shape's colours come from."},
    {"CommandModifier", "What a bound command also does."},
    {"CursorName", "A standard pointer."},
    {"Depth", "When a shape writes depths."},
    {"DrawLevel", "The level of detail of a drawing pass."},
    {"DrawMode", "What a drawing pass is for."},
    {"Eye", "The eye of a drawing pass, in stereo."},
    {"HandleShape", "The marker that HandleRenderer draws."},
    {"MeshPrimitive", "A kind of part of a Mesh."},
    {"Modifier", "The keys held with a click, drag or key."},
    {"NumpyError", "Why an array was refused."},
    {"NumpyType", "The element type of an array."},
    {"PbufferError", "Why a Pbuffer could not be made."},
    {"Quality", "A level of detail."},
    {"Rotate", "How the camera turns."},
    {"ScrollDirection", "A turn of the mouse wheel."},
    {"SliceMode", "How the slicer cuts a shape."},
    {"StereoMode", "How a context draws for two eyes."},
    {"TestFunc", "A comparison for the depth or alpha test."},
    {"Texgen", "How texture coordinates are generated."},
    {"TextureFormat", "The channels of a texture."},
    {"Up", "The axis that a camera keeps up."},
};

}  // namespace

// Returns the text for a class, or null if the table has no row for it, so the caller has to allow
// for null. The name must be a real string ending in a zero, because a string_view is made from it
// for the comparison and that cannot be done from null. Case matters: "cursor" finds nothing. The
// result belongs to the table and must not be freed or changed, but it may be kept for as long as
// the program runs.
const char* class_docstring(const char* name) {
    // A plain walk from the first row, so the order of the rows has no effect on the result as
    // long as the names differ. "Cursor" is found at the seventh row, after "Drawable",
    // "GtkWidget", "Pbuffer", "Context", "Selection" and "Bindings". The reference avoids copying
    // rows, and a row added anywhere in the table is picked up without a change here.
    for (const auto& row : DOCSTRINGS) {
        // The first match wins, so if a name were entered twice the later text would not be
        // reached, and the compiler would not complain. Look for an existing row before adding
        // one.
        if (row.name == name) return row.text;
    }
    // Reached for a name without a row, and for an empty name too, since no row has one. No
    // exception is raised and no message given, so a misspelt row shows itself only as a class
    // whose lookup gives null.
    return nullptr;
}

}  // namespace pytovel
