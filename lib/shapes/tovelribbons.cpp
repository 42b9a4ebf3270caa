/*
 * Turns rows of vertices into flat-shaded bands with a different colour on each face. Setting the
 * arrays checks them, copies them into RibbonData with one sideways direction per ribbon, and
 * places the shape. The GL vertices are built from that copy at the first draw and kept; an empty
 * strips vector is the sign that they must be built, so a change of the arrays or the width
 * empties it. The ribbons follow one another in the vertex array without gaps, and reading,
 * building and drawing each walk through them by adding up the lengths.
 */
#include "lib/shapes/tovelribbons.h"

#include <vector>

#include "lib/base/tovelowners.h"
#include "lib/base/tovelproperty.h"
#include "lib/gl/tovelopengl.h"
#include "lib/scene/tovelstyledraw.h"
#include "lib/shapes/shapedata.h"

using tovel::ReadAs;
using tovel::Vector3f;

namespace {

constexpr char FRONT_ITEM[] = "Ribbons.front";
constexpr char BACK_ITEM[] = "Ribbons.back";
constexpr double DEFAULT_WIDTH = 1.0;

struct TovelRibbon {
    int length;     ///< in vertices; each ribbon starts where the one before ends
    Vector3f side;  ///< of unit length, or zero if there is none
};

struct RibbonData {
    tovel::Placement placement;  ///< of the vertices alone, without the width
    std::vector<Vector3f> vertices;
    std::vector<TovelRibbon> ribbons;
};

/// GL_N3F_V3F.
struct StripVertex {
    // glInterleavedArrays reads this structure as raw memory, so the normal must come first and
    // both members must stay three floats, with no padding and nothing added.
    Vector3f normal;
    Vector3f position;
};

}  // namespace

struct TovelRibbons::Private {
    RibbonData data;
    double ribbon_width = DEFAULT_WIDTH;
    std::vector<StripVertex> strips;  ///< two for each vertex of a ribbon; made when first drawn
};

