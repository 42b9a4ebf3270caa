// The classes Plane and AxisPlane.
#include "python/binding.h"

#include "lib/shapes/tovelaxisplane.h"
#include "lib/shapes/tovelplane.h"
#include "python/families.h"

namespace pytovel {

// The string after each setter is the keyword that Python callers may use for its argument, as in
// set_pitch(pitch=2), so renaming one changes the Python interface. Getters name none because they
// take no argument beyond the plane itself.
void add_planes(PyObject* module) {
    add_class<TovelPlane>(module, "Plane",
                          {
                              constructor(),
                              method("get_arrow_size", tovel_plane_get_arrow_size),
                              method("get_centre", tovel_plane_get_centre),
                              method("get_height", tovel_plane_get_height),
                              method("get_orient", tovel_plane_get_orient),
                              method("get_pitch", tovel_plane_get_pitch),
                              method("get_width", tovel_plane_get_width),
                              method("set_arrow_size", tovel_plane_set_arrow_size, "arrow_size"),
                              method("set_centre", tovel_plane_set_centre, "centre"),
                              method("set_height", tovel_plane_set_height, "height"),
                              method("set_orient", tovel_plane_set_orient, "orient"),
                              method("set_pitch", tovel_plane_set_pitch, "pitch"),
                              method("set_width", tovel_plane_set_width, "width"),
                          });
    // The members that share a name with those of Plane are listed again because they are bound to
    // the tovel_axis_plane functions. This class has dip and dip_azimuth where Plane has orient. A
    // keyword does not select the setter: set_dip(width=30) passes 30 to tovel_axis_plane_set_dip,
    // while set_width(width=30) passes it to tovel_axis_plane_set_width. Likewise, `height` is the
    // keyword of both set_dip_azimuth and set_height, so each pair must be kept apart by method
    // name when editing.
    add_class<TovelAxisPlane>(
        module, "AxisPlane",
        {
            constructor(),
            method("get_arrow_size", tovel_axis_plane_get_arrow_size),
            method("get_centre", tovel_axis_plane_get_centre),
            method("get_dip", tovel_axis_plane_get_dip),
            method("get_dip_azimuth", tovel_axis_plane_get_dip_azimuth),
            method("get_height", tovel_axis_plane_get_height),
            method("get_pitch", tovel_axis_plane_get_pitch),
            method("get_width", tovel_axis_plane_get_width),
            method("set_arrow_size", tovel_axis_plane_set_arrow_size, "arrow_size"),
            method("set_centre", tovel_axis_plane_set_centre, "centre"),
            // Callers know the next two by these keywords.
            method("set_dip", tovel_axis_plane_set_dip, "width"),
            method("set_dip_azimuth", tovel_axis_plane_set_dip_azimuth, "height"),
            method("set_height", tovel_axis_plane_set_height, "height"),
            method("set_pitch", tovel_axis_plane_set_pitch, "pitch"),
            method("set_width", tovel_axis_plane_set_width, "width"),
        });
}

}  // namespace pytovel
