/*
 * Asks the current GL context for its strings, limits and extensions once, when the object is
 * created, and answers from the stored values afterwards. The table of integer capabilities drives
 * both the queries and the report, so the two cannot drift apart. Extensions of GL and of the
 * window system go into one sorted tree that owns their names. Printing is built on the two
 * foreach functions. Apart from creation and the lookup of function addresses, nothing here turns
 * to GL or the window system.
 */
#include "lib/gl/tovelglinfo.h"

#include <GL/gl.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <tuple>

#include "lib/base/numbertext.h"
#include "lib/base/tovelowners.h"
#include "lib/gl/windowsystem.h"

using tovel::number_text;

G_DEFINE_TYPE(TovelGlinfo, tovel_glinfo, G_TYPE_OBJECT)

namespace {

constexpr size_t MAX_VALUE_LENGTH = 255;
// Counts names and the spaces after them, but not the two spaces that indent a line.
constexpr size_t EXTENSION_LINE_LENGTH = 75;

// Ties a field to the GL query that fills it and the label that reports it. A new row in the table
// below is thereby both queried and reported.
struct IntegerCapability {
    int TovelGlinfo::*field;
    GLenum query;
    const char* label;
};

/// The integers that open the report, in its order.
constexpr IntegerCapability INTEGER_CAPABILITIES[] = {
    {&TovelGlinfo::bits_red, GL_RED_BITS, "Red bits"},
    {&TovelGlinfo::bits_green, GL_GREEN_BITS, "Green bits"},
    {&TovelGlinfo::bits_blue, GL_BLUE_BITS, "Blue bits"},
    {&TovelGlinfo::bits_alpha, GL_ALPHA_BITS, "Alpha bits"},
    {&TovelGlinfo::bits_accum_red, GL_ACCUM_RED_BITS, "Accum. red bits"},
    {&TovelGlinfo::bits_accum_green, GL_ACCUM_GREEN_BITS, "Accum. green bits"},
    {&TovelGlinfo::bits_accum_blue, GL_ACCUM_BLUE_BITS, "Accum. blue bits"},
    {&TovelGlinfo::bits_accum_alpha, GL_ACCUM_ALPHA_BITS, "Accum. alpha bits"},
    {&TovelGlinfo::bits_depth, GL_DEPTH_BITS, "Depth bits"},
    {&TovelGlinfo::bits_stencil, GL_STENCIL_BITS, "Stencil bits"},
    {&TovelGlinfo::max_stack_attrib, GL_MAX_ATTRIB_STACK_DEPTH, "Max. attrib stack"},
    {&TovelGlinfo::max_stack_client_attrib, GL_MAX_CLIENT_ATTRIB_STACK_DEPTH,
     "Max. client attrib stack"},
    {&TovelGlinfo::max_stack_modelview, GL_MAX_MODELVIEW_STACK_DEPTH,
     "Max. modelview matrix stack"},
    {&TovelGlinfo::max_stack_projection, GL_MAX_PROJECTION_STACK_DEPTH,
     "Max. projection matrix stack"},
    {&TovelGlinfo::max_stack_texture, GL_MAX_TEXTURE_STACK_DEPTH, "Max. texture matrix stack"},
    {&TovelGlinfo::max_stack_name, GL_MAX_NAME_STACK_DEPTH, "Max. name stack"},
    {&TovelGlinfo::max_clip_planes, GL_MAX_CLIP_PLANES, "Max. clipping planes"},
    {&TovelGlinfo::max_eval_order, GL_MAX_EVAL_ORDER, "Max. eval order"},
    {&TovelGlinfo::max_lights, GL_MAX_LIGHTS, "Max. lights"},
    {&TovelGlinfo::max_list_nexting, GL_MAX_LIST_NESTING, "Max. display list nesting"},
    {&TovelGlinfo::max_pixel_map_table, GL_MAX_PIXEL_MAP_TABLE, "Max. pixel map table"},
};

const char* gl_string(GLenum name) { return reinterpret_cast<const char*>(glGetString(name)); }

// Never returns null, so the results can go straight to sscanf() and std::string. glGetString()
// gives null on an error, which becomes "(none)". finalize() frees the copy.
char* copy_gl_string(GLenum name) {
    const char* text = gl_string(name);
    return g_strdup(text != nullptr ? text : "(none)");
}

gboolean gl_flag(GLenum name) {
    // A GLboolean is one byte and a gboolean an int, so GL cannot write to the result directly.
    // The flag stays false if the query fails.
    GLboolean flag = GL_FALSE;
    glGetBooleanv(name, &flag);
    return flag != GL_FALSE;
}

void parse_version(TovelGlinfo& info) {
    int& major = info.version_major;
    int& minor = info.version_minor;
    int& release = info.version_release;
    // Nine digits always fit an int. Two numbers are enough, and the release then keeps the 0 that
    // GObject filled in: "3.1 Mesa" gives 3, 1 and 0, while "(none)" gives no number and falls
    // back to 1.1.
    if (std::sscanf(info.version_full, "%9d.%9d.%9d", &major, &minor, &release) < 2) {
        g_warning("cannot parse opengl version '%s', assuming 1.1", info.version_full);
        major = minor = 1;
    }
    // A release of 0 is left out, so "4.6.0" is stored as "4.6" and "2.1.2" stays whole.
    info.version = release != 0 ? g_strdup_printf("%d.%d.%d", major, minor, release)
                                : g_strdup_printf("%d.%d", major, minor);
}

void query_limits(TovelGlinfo& info) {
    for (const IntegerCapability& row : INTEGER_CAPABILITIES) {
        // A failed query leaves its field untouched, at the 0 that GObject filled in.
        glGetIntegerv(row.query, &(info.*row.field));
    }
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &info.max_texture_size);
    // GL writes two values here, as it does for the line width and point size ranges below, so
    // these fields must be arrays of two.
    glGetIntegerv(GL_MAX_VIEWPORT_DIMS, info.max_viewport_dims);
    glGetIntegerv(GL_AUX_BUFFERS, &info.aux_buffers);
    glGetIntegerv(GL_SUBPIXEL_BITS, &info.subpixel_bits);
    glGetDoublev(GL_LINE_WIDTH_RANGE, info.line_width_range);
    glGetDoublev(GL_LINE_WIDTH_GRANULARITY, &info.line_width_granularity);
    glGetDoublev(GL_POINT_SIZE_RANGE, info.point_size_range);
    glGetDoublev(GL_POINT_SIZE_GRANULARITY, &info.point_size_granularity);
    info.double_buffer = gl_flag(GL_DOUBLEBUFFER);
    info.rgba_mode = gl_flag(GL_RGBA_MODE);
    info.stereo = gl_flag(GL_STEREO);
}

