// The classes Landmarks, Watermark and Teapot.
#include "python/binding.h"

#include "lib/shapes/tovellandmarks.h"
#include "lib/shapes/tovelteapot.h"
#include "lib/shapes/tovelwatermark.h"
#include "python/families.h"

namespace pytovel {
namespace {

// Adapts landmark, watermark and teapot shapes to Python, with wrappers where a library function
// cannot be bound as it stands. The landmark wrappers choose between a plain and a coloured
// library call, depending on whether a colour was given, or turn a failed lookup into an
// exception. Watermark outlines pass through outline_data, from the constructor and from
// set_from_data alike, because the library gets a bare pointer and finds the end by a marker.
// Control enters at add_marks.
void append_landmark(TovelLandmarks* landmarks, const TovelVector* point, const TovelRgba* colour) {
    colour ? tovel_landmarks_append_colour(landmarks, point, *colour)
           : tovel_landmarks_append(landmarks, point);
}

// The colour is optional and arrives as null when left out; it may be dereferenced only on the
// first branch.
void set_landmark(TovelLandmarks* landmarks, int index, const TovelVector* point,
                  const TovelRgba* colour) {
    colour ? tovel_landmarks_setitem_colour(landmarks, index, point, *colour)
           : tovel_landmarks_setitem(landmarks, index, point);
}

// Only index is named as an argument in the class table; point and colour are filled in by the
// library as results. A false return becomes an IndexError that shows the index asked for.
void get_landmark(TovelLandmarks* landmarks, int index, TovelVector* point, TovelRgba* colour) {
    if (!tovel_landmarks_getitem(landmarks, index, point, colour)) {
        raise(PyExc_IndexError, "landmark index out of range (%d)", index);
    }
}

void add_landmarks(PyObject* module) {
    add_class<TovelLandmarks>(
        module, "Landmarks",
        {
            constructor(),
            method("append", append_landmark, "point", optional("colour"))
                .named_in_errors("TovelLandmarks.append_colour"),
            method("clear", tovel_landmarks_clear),
            method("count", tovel_landmarks_count),
            method("delitem", tovel_landmarks_delitem, "index"),
            method("get_default_colour", tovel_landmarks_get_default_colour),
            method("get_selected_colour", tovel_landmarks_get_selected_colour),
            method("get_size", tovel_landmarks_get_size),
            method("getitem", get_landmark, "index"),
            method("set_default_colour", tovel_landmarks_set_default_colour, "default_colour"),
            method("set_selected_colour", tovel_landmarks_set_selected_colour, "selected_colour"),
            method("set_size", tovel_landmarks_set_size, "size"),
            method("setitem", set_landmark, "index", "point", optional("colour"))
                .named_in_errors("TovelLandmarks.setitem_colour"),
        });
}

/// A copy of the pairs in `data` up to the end marker, which the library relies on to stop.
std::vector<double> outline_data(PyObject* data, double end_marker) {
    constexpr Py_ssize_t LEAST_ROWS = 4;
    // The search below finds row r at element 2 * r, which holds only for contiguous data with two
    // columns. The column count is checked next, before any element is read.
    const Array<double> pairs = contiguous_array<double>(data, 2, 2);
    if (pairs.shape[0] < LEAST_ROWS || pairs.shape[1] != 2) {
        raise(PyExc_ValueError, "'data' must have at least 4 rows and exactly 2 columns");
    }
    for (Py_ssize_t row = 0; row < pairs.shape[0]; ++row) {
        // Only the first column is compared, and exactly. The marker's row is kept and later rows
        // are dropped: a marker in row 3 of 6 gives 2 * (3 + 1) = 8 numbers, which are rows 0 to
        // 3.
        if (pairs.data[2 * row] == end_marker) return {pairs.data, pairs.data + 2 * (row + 1)};
    }
    raise(PyExc_ValueError, "'data' must have a row that starts with the end marker");
}

void init_watermark(Construction<TovelWatermark> self, PyObject* data, double end,
                    double end_polygon, double end_contour) {
    // With no data the watermark is created as the library makes it, and the markers are ignored.
    if (!data) {
        self.create();
        return;
    }
    // The outline is checked before create(), so an unusable array raises while there is still no
    // object to undo.
    const std::vector<double> pairs = outline_data(data, end);
    if (!tovel_watermark_set_from_data(self.create(), pairs.data(), end, end_polygon,
                                       end_contour)) {
        raise(PyExc_RuntimeError, "could not create TovelWatermark object");
    }
}

void set_outline(TovelWatermark* watermark, PyObject* data, double end, double end_polygon,
                 double end_contour) {
    // The temporary vector lives until the end of this statement, so its pointer holds for the
    // whole call but no longer.
    tovel_watermark_set_from_data(watermark, outline_data(data, end).data(), end, end_polygon,
                                  end_contour);
}

void add_watermark(PyObject* module) {
    // The constructor and set_from_data share these defaults, so an array laid out for one also
    // suits the other. The end marker is also the value that outline_data searches for.
    const auto end = optional("end_marker", -3.0);
    const auto end_polygon = optional("end_polygon_marker", -2.0);
    const auto end_contour = optional("end_contour_marker", -1.0);
    add_class<TovelWatermark>(
        module, "Watermark",
        {
            constructor(init_watermark, optional("data"), end, end_polygon, end_contour)
                .named_in_errors("TovelWatermark.__init__"),
            method("set_from_data", set_outline, "data", end, end_polygon, end_contour)
                .named_in_errors("TovelWatermark.__init__"),
        });
}

}  // namespace

void add_marks(PyObject* module) {
    add_landmarks(module);
    add_watermark(module);
    add_class<TovelTeapot>(module, "Teapot",
                           {
                               constructor(),
                               method("get_centre", tovel_teapot_get_centre),
                               method("get_size", tovel_teapot_get_size),
                               method("set_centre", tovel_teapot_set_centre, "centre"),
                               method("set_size", tovel_teapot_set_size, "size"),
                           });
}

}  // namespace pytovel
