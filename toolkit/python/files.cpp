// Wrappers for point, scan and mesh files.

#include "toolkit/python/call.h"

#include "toolkit/formats/dxf.h"
#include "toolkit/formats/iges.h"
#include "toolkit/formats/obj.h"
#include "toolkit/formats/scan_files.h"
#include "toolkit/formats/stl.h"
#include "toolkit/formats/text_points.h"
#include "toolkit/formats/vrml.h"
#include "toolkit/python/file_stream.h"
#include "toolkit/python/module.h"
#include "toolkit/python/records.h"

namespace korvane {
namespace {

/// Runs `reader(InputFile, Feedback*)` on a Python file.
template <class Reader>
void load(Call& call, PyObject* file, FileStream::Content content, Reader reader) {
    // A failing reader leaves this function by exception, and the destructor of `stream` then puts
    // the unread bytes back without losing that exception.
    FileStream stream(file, FileStream::READ, content);
    const InputFile input = stream.input();
    // Two errors can arise at once: the file object's own, and the one that `call.run` raises for
    // the reader's code. The wrapper links them, so that Python shows the first as the cause of
    // the second.
    stream.chain_errors([&] { call.run([&](Feedback* record) { return reader(input, record); }); });
    // Reached only after a successful read. It still raises if the object cannot be moved back or
    // raised earlier, so a reader that took a failed `read` for the end of the file does not pass
    // as a success.
    stream.return_unread();
}

/// Runs `writer(FILE*, Feedback*)` on a Python file.
template <class Writer>
Ref save(Call& call, PyObject* file, FileStream::Content content, Writer writer) {
    // Nothing is returned to the object here, unlike in `load`: a writer's last bytes leave
    // through `flush` below.
    FileStream stream(file, FileStream::WRITE, content);
    stream.chain_errors([&] {
        call.run([&](Feedback* record) -> int {
            const int code = writer(stream.get(), record);
            // The flush comes first in the condition, so it runs even when the writer failed. The
            // writer's own code then takes precedence. Only a writer that returned `API_OK` and
            // whose flush fails goes on to the lines below, which report the save as failed;
            // without them, data still in the buffer could be lost unnoticed.
            if (stream.flush() || code != API_OK) return code;
            FileStatus_ReportSave(record, API_WRITE_FAILED);
            return API_WRITE_FAILED;
        });
    });
    return none();
}

/// The body of the importers that take only a file and a feedback object.
template <class Record, class Result>
void import_into(Result& result, PyObject* args, FileStream::Content content,
                 int (*reader)(Record*, const InputFile&, int*, Feedback*)) {
    // The readers need somewhere to put `line`, but nothing here uses it afterwards. The result is
    // filled in place, and belongs to the caller, which converts it once this returns.
    PyObject *file, *feedback;
    parse_arguments(args, "OO", &file, &feedback);
    Call call(feedback);
    int line = 0;
    load(call, file, content, [&](const InputFile& input, Feedback* record) {
        return reader(&result, input, &line, record);
    });
}

/// The values of a named set, or None.
Ref set_values(const PointList& list, const char* name) {
    // `alt` has no initial value, so it may be read only after the lookup has succeeded. A set
    // that is absent is not an error: the caller gets None in its place.
    int alt;
    if (PointList_FindAltArray(&list, name, &alt) != API_OK) return none();
    return Array_FromDoubles(PointList_Value(&list, alt), list.Length);
}

// Gives six items: the dimension, locations, values, accuracies, gradients and the tuple of named
// sets. The dimension comes first because the caller of `import_txt` cannot know it beforehand.
template <int Dim>
Ref point_list_result(const PointList& list) {
    return tuple_of(
        Dim, Array_FromPoints<Dim>(list.Location, list.Length),
        Array_FromDoubles(list.Value, list.Length), Array_FromDoubles(list.Accuracy, list.Length),
        Array_FromPoints<Dim>(list.Gradient, list.Length), Convert_AltArraysToTuple<Dim>(list));
}

// Origins and sizes have one entry for each scan, while locations have one for each point of all
// scans together. Whatever is passed as `more` is appended: `import_ptx` gives three items and
// `import_pto` four, the last of them None if the file has no intensities.
template <class... More>
Ref scan_result(const Scan& scan, const More&... more) {
    return tuple_of(Array_FromPoints<3>(scan.ScanOrigin, scan.NumScans),
                    Array_FromInts(scan.ScanSize, scan.NumScans),
                    Array_FromPoints<3>(scan.Location, scan.Length), more...);
}

// The dimension is known only once the file has been read, so the loader is given a list of each
// kind and says through `dimension` which one counts. Any value but 2, the initial 0 included,
// selects the three-dimensional list.
Ref import_txt(PyObject* args) {
    PyObject *file, *feedback;
    const char *format, *comment;
    parse_arguments(args, "OssO", &file, &format, &comment, &feedback);

    Call call(feedback);
    OwnedPointList points2, points3;
    int dimension = 0;
    // The loader takes `comment` before `format`, the reverse of the Python arguments. Both are C
    // strings, so the compiler would not notice a swap.
    load(call, file, FileStream::TEXT, [&](const InputFile& input, Feedback* record) {
        return Korvane_Txt_Load(&points2, &points3, &dimension, input, comment, format, record);
    });
    return dimension == 2 ? point_list_result<2>(points2) : point_list_result<3>(points3);
}

Ref import_pto(PyObject* args) {
    OwnedScan scan;
    import_into(scan, args, FileStream::TEXT, Korvane_Pto_Load);
    return scan_result(scan, set_values(scan, PTO_INTENSITY_SET));
}

Ref import_ptx(PyObject* args) {
    OwnedScan scan;
    import_into(scan, args, FileStream::TEXT, Korvane_Ptx_LoadAndCompress);
    return scan_result(scan);
}

// The result is the tuple of the mesh with one more item for the colours: None, or a triple of
// red, green and blue.
Ref import_obj(PyObject* args) {
    OwnedMesh mesh;
    import_into(mesh, args, FileStream::TEXT, Korvane_Obj_Load);
    const auto& [red, green, blue] = OBJ_COLOUR_SETS;
    // With no named sets at all the colours are a single None. Otherwise they are a triple, in
    // which a set that is missing is None by itself.
    const Ref colours =
        mesh.NumAltArrays == 0
            ? none()
            : tuple_of(set_values(mesh, red), set_values(mesh, green), set_values(mesh, blue));
    // The colours are wrapped in a tuple of one, so that the concatenation adds exactly one item.
    // Without that a triple would be spread over three items, and None, which is no sequence,
    // would make the call fail.
    return Ref::take(PySequence_Concat(Convert_MeshToTuple(mesh).get(), tuple_of(colours).get()));
}

// STL has a text and a binary form, and which one a file holds shows only in its content, so the
// file must give bytes. The format knows only triangles, hence no quads in the result.
Ref import_stl(PyObject* args) {
    OwnedMesh mesh;
    import_into(mesh, args, FileStream::BINARY, Korvane_Stl_Load);
    return tuple_of(Array_FromPoints<3>(mesh.Location, mesh.Length),
                    Array_FromTris(mesh.Tri, mesh.NumTri));
}

/// The readers take no NaN or infinity, so the writers refuse to write one.
template <int Dim>
void require_finite_fields(const char* set_name, int length, const PointFields& fields) {
    // Fields that are null were not given and pass. `width` is the number of columns: 1 for values
    // and accuracies, `Dim` for gradients.
    const auto field = [&](const char* name, const double* values, int width) {
        if (!values) return;
        // Declared outside the `if` because `name` may point into it until the check below is
        // done. For a set called "red" the label of its values is "red.value".
        char label[MESSAGE_SIZE];
        if (set_name) {
            format_text(label, "%s.%s", set_name, name);
            name = label;
        }
        // The width is widened before it is multiplied, since the product may exceed an `int`:
        // 800,000,000 points of 3 columns make 2,400,000,000 numbers.
        require_finite(name, values, static_cast<size_t>(width) * length, width);
    };
    field("value", fields.Value, 1);
    field("accuracy", fields.Accuracy, 1);
    field("gradient", fields.Gradient, Dim);
}

template <int Dim>
void require_finite_list(const PointList& list) {
    require_finite("location", list.Location, size_t{Dim} * list.Length, Dim);
    // The list's own fields have no set name, so they appear in messages as plain "value",
    // "accuracy" or "gradient".
    require_finite_fields<Dim>(nullptr, list.Length, list);
    for (int set = 0; set < list.NumAltArrays; ++set) {
        require_finite_fields<Dim>(list.AltArrays[set].Name, list.Length, list.AltArrays[set]);
    }
}

void require_finite_mesh(const Mesh3& mesh) {
    require_finite("points", mesh.Location, size_t{3} * mesh.Length, 3);
    // Normals are held in `Gradient`, which is null for a mesh without them. The count is then 0,
    // so that nothing is read through the null pointer.
    require_finite("normals", mesh.Gradient, mesh.Gradient ? size_t{3} * mesh.Length : 0, 3);
}

template <int Dim>
Ref export_txt(PyObject* args) {
    PyObject *file, *location, *value, *accuracy, *gradient, *sets, *feedback;
    const char* format;
    parse_arguments(args, "OOOOOOsO", &file, &location, &value, &accuracy, &gradient, &sets,
                    &format, &feedback);

    Call call(feedback);
    PointList list =
        Convert_PointList<Dim>(call, location, value, accuracy, gradient, {.location = "location"});
    // Adds the named sets to the list, so it must come after the list is made and before the
    // check, which covers them too. The check in turn precedes `save`, so a bad number raises
    // before anything is written.
    Convert_AltArrays<Dim>(call, sets, &list);
    require_finite_list<Dim>(list);
    return save(call, file, FileStream::TEXT, [&](std::FILE* stream, Feedback* record) {
        return Korvane_Txt_Save(Dim, &list, stream, format, record);
    });
}

// The arguments as parsed, without a reference of their own. The pointers have no initial value
// and must be filled by `parse_arguments` before use.
struct ColourArguments {
    PyObject* red;
    PyObject* green;
    PyObject* blue;
    double rgbmax;
};

/// Writes by `Plain`, or by `Coloured` if red is given.
template <auto Plain, auto Coloured>
Ref save_coloured(Call& call, PyObject* file, const Mesh3& mesh, const ColourArguments& colours) {
    // Red alone decides. Without it green, blue and `rgbmax` are neither used nor checked.
    if (!given(colours.red)) {
        return save(call, file, FileStream::TEXT, [&](std::FILE* stream, Feedback* record) {
            return Plain(&mesh, stream, record);
        });
    }
    // Checks one colour and gives its numbers. The pointer is used after the local `array` has
    // ended, so it relies on the storage being kept beyond that.
    const auto channel = [&](PyObject* object, const char* name) {
        const Array<double> array =
            given(object) ? Array_DoublesArg(call, object, ANY_SIZE, name) : Array<double>();
        // Red is known to be given by now, so this catches green or blue left out beside it, for
        // example "green: RGB arrays have incorrect length: None".
        if (!array)
            raise_error(PyExc_ValueError, "%s: RGB arrays have incorrect length: None", name);
        // The conversion accepts any size so that the mismatch can be reported here with both
        // counts, such as 5 values for 8 points.
        if (array.size() != mesh.Length) {
            raise_error(PyExc_ValueError,
                        "%s: RGB arrays have incorrect length: %d values for %d points", name,
                        array.size(), mesh.Length);
        }
        require_finite(name, array.data(), array.size());
        return array.data();
    };
    const double *red = channel(colours.red, "red"), *green = channel(colours.green, "green"),
                 *blue = channel(colours.blue, "blue");
    require_finite("rgbmax", colours.rgbmax);
    return save(call, file, FileStream::TEXT, [&](std::FILE* stream, Feedback* record) {
        return Coloured(&mesh, red, green, blue, colours.rgbmax, stream, record);
    });
}

Ref export_obj(PyObject* args) {
    PyObject *file, *points, *normals, *tris, *quads, *feedback;
    ColourArguments colours;
    parse_arguments(args, "OOOOOOOOdO", &file, &points, &normals, &tris, &quads, &colours.red,
                    &colours.green, &colours.blue, &colours.rgbmax, &feedback);

    Call call(feedback);
    // `normals` is the third Python argument but the last one here. All are plain object pointers,
    // so a wrong order would compile.
    const Mesh3 mesh = Convert_Mesh(call, points, tris, quads, normals);
    require_finite_mesh(mesh);
    return save_coloured<Korvane_Obj_Save, Korvane_Obj_SaveRGB>(call, file, mesh, colours);
}

Ref export_vrml(PyObject* args) {
    PyObject *file, *points, *tris, *quads, *feedback;
    ColourArguments colours;
    parse_arguments(args, "OOOOOOOdO", &file, &points, &tris, &quads, &colours.red, &colours.green,
                    &colours.blue, &colours.rgbmax, &feedback);

    Call call(feedback);
    const Mesh3 mesh = Convert_Mesh(call, points, tris, quads);
    require_finite_mesh(mesh);
    return save_coloured<Korvane_Vrml_Save, Korvane_Vrml_SaveRGB>(call, file, mesh, colours);
}

Ref export_stl(PyObject* args) {
    PyObject *file, *points, *tris, *feedback;
    int ascii;
    parse_arguments(args, "OOOiO", &file, &points, &tris, &ascii, &feedback);

    Call call(feedback);
    const Mesh3 mesh = Convert_Mesh(call, points, tris, nullptr);
    require_finite_mesh(mesh);
    // The one flag chooses both the stream's mode and the form that the writer produces. The two
    // must agree, or a binary stream would be asked for text or the reverse.
    return save(call, file, ascii ? FileStream::TEXT : FileStream::BINARY,
                [&](std::FILE* stream, Feedback* record) {
                    return Korvane_Stl_Save(&mesh, stream, ascii, record);
                });
}

/// For the writers that take a mesh and one number.
template <auto Writer>
Ref export_with_option(PyObject* args) {
    PyObject *file, *points, *tris, *quads, *feedback;
    int option;
    parse_arguments(args, "OOOOiO", &file, &points, &tris, &quads, &option, &feedback);

    Call call(feedback);
    const Mesh3 mesh = Convert_Mesh(call, points, tris, quads);
    require_finite_mesh(mesh);
    // `option` goes to `Writer` as it came, so its meaning and its range are a matter for each
    // writer.
    return save(call, file, FileStream::TEXT, [&](std::FILE* stream, Feedback* record) {
        return Writer(&mesh, stream, option, record);
    });
}

}  // namespace

void add_files(PyObject* module) {
    // Static because Python's function objects keep pointers to these entries, which must
    // therefore outlive this call. The empty entry marks the end of the table.
    static PyMethodDef functions[] = {
        function<import_obj>("import_obj"),
        function<import_stl>("import_stl"),
        function<import_pto>("import_pto"),
        function<import_ptx>("import_ptx"),
        function<import_txt>("import_txt"),
        function<export_txt<2>>("export_txt2"),
        function<export_txt<3>>("export_txt3"),
        function<export_obj>("export_obj"),
        function<export_with_option<Korvane_Dxf_Save>>("export_dxf"),
        function<export_stl>("export_stl"),
        function<export_vrml>("export_vrml"),
        function<export_with_option<Korvane_Iges_Save>>("export_iges"),
        {},
    };
    Module_AddFunctions(module, functions);
}

}  // namespace korvane