// Sets the order of the tree, and so the byte order in which extensions are listed.
int compare_names(gconstpointer a, gconstpointer b, gpointer /*data*/) {
    return std::strcmp(static_cast<const char*>(a), static_cast<const char*>(b));
}

void add_extensions(GTree* extensions, const char* list) {
    // Either source may have no list to give, which adds nothing.
    if (list == nullptr) return;
    const tovel::Owned<char*, g_strfreev> names(g_strsplit(list, " ", -1));
    for (char** name = names.get(); *name != nullptr; ++name) {
        // Splitting "A B " yields "A", "B" and an empty string, which is skipped. The tree needs a
        // copy, since the split list is freed on return. If both sources name an extension, the
        // tree keeps one key and frees the other. The values are all null; only the keys matter.
        if (**name != '\0') g_tree_insert(extensions, g_strdup(*name), nullptr);
    }
}

std::string range_text(const double range[2]) {
    return number_text(range[0]) + " to " + number_text(range[1]);
}

std::string size_text(int width, int height) {
    return std::to_string(width) + " by " + std::to_string(height);
}

// Destroying the tree also frees the names, through the g_free it was created with. The parent's
// finalize comes last, as it disposes of the object itself.
void finalize(GObject* object) {
    TovelGlinfo* info = TOVEL_GLINFO(object);
    g_tree_destroy(info->extensions);
    for (char* text : {info->vendor, info->renderer, info->version_full, info->version}) {
        g_free(text);
    }
    G_OBJECT_CLASS(tovel_glinfo_parent_class)->finalize(object);
}

}  // namespace

// Needs a current GL context. The full version string has to be fetched before parse_version()
// reads it, and the tree must exist before extensions are added.
static void tovel_glinfo_init(TovelGlinfo* info) {
    info->vendor = copy_gl_string(GL_VENDOR);
    info->renderer = copy_gl_string(GL_RENDERER);
    info->version_full = copy_gl_string(GL_VERSION);
    parse_version(*info);
    query_limits(*info);
    info->extensions = g_tree_new_full(compare_names, nullptr, g_free, nullptr);
    add_extensions(info->extensions, gl_string(GL_EXTENSIONS));
    add_extensions(info->extensions, tovel::window_system_extensions());
}

static void tovel_glinfo_class_init(TovelGlinfoClass* klass) {
    G_OBJECT_CLASS(klass)->finalize = finalize;
}

TovelGlinfo* tovel_glinfo_new() { return tovel::new_object<TovelGlinfo>(); }

