// What drawing code written in Python needs beside OpenGL itself: the class Glinfo, names for
// picking, window coordinates and text.
#include "python/binding.h"

#include <array>

#include "lib/gl/tovelglinfo.h"
#include "lib/gl/tovelopengl.h"
#include "lib/scene/tovelfont.h"
#include "python/families.h"

namespace pytovel {
namespace {

using Capabilities = std::vector<std::tuple<std::string, std::string>>;
using Names = std::vector<std::string>;

// Collects label and value pairs through the library's callback, so that Python gets one finished
// list and needs no callback of its own. The strings are copied into the rows, which therefore do
// not depend on the library's pointers afterwards.
Capabilities capabilities(TovelGlinfo* glinfo) {
    Capabilities rows;
    // The lambda captures nothing, which is what lets it convert to a plain C function pointer.
    // The vector has to reach it through the gpointer instead, and the cast must name the same
    // type as the address passed below.
    const auto append = [](const char* label, const char* value, gpointer list) {
        static_cast<Capabilities*>(list)->emplace_back(label, value);
    };
    // The address of rows is good only until this function returns, so append must have run for
    // the last time when this call ends.
    tovel_glinfo_foreach_capability(glinfo, append, &rows);
    return rows;
}

// Works like capabilities, but the callback brings a single string, so the result is a flat list
// of names.
Names extensions(TovelGlinfo* glinfo) {
    Names names;
    const auto append = [](const char* name, gpointer list) {
        static_cast<Names*>(list)->emplace_back(name);
    };
    tovel_glinfo_foreach_extension(glinfo, append, &names);
    return names;
}

// A C array cannot be returned by value, so a field of two numbers is read through a function that
// packs both into a tuple. A field holding 4096 and 2048 reads as (4096, 2048). The [2] in the
// parameter type makes a field of any other length fail to compile.
template <typename T>
Member pair_attribute(const char* name, T (TovelGlinfo::*field)[2]) {
    // The pointer to member is captured by value because the lambda goes into the returned Member
    // and is used after this function has ended.
    return attribute(name, [field](TovelGlinfo* glinfo) {
        return std::tuple((glinfo->*field)[0], (glinfo->*field)[1]);
    });
}

void add_glinfo(PyObject* module) {
    // The two foreach functions take a C callback and are entered as not implemented; capabilities
    // and extensions give the same information as lists. The attributes marked returns_bool are
    // flags in the struct, which would otherwise come out as numbers. A new field that is an array
    // of two needs pair_attribute, not attribute.
    add_class<TovelGlinfo>(
        module, "Glinfo",
        {
            predicate("at_least_version", tovel_glinfo_at_least_version, "major", "minor",
                      "release"),
            method("capabilities", capabilities),
            method("extensions", extensions),
            not_implemented("foreach_capability"),
            not_implemented("foreach_extension"),
            predicate("has_extension", tovel_glinfo_has_extension, "extension"),
            method("print_", tovel_glinfo_print),
            attribute("vendor", &TovelGlinfo::vendor),
            attribute("renderer", &TovelGlinfo::renderer),
            attribute("version_full", &TovelGlinfo::version_full),
            attribute("version", &TovelGlinfo::version),
            attribute("version_major", &TovelGlinfo::version_major),
            attribute("version_minor", &TovelGlinfo::version_minor),
            attribute("version_release", &TovelGlinfo::version_release),
            attribute("bits_red", &TovelGlinfo::bits_red),
            attribute("bits_green", &TovelGlinfo::bits_green),
            attribute("bits_blue", &TovelGlinfo::bits_blue),
            attribute("bits_alpha", &TovelGlinfo::bits_alpha),
            attribute("bits_accum_red", &TovelGlinfo::bits_accum_red),
            attribute("bits_accum_green", &TovelGlinfo::bits_accum_green),
            attribute("bits_accum_blue", &TovelGlinfo::bits_accum_blue),
            attribute("bits_accum_alpha", &TovelGlinfo::bits_accum_alpha),
            attribute("bits_depth", &TovelGlinfo::bits_depth),
            attribute("bits_stencil", &TovelGlinfo::bits_stencil),
            attribute("max_stack_client_attrib", &TovelGlinfo::max_stack_client_attrib),
            attribute("max_stack_attrib", &TovelGlinfo::max_stack_attrib),
            attribute("max_stack_modelview", &TovelGlinfo::max_stack_modelview),
            attribute("max_stack_name", &TovelGlinfo::max_stack_name),
            attribute("max_stack_projection", &TovelGlinfo::max_stack_projection),
            attribute("max_stack_texture", &TovelGlinfo::max_stack_texture),
            attribute("max_clip_planes", &TovelGlinfo::max_clip_planes),
            attribute("max_eval_order", &TovelGlinfo::max_eval_order),
            attribute("max_lights", &TovelGlinfo::max_lights),
            attribute("max_list_nexting", &TovelGlinfo::max_list_nexting),
            attribute("max_pixel_map_table", &TovelGlinfo::max_pixel_map_table),
            attribute("max_texture_size", &TovelGlinfo::max_texture_size),
            pair_attribute("max_viewport_dims", &TovelGlinfo::max_viewport_dims),
            attribute("aux_buffers", &TovelGlinfo::aux_buffers),
            attribute("subpixel_bits", &TovelGlinfo::subpixel_bits),
            pair_attribute("line_width_range", &TovelGlinfo::line_width_range),
            attribute("line_width_granularity", &TovelGlinfo::line_width_granularity),
            pair_attribute("point_size_range", &TovelGlinfo::point_size_range),
            attribute("point_size_granularity", &TovelGlinfo::point_size_granularity),
            attribute("double_buffer", &TovelGlinfo::double_buffer).returns_bool(),
            attribute("rgba_mode", &TovelGlinfo::rgba_mode).returns_bool(),
            attribute("stereo", &TovelGlinfo::stereo).returns_bool(),
        });
}

/// Pushes zeros, for the caller to replace. The library reads as many as it is told to.
void draw_find_numbers(int n_numbers) {
    // The generic parameter pack receives the zeros as separate arguments, since the library
    // function takes the numbers one by one and not as an array.
    const auto push = [n_numbers](auto... zeros) { tovel_draw_find_numbers(n_numbers, zeros...); };
    // The number of arguments in a call is fixed at compile time, while n_numbers is known only at
    // run time. So TOVEL_FIND_MAX_NUMBERS zeros are passed whatever the count: with n_numbers 2,
    // the first two matter and the others are ignored. The empty braces set the elements to zero.
    std::apply(push, std::array<guint, TOVEL_FIND_MAX_NUMBERS>{});
}

template <typename Draw>
Member text_drawing(const char* name, Draw draw, const char* text_keyword) {
    // The markup and string functions differ only in the keyword of their first argument. The
    // eight that follow have no defaults, so a caller must give them all, in this order or by
    // keyword.
    return function(name, draw, text_keyword, "u", "v", "w", "u_align", "v_align", "rotation",
                    "style", "params");
}

}  // namespace

void add_drawing(PyObject* module) {
    add_glinfo(module);
    // The begin and end functions, like lock and unlock, are bound separately, so the Python
    // caller has to pair them. The two texture functions are marked returns_new because they hand
    // over a newly made object, whose reference passes to Python.
    add_functions(
        module,
        {
            function("draw_find_numbers", draw_find_numbers, "n_numbers"),
            function("draw_find_replace_last_number", tovel_draw_find_replace_last_number,
                     "last_number"),
            function("draw_handle_number", tovel_draw_handle_number, "handle"),
            function("draw_screen_relative_begin", tovel_draw_screen_relative_begin, "params"),
            function("draw_screen_relative_end", tovel_draw_screen_relative_end),
            text_drawing("font_draw_markup", tovel_font_draw_markup, "markup"),
            text_drawing("font_draw_string", tovel_font_draw_string, "string"),
            function("font_texture_from_markup", tovel_font_texture_from_markup, "markup", "font")
                .returns_new(),
            function("font_texture_from_string", tovel_font_texture_from_string, "string", "font")
                .returns_new(),
            function("gl_lock_arrays", tovel_gl_lock_arrays, "first", "count", "params")
                .returns_bool(),
            function("gl_unlock_arrays", tovel_gl_unlock_arrays, "params").returns_bool(),
        });
}

}  // namespace pytovel