namespace {

// Reads one row through double, whatever type the array holds. It is used just for the normal at
// the start of a ribbon, so the other normals are not read.
Vector3f row_of(const TovelNumpyArray* array, int row) {
    const auto element = [&](int column) {
        return static_cast<float>(tovel_numpy_array_get_double(array, row, column));
    };
    return {element(0), element(1), element(2)};
}

// Builds a separate result, so if memory runs out midway the caller's old data stays whole. The
// arrays must have passed check_arrays, because the indexing here relies on their sizes.
RibbonData read_data(const TovelNumpyArray* vertices, const TovelNumpyArray* normals,
                     const TovelNumpyArray* ribbon_lengths) {
    RibbonData data;
    data.vertices.resize(vertices->dims[0]);
    data.ribbons.resize(ribbon_lengths->dims[0]);
    tovel::for_each_row<3>(*vertices, ReadAs::NUMBERS, [&](int i, const double* row) {
        data.vertices[i] = tovel::vector_cast<float>(tovel::load_vector(row));
    });
    data.placement = tovel::recentre(data.vertices);

    int start = 0;
    tovel::for_each_row<1>(*ribbon_lengths, ReadAs::NUMBERS, [&](int i, const double* length) {
        TovelRibbon& ribbon = data.ribbons[i];
        ribbon.length = tovel::pack_index(*length);
        // A ribbon of one vertex has no edge, and start + 1 could lie past the end of the array.
        // Its side stays zero, and its length still counts below so that later ribbons begin at
        // the right vertex.
        if (ribbon.length < 2) {
            g_warning("ribbon lengths should be >= 2");
        } else {
            // A normal of (0, 0, 1) and a first edge along (1, 0, 0) give the side (0, 1, 0). It
            // serves the whole ribbon, so the band does not twist with later normals.
            const Vector3f first_edge = data.vertices[start + 1] - data.vertices[start];
            ribbon.side = normalised(cross(row_of(normals, start), first_edge));
        }
        // With lengths 3 and 4 the second ribbon starts at vertex 3.
        start += ribbon.length;
    });
    return data;
}

// Grows the box by the width on every axis. The side is at most of unit length, so no strip vertex
// leaves the result: a width of 1 turns an x range of 0 to 4 into -1 to 5. A negative width swaps
// the two edges but reaches just as far, hence the absolute value.
tovel::Placement widened(tovel::Placement placement, double width) {
    const double reach = std::abs(width);
    const TovelVector margin{reach, reach, reach};
    if (placement.box) placement.box = {placement.box->min - margin, placement.box->max + margin};
    return placement;
}

/// Flat shading gives each quad the normal of its last pair, so a ribbon's first needs none.
std::vector<StripVertex> build_strips(const RibbonData& data, double width) {
    std::vector<StripVertex> strips;
    strips.reserve(2 * data.vertices.size());
    // Runs on through all ribbons and is never reset. It stays inside the array because
    // lengths_fit has tested the lengths against the vertex count.
    const Vector3f* vertex = data.vertices.data();
    for (const TovelRibbon& ribbon : data.ribbons) {
        // The offset is applied to both sides of the vertex, so the edges of a band lie twice the
        // width apart.
        const Vector3f offset = ribbon.side * static_cast<float>(width);
        for (int k = 0; k < ribbon.length; ++k, ++vertex) {
            // The first vertex is left out because vertex[-1] would belong to the ribbon before,
            // or lie ahead of the array. With side (0, 1, 0) and a step from (0, 0, 0) to (1, 0,
            // 0), the cross product of (0, 1, 0) and (-1, 0, 0) is (0, 0, 1), on the same side as
            // the normal that gave the side.
            const Vector3f normal =
                k == 0 ? Vector3f{} : normalised(cross(ribbon.side, vertex[-1] - vertex[0]));
            // With a positive width, this order makes the quads run counterclockwise when seen
            // from the side the normal points to, which is the front in GL by default. Exchanging
            // the two lines would exchange the front and back colours.
            strips.push_back({normal, *vertex + offset});
            strips.push_back({normal, *vertex - offset});
        }
    }
    return strips;
}

void apply_style(TovelStyle* style, const TovelDrawParams* params) {
    tovel_style_draw_general(style, params);
    // While colour material is on, the current colour overwrites material values, so it is turned
    // off before the materials are set.
    glDisable(GL_COLOR_MATERIAL);
    // Lights back faces with the back material and a reversed normal. The back colour needs this,
    // and it needs culling off too.
    glLightModeli(GL_LIGHT_MODEL_TWO_SIDE, GL_TRUE);
    tovel::gl_material(GL_FRONT, GL_AMBIENT_AND_DIFFUSE,
                       tovel_style_item_get_colour(style, FRONT_ITEM, params->context));
    tovel::gl_material(GL_BACK, GL_AMBIENT_AND_DIFFUSE,
                       tovel_style_item_get_colour(style, BACK_ITEM, params->context));
    tovel::gl_material(GL_FRONT_AND_BACK, GL_SPECULAR, tovel::OPAQUE_BLACK);
    glShadeModel(GL_FLAT);
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    glDisable(GL_CULL_FACE);
}

void draw(TovelShape* shape, const TovelDrawParams* params) {
    TovelRibbons::Private& priv = *TOVEL_RIBBONS(shape)->priv;
    // If memory runs out, the vector stays empty, nothing is drawn and the next draw tries again.
    if (priv.strips.empty()) {
        tovel::try_allocating("out of memory while calculating ribbons data",
                              [&] { priv.strips = build_strips(priv.data, priv.ribbon_width); });
    }
    if (priv.strips.empty()) return;

    apply_style(tovel_shape_get_style(shape), params);
    // glInterleavedArrays changes which client arrays are enabled and where they point; the scope
    // keeps that from reaching later drawing.
    const tovel::ClientAttribScope arrays(GL_CLIENT_VERTEX_ARRAY_BIT);
    glInterleavedArrays(GL_N3F_V3F, 0, priv.strips.data());
    int start = 0;
    for (const TovelRibbon& ribbon : priv.data.ribbons) {
        // Each vertex has two entries in strips, so lengths 3 and 4 draw 6 entries from 0 and then
        // 8 from 6. One call per ribbon keeps a quad from joining the end of one to the start of
        // the next.
        glDrawArrays(GL_QUAD_STRIP, 2 * start, 2 * ribbon.length);
        start += ribbon.length;
    }
}

void install_style_items() {
    tovel_style_item_install_colourl(FRONT_ITEM, "Ribbons front colour",
                                     "Colour of the front/outside of the ribbons", 1, 0, 0, 1);
    tovel_style_item_install_colourl(BACK_ITEM, "Ribbons back colour",
                                     "Colour of the back/inside of the ribbons", 0, 0, 1, 1);
}

// The order matters: pointers are tested before they are followed, and the number of dimensions
// before a dimension is read. The normals must match the vertices row for row, because read_data
// looks up a normal by its vertex index.
bool check_arrays(const TovelNumpyArray* vertices, const TovelNumpyArray* normals,
                  const TovelNumpyArray* ribbon_lengths) {
    TOVEL_RETURN_VAL_IF_FAIL(vertices != nullptr, false);
    TOVEL_RETURN_VAL_IF_FAIL(normals != nullptr, false);
    TOVEL_RETURN_VAL_IF_FAIL(ribbon_lengths != nullptr, false);
    TOVEL_RETURN_VAL_IF_FAIL(vertices->n_dims == 2, false);
    TOVEL_RETURN_VAL_IF_FAIL(vertices->dims[0] > 0, false);
    TOVEL_RETURN_VAL_IF_FAIL(vertices->dims[1] == 3, false);
    TOVEL_RETURN_VAL_IF_FAIL(normals->n_dims == 2, false);
    TOVEL_RETURN_VAL_IF_FAIL(normals->dims[0] > 0, false);
    TOVEL_RETURN_VAL_IF_FAIL(normals->dims[1] == 3, false);
    TOVEL_RETURN_VAL_IF_FAIL(normals->dims[0] == vertices->dims[0], false);
    TOVEL_RETURN_VAL_IF_FAIL(ribbon_lengths->n_dims == 1, false);
    TOVEL_RETURN_VAL_IF_FAIL(ribbon_lengths->dims[0] > 0, false);
    TOVEL_RETURN_VAL_IF_FAIL(tovel::lengths_fit(*ribbon_lengths, 0, vertices->dims[0]), false);
    return true;
}

}  // namespace