gboolean tovel_glinfo_at_least_version(TovelGlinfo* glinfo, int major, int minor, int release) {
    TOVEL_RETURN_VAL_IF_FAIL(TOVEL_IS_GLINFO(glinfo), FALSE);
    // Tuples compare from the left, and a later number counts only if those before it are equal:
    // 2.0.0 is at least 1.5.9, but 1.4.9 is not at least 1.5.0.
    return std::tuple(glinfo->version_major, glinfo->version_minor, glinfo->version_release) >=
           std::tuple(major, minor, release);
}

gboolean tovel_glinfo_has_extension(TovelGlinfo* glinfo, const char* name) {
    TOVEL_RETURN_VAL_IF_FAIL(TOVEL_IS_GLINFO(glinfo), FALSE);
    TOVEL_RETURN_VAL_IF_FAIL(name != nullptr, FALSE);
    // Looks for the node because each stored value is null, so g_tree_lookup() would give null for
    // a known name too. The whole name has to match.
    return g_tree_lookup_node(glinfo->extensions, name) != nullptr;
}

void tovel_glinfo_foreach_extension(TovelGlinfo* glinfo, TovelGlinfoExtensionFunc func,
                                    gpointer data) {
    TOVEL_RETURN_IF_FAIL(TOVEL_IS_GLINFO(glinfo));
    for (GTreeNode* node = g_tree_node_first(glinfo->extensions); node != nullptr;
         node = g_tree_node_next(node)) {
        // The name belongs to the tree; a callback that keeps it beyond the life of the glinfo
        // must copy it.
        func(static_cast<const char*>(g_tree_node_key(node)), data);
    }
}

void tovel_glinfo_foreach_capability(TovelGlinfo* glinfo, TovelGlinfoCapabilityFunc func,
                                     gpointer data) {
    TOVEL_RETURN_IF_FAIL(TOVEL_IS_GLINFO(glinfo));
    const TovelGlinfo& info = *glinfo;
    const auto report = [&](const char* label, const std::string& value) {
        // The value is a temporary that ends with this call, so a callback has to copy what it
        // keeps. Longer values are cut to 255 bytes.
        func(label, value.substr(0, MAX_VALUE_LENGTH).c_str(), data);
    };
    const auto yes_or_no = [](gboolean flag) { return flag ? "yes" : "no"; };

    report("Vendor", info.vendor);
    report("Renderer", info.renderer);
    // This is the version as parsed, without the text that a driver may add to it.
    report("OpenGL Version", info.version);
    for (const IntegerCapability& row : INTEGER_CAPABILITIES) {
        report(row.label, std::to_string(info.*row.field));
    }
    report("Max. texture size", size_text(info.max_texture_size, info.max_texture_size));
    report("Max. viewport size", size_text(info.max_viewport_dims[0], info.max_viewport_dims[1]));
    report("Auxiliary buffers", std::to_string(info.aux_buffers));
    report("Subpixel position bits", std::to_string(info.subpixel_bits));
    report("Line width range", range_text(info.line_width_range));
    report("Line width granularity", number_text(info.line_width_granularity));
    report("Point size range", range_text(info.point_size_range));
    report("Point size granularity", number_text(info.point_size_granularity));
    report("Double buffered", yes_or_no(info.double_buffer));
    report("RGBA mode", yes_or_no(info.rgba_mode));
    report("Stereo", yes_or_no(info.stereo));
}

void tovel_glinfo_print(TovelGlinfo* glinfo) {
    TOVEL_RETURN_IF_FAIL(TOVEL_IS_GLINFO(glinfo));
    // Without captures these lambdas convert to the plain function pointers that the foreach
    // functions take, so the line length has to travel through `data`.
    const auto print_capability = [](const char* label, const char* value, gpointer /*data*/) {
        g_print("%s: %s\n", label, value);
    };
    const auto print_extension = [](const char* name, gpointer data) {
        size_t& line_length = *static_cast<size_t*>(data);
        const size_t length = std::strlen(name) + 1;
        // With 60 characters on the line, a name of 14 and its space make 75 and still fit; one of
        // 15 starts a new line. The test for an empty line keeps an overlong name from leaving a
        // blank line before it.
        if (line_length > 0 && line_length + length > EXTENSION_LINE_LENGTH) {
            g_print("\n  ");
            line_length = 0;
        }
        g_print("%s ", name);
        line_length += length;
    };

    tovel_glinfo_foreach_capability(glinfo, print_capability, nullptr);
    g_print("Extensions:\n  ");
    size_t line_length = 0;
    tovel_glinfo_foreach_extension(glinfo, print_extension, &line_length);
    g_print("\n");
}

// The glinfo is not looked at, so it may be null.
GCallback tovel_glinfo_get_proc_address(TovelGlinfo* /*glinfo*/, const char* name) {
    TOVEL_RETURN_VAL_IF_FAIL(name != nullptr, nullptr);
    return tovel::window_system_proc_address(name);
}
