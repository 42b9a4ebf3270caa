/// TovelGlinfo: a snapshot of the version, limits and extensions of the GL context that was current
/// when it was made. Its fields are public and never change.
#pragma once

#include "lib/base/tovelobject.h"

TOVEL_DECLARE_TYPE(TovelGlinfo, tovel_glinfo, GLINFO)

struct TovelGlinfo {
    GObject parent;

    GTree* extensions;  ///< the names of the GL and window-system extensions, as keys
    char* vendor;       ///< this and the next two are "(none)" if the GL gives nothing
    char* renderer;
    char* version_full;
    char* version;  ///< "2.1", or "2.1.3" when the release is not 0
    int version_major, version_minor, version_release;

    int bits_red, bits_green, bits_blue, bits_alpha;
    int bits_accum_red, bits_accum_green, bits_accum_blue, bits_accum_alpha;
    int bits_depth, bits_stencil;

    int max_stack_client_attrib, max_stack_attrib, max_stack_modelview, max_stack_name;
    int max_stack_projection, max_stack_texture;
    int max_clip_planes, max_eval_order, max_lights;
    int max_list_nexting;  ///< display-list nesting; Python knows it by this spelling
    int max_pixel_map_table, max_texture_size;
    int max_viewport_dims[2];  ///< width, height
    int aux_buffers, subpixel_bits;

    double line_width_range[2];  ///< minimum, maximum
    double line_width_granularity;
    double point_size_range[2];
    double point_size_granularity;

    gboolean double_buffer, rgba_mode, stereo;
};

struct TovelGlinfoClass {
    GObjectClass parent_class;
};

using TovelGlinfoExtensionFunc = void (*)(const char* name, gpointer data);
using TovelGlinfoCapabilityFunc = void (*)(const char* label, const char* value, gpointer data);

/// Describes the GL context that is current on this thread.
TovelGlinfo* tovel_glinfo_new();

gboolean tovel_glinfo_at_least_version(TovelGlinfo* glinfo, int major, int minor, int release);

/// Whether an extension of exactly that name is offered.
gboolean tovel_glinfo_has_extension(TovelGlinfo* glinfo, const char* name);

/// Calls `func` for each extension, in the byte order of the names.
void tovel_glinfo_foreach_extension(TovelGlinfo* glinfo, TovelGlinfoExtensionFunc func,
                                    gpointer data);

/// Calls `func` for each row of a readable report on the other fields.
void tovel_glinfo_foreach_capability(TovelGlinfo* glinfo, TovelGlinfoCapabilityFunc func,
                                     gpointer data);

/// Prints the capabilities and the extensions on standard output.
void tovel_glinfo_print(TovelGlinfo* glinfo);

/// The entry point of an extension function. The window system may return one for any name at all,
/// so call it only if tovel_glinfo_has_extension() vouches for it.
GCallback tovel_glinfo_get_proc_address(TovelGlinfo* glinfo, const char* name);