G_DEFINE_TYPE_WITH_CODE(TovelRibbons, tovel_ribbons, tovel_shape_get_type(), install_style_items();)

static void tovel_ribbons_init(TovelRibbons* ribbons) { ribbons->priv = new TovelRibbons::Private; }

static void tovel_ribbons_class_init(TovelRibbonsClass* klass) {
    G_OBJECT_CLASS(klass)->finalize = tovel::finalize_private<TovelRibbons>;
    TOVEL_SHAPE_CLASS(klass)->draw = draw;
    tovel::install_properties<TovelRibbons>(
        klass, {tovel::property<tovel_ribbons_get_ribbon_width, tovel_ribbons_set_ribbon_width>(
                   "ribbon_width", "Ribbon width", "Width of the ribbons in object space", 0,
                   G_MAXDOUBLE, DEFAULT_WIDTH)});
}

TovelRibbons* tovel_ribbons_new() { return tovel::new_object<TovelRibbons>(); }

TovelRibbons* tovel_ribbons_new_from_arrays(const TovelNumpyArray* vertices,
                                            const TovelNumpyArray* normals,
                                            const TovelNumpyArray* ribbon_lengths) {
    // The holder owns the new object until release() hands the reference to the caller. When the
    // arrays are refused, it drops the object on the way out.
    auto ribbons = tovel::adopt(tovel_ribbons_new());
    if (!tovel_ribbons_set_arrays(ribbons, vertices, normals, ribbon_lengths)) return nullptr;
    return ribbons.release();
}

gboolean tovel_ribbons_set_arrays(TovelRibbons* ribbons, const TovelNumpyArray* vertices,
                                  const TovelNumpyArray* normals,
                                  const TovelNumpyArray* ribbon_lengths) {
    TOVEL_RETURN_VAL_IF_FAIL(TOVEL_IS_RIBBONS(ribbons), FALSE);
    if (!check_arrays(vertices, normals, ribbon_lengths)) return FALSE;
    TovelRibbons::Private& priv = *ribbons->priv;
    const auto read = [&] { priv.data = read_data(vertices, normals, ribbon_lengths); };
    // Until this succeeds the shape still has its old arrays, strips and box, so a FALSE result
    // leaves it as it was.
    if (!tovel::try_allocating("out of memory (while setting ribbons data)", read)) return FALSE;

    // The strips belong to the old data. Assigning a new vector also gives up their storage
    // instead of keeping it until the next draw.
    priv.strips = std::vector<StripVertex>();
    tovel::place(&ribbons->parent, widened(priv.data.placement, priv.ribbon_width));
    tovel_shape_changed(&ribbons->parent);
    return TRUE;
}

// Counts the rows given, not the strip vertices, which are two for each vertex of a ribbon. It is
// 0 until arrays are set.
guint tovel_ribbons_get_n_vertices(TovelRibbons* ribbons) {
    TOVEL_RETURN_VAL_IF_FAIL(TOVEL_IS_RIBBONS(ribbons), 0);
    return ribbons->priv->data.vertices.size();
}

guint tovel_ribbons_get_n_ribbons(TovelRibbons* ribbons) {
    TOVEL_RETURN_VAL_IF_FAIL(TOVEL_IS_RIBBONS(ribbons), 0);
    return ribbons->priv->data.ribbons.size();
}

void tovel_ribbons_set_ribbon_width(TovelRibbons* ribbons, double ribbon_width) {
    TOVEL_RETURN_IF_FAIL(TOVEL_IS_RIBBONS(ribbons));
    TovelRibbons::Private& priv = *ribbons->priv;
    if (ribbon_width == priv.ribbon_width) return;
    // Emptied before the notification, so that a draw started by a handler cannot show strips of
    // the old width.
    priv.strips.clear();
    tovel::update_property(ribbons, "ribbon_width", priv.ribbon_width, ribbon_width);
    // Comes after the update so that the new width counts. It starts from the box of the bare
    // vertices, so margins do not add up: going from 1 to 3 leaves a margin of 3, not 4. Before
    // any arrays are set there may be no box to pass on.
    if (const auto box = widened(priv.data.placement, priv.ribbon_width).box) {
        tovel_shape_set_bbox(&ribbons->parent, &*box);
    }
    tovel_shape_changed(&ribbons->parent);
}

double tovel_ribbons_get_ribbon_width(TovelRibbons* ribbons) {
    TOVEL_RETURN_VAL_IF_FAIL(TOVEL_IS_RIBBONS(ribbons), DEFAULT_WIDTH);
    return ribbons->priv->ribbon_width;
}
