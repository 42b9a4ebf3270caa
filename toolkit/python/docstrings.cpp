// The docstrings of the module's functions and classes, apart from the wrappers so that each
// reads as a page of help. Each opens with the signature, which `inspect.signature()` and `help()`
// read, and ends with the section of the guides in docs/ that says more; a test holds the
// arguments' names to those of the guides. A name that ends in <d> stands for the 2-D and the 3-D
// function, and <d> in its text for the dimension.

#include <string>
#include <unordered_map>

#include "toolkit/python/module.h"

namespace korvane {
namespace {

// One row of the table below. Rows are filled by position and both members have the same type, so
// a name and a text given in the wrong order would still compile. Both point at string literals,
// which last as long as the program: a row owns nothing and the table needs no work at start-up.
struct Docstring {
    // The key that docstring_of() looks up, once a final <d> has been replaced: fit<d> stands for
    // the keys fit2 and fit3, while isosurf is its own key. Only a <d> at the very end counts.
    // Anywhere else in the name it would stay in the key as it is, and the text would not be
    // expanded either. Case matters, as in simplifyRGB.
    const char* name;
    // Python splits the signature from the help only if the text starts with the function's own
    // name and an opening bracket, and the signature ends in a closing bracket, a line of two
    // hyphens and an empty line. Otherwise the object has no text signature and help() shows those
    // lines as prose. So the name here must change together with the one in the row, and no empty
    // line may come inside the signature. The two rows for types, FeedbackType and EvalWSType,
    // have no signature and start with prose.
    const char* text;
};

// The texts are raw strings: line breaks and quotes reach the reader as typed, and a closing
// bracket followed directly by a double quote ends the text, so that pair cannot occur inside one.
// A new row needs no other change here, as the array's size follows from its rows, and their order
// does not matter while the names differ. In a row whose name ends in <d>, write <d> for the
// dimension throughout; in any other row it is not replaced, which is why EvalWS spells out
// pointeval2/3.
constexpr Docstring DOCSTRINGS[] = {
    // Feedback, workspaces and threads
    {"Feedback", R"(Feedback(maxlevel, msghandler)
--

Makes an object that watches calls: pass it as their feedback argument.

msghandler is None, or is called as msghandler(level, text) on the calling thread for each message
up to maxlevel (LEVEL_NONE to LEVEL_DEBUG); errors become the exception's text instead. Setting
abort, from any thread, stops the call that uses the object.

Returns a FeedbackType object.
Raises TypeError if maxlevel is not an integer.
See docs/toolkit.md#feedback.)"},

    {"FeedbackType", R"(Watches calls into Korvane, and can abort them; made by Korvane.Feedback().

Attributes: abort (set it to stop the call), maxlevel and msghandler (which may be changed at any
time), progress (0 to 1, or None), runningfunc, starttime (milliseconds of time.monotonic()),
fitprogress (centres, accuracy) during a fit and isosurfprogress (vertices, triangles, quads)
during isosurf. One object serves one call at a time.
See docs/toolkit.md#feedback.)"},

    {"EvalWS", R"(EvalWS()
--

Makes an empty evaluation workspace, which keeps the trees and expansions of a fast evaluation
between calls with the same solution. Its one attribute, empty, is 1 until it is used.

Returns an EvalWS object: the evalws argument of pointeval2/3, grideval2/3 and isosurf.
See docs/evaluation.md#workspaces.)"},

    {"EvalWSType",
     R"(Keeps the work of fast evaluations between calls with the same solution; made by
Korvane.EvalWS(). Its one attribute, empty, is 1 until an evaluation has used it. One object serves
one call at a time.
See docs/evaluation.md#workspaces.)"},

    {"lower_current_thread_priority", R"(lower_current_thread_priority(lower_amount=1)
--

Steps the calling thread down the nice values 0, 5, 10 and 19, lower_amount times. Only a
privileged process can undo it, so call it in a worker thread.

Returns True.
Raises OSError below the last step, or when the system refuses.
See docs/toolkit.md#feedback.)"},

    // Solutions and duplicates
    {"transformrbf<d>", R"(transformrbf<d>(solution, matrix)
--

Moves a <d>-D solution without fitting again: the new function at Mx + t is the old one at x.
matrix is (<d> + 1, <d> + 1), or flat, with t in its last column; its last row is not read.

Returns a new solution dictionary.
Raises ValueError for a matrix that is not finite, or is not a rotation or reflection in 3-D, or a
rotation with a uniform scale in 2-D; RuntimeError for an inconsistent solution; MemoryError;
KeyError or TypeError for an argument of the wrong kind.
See docs/toolkit.md#solutions.)"},

    {"unique<d>", R"(unique<d>(points, distance, relative, feedback)
--

Flags each of the (n, <d>) points that lies within distance, along every axis, of an earlier point
that is kept. With relative non-zero, distance is a fraction of the points' largest extent; 0
means a relative 1e-10.

Returns an (n,) int array of 1 to keep and 0 to drop, or None if all are kept.
Raises Korvane.Error for coordinates that are not finite, Korvane.Abort, MemoryError, and
TypeError or ValueError for an argument of the wrong kind or shape.
See docs/toolkit.md#duplicates.)"},

    // Fitting
    {"fit<d>",
     R"(fit<d>(initial, points, values, accuracies, accuracy, megabytes, no_partial, fitattr, feedback, bound_types=None)
--

Fits a radial basis function to values at scattered <d>-D points, to within accuracy.

initial is a solution to start from if fitattr["initial"] is set; accuracies None or one accuracy
for each point; megabytes the memory limit, negative for none; fitattr a dictionary with all ten
keys (fittype, basicfunc, basicfuncparam, degree, rho, confidence, reductionthresh,
allowredundant, fitaccfactor, initial); bound_types None or one of 1, 2, 3 for each point.

Returns the solution dictionary. With no_partial 0, an aborted fit returns what it has, with a
warning.
Raises Korvane.Error if the fit refuses its input or fails, Korvane.Abort, MemoryError,
RuntimeError for a feedback in use or an 'initial' without a solution, and KeyError, TypeError or
ValueError for an argument of the wrong kind, shape or value.
See docs/fitting.md.)"},

    // Evaluation
    {"pointeval<d>",
     R"(pointeval<d>(solution, evalws, points, accuracy, smooth, gradient, feedback)
--

Evaluates a <d>-D solution at (m, <d>) points, to within accuracy (0 or less: the solution's
defaultevalacc), through a low-pass filter of width smooth (0 for none).

Returns (values, gradients): an (m,) array, and an (m, <d>) array or None if gradient is 0.
Raises Korvane.Error for an invalid solution or no points, Korvane.Abort, MemoryError,
RuntimeError for an EvalWS or a feedback in use, and KeyError, TypeError or ValueError for an
argument of the wrong kind or shape, or a number that is not finite.
See docs/evaluation.md.)"},

    {"grideval<d>",
     R"(grideval<d>(solution, evalws, spacing, size, min, max, accuracy, smooth, gradient, feedback)
--

Evaluates a <d>-D solution on a regular grid. Give exactly three of spacing, size, min and max
(<d> numbers each, size integers), and None for the fourth.

Returns a grid: a dictionary of min, max, spacing, value (shaped as size reversed) and, if
gradient is non-zero, gradient.
Raises Korvane.Error for an invalid solution or a grid that is not given by exactly three of its
descriptions, Korvane.Abort, MemoryError for a grid too large for memory, RuntimeError for an
EvalWS or a feedback in use, and KeyError, TypeError or ValueError for an argument of the wrong
kind or shape, or a number that is not finite.
See docs/evaluation.md.)"},

    // Surfaces
    {"isosurf",
     R"(isosurf(solution, evalws, resolution, threshold, normals, invert, cap, mesh, face, accuracy, smooth, min, max, fit, orient, transformbbox, seedlimit, seeds, feedback)
--

Meshes the level threshold of a 3-D solution within the box from min to max, walking from seeds
(None for the solution's centres), with edges of about resolution. All 19 arguments are required,
by position or keyword. cap is one of ISOSURF_OPEN, ISOSURF_CLOSE_MINUS and ISOSURF_CLOSE_PLUS,
mesh one of ISOSURF_OPTIMAL, ISOSURF_PLANE and ISOSURF_GRID, face one of ISOSURF_TRI_ONLY,
ISOSURF_QUAD_ONLY and ISOSURF_TRI_AND_QUAD, fit a sum of ISOSURF_FIT_X, _Y and _Z.

Returns the mesh (points, normals, tris, quads), with None for an array that it lacks.
Raises Korvane.Error for a resolution that is not positive, an empty region, a style out of
range, a singular orient or a surface that no seed finds; Korvane.Abort; MemoryError, also for a
mesh too large to make; ValueError for a number that is not finite; RuntimeError for an EvalWS or
a feedback in use.
See docs/surfaces.md#isosurf.)"},

    {"mcubes", R"(mcubes(grid, threshold, flip, cap, keep_quads, feedback)
--

Meshes every part of the level threshold of the values on a grid, as grideval3 gives it, by
marching cubes. cap is 0 for an open mesh, 1 to cap where the values are at or above threshold,
any other where they are at or below it; keep_quads 0 cuts each quad in two.

Returns the mesh (points, normals, tris, quads), with None for an array that it lacks.
Raises Korvane.Error "No isosurface found", or "MCubes failed" for a grid too small or a mesh too
large; Korvane.Abort; MemoryError; KeyError, TypeError or ValueError for a grid of the wrong kind.
See docs/surfaces.md#mcubes.)"},

    {"simplify",
     R"(simplify(points, tris, quads, solution, unused, error_limit, threshold, min_angle, points_limit, faces_limit, inverted, accuracy, smooth, feedback)
--

Collapses edges of a mesh of the level threshold of solution, moving each merged vertex back onto
the surface, until a positive error_limit, points_limit or faces_limit would be passed.

Returns (points, None, tris, quads, error), error being the largest distance of a face's centroid
from the surface; (None, None, None, None, -1.0) for a size limit above the input's size.
Raises Korvane.Error for a mesh without faces, an index out of range, a point or threshold that
is not finite or a mesh that is not manifold; Korvane.Abort; MemoryError; KeyError, TypeError or
ValueError for an argument of the wrong kind or shape, or an accuracy or smooth that is not finite.
See docs/surfaces.md#simplify-and-simplifyrgb.)"},

    {"simplifyRGB",
     R"(simplifyRGB(points, tris, quads, solution, unused, error_limit, colours, threshold, min_angle, points_limit, faces_limit, inverted, accuracy, smooth, feedback)
--

simplify, keeping colours apart: colours is None or (red, green, blue, step_limit, accuracy,
smooth) with three solutions. Edges within one colour collapse first, and no collapse raises the
difference of the colours along an edge above a positive step_limit.

Returns (points, None, tris, quads, error), as simplify.
Raises as simplify does.
See docs/surfaces.md#simplify-and-simplifyrgb.)"},

    // Points and meshes
    {"remove_outliers", R"(remove_outliers(points, cluster_size, threshold, feedback)
--

Finds the strays among (n, 3) points: those whose widest gap to their cluster_size nearest
neighbours exceeds mean + threshold * deviation of the distances to the nearest neighbour.

Returns (keep flags or None if all are kept, mean, deviation).
Raises Korvane.Error for a refused value, Korvane.Abort, MemoryError, and TypeError or ValueError
for an argument of the wrong kind or shape.
See docs/points-and-meshes.md#outliers.)"},

    {"normals_from_scan",
     R"(normals_from_scan(points, origins, sizes, radius, factor, estimate, default, feedback)
--

Estimates the unit normal of each of (n, 3) scanned points and turns it towards its scanner:
origins are the (m, 3) scanner positions, sizes the numbers of consecutive points from each.
radius is that of a neighbourhood (0 or less: the flattest of 10, 30, 100 and 300 points), factor
the least flatness, above 1. A point without a normal gets a zero vector.

Returns the (n, 3) normals, or (normals, accuracies) if estimate is non-zero, with default as the
accuracy where no normal was made.
Raises Korvane.Error for a refused value, Korvane.Abort, MemoryError, and TypeError or ValueError
for an argument of the wrong kind or shape, or an origin that is not finite.
See docs/points-and-meshes.md#normals.)"},

    {"normals_from_signs",
     R"(normals_from_signs(points, outward, radius, factor, estimate, default, feedback)
--

Estimates the unit normal of each of (n, 3) points and turns it along outward, (n, 3) rough
directions of any length. radius, factor, estimate and default as for normals_from_scan.

Returns the (n, 3) normals, or (normals, accuracies) if estimate is non-zero.
Raises Korvane.Error for a refused value, Korvane.Abort, MemoryError, and TypeError or ValueError
for an argument of the wrong kind or shape.
See docs/points-and-meshes.md#normals.)"},

    {"normals_from_points",
     R"(normals_from_points(points, given, radius, factor, estimate, default, feedback)
--

Estimates the unit normal of each of (n, 3) points, turns an outermost one outward and spreads its
side to neighbours. given is None, or (n, 3) normals of which the non-zero ones are kept. radius,
factor, estimate and default as for normals_from_scan.

Returns the (n, 3) normals, or (normals, accuracies) if estimate is non-zero.
Raises Korvane.Error when no outermost point has a plane, or for a refused value; Korvane.Abort;
MemoryError; TypeError or ValueError for an argument of the wrong kind or shape.
See docs/points-and-meshes.md#normals.)"},

    {"density_from_normals",
     R"(density_from_normals(points, normals, min_length, max_length, one_sided, use_values, increase, cone_angle, grid_points, grid_distance, feedback)
--

Makes off-surface points for a fit: the surface points with value 0, followed by points set off
along the normals by up to max_length, whose values estimate their signed distance from the
surface, positive where the normals point.

Returns (points, values, sources), sources giving the surface point that each was made from.
Raises Korvane.Error for a refused value, Korvane.Abort, MemoryError, and TypeError or ValueError
for an argument of the wrong kind or shape.
See docs/points-and-meshes.md#off-surface-points.)"},

    {"check_mesh", R"(check_mesh(points, tris, quads, check_parts, feedback)
--

Checks a mesh: whether its faces are wound consistently, whether it is manifold and closed, and
what parts its faces make.

Returns a dictionary of properties (a sum of MESH_CONSISTENT, MESH_MANIFOLD and MESH_CLOSED),
numparts, unusedvertices, partsizes, partproperties (None unless check_parts is non-zero),
triparts, quadparts, fliptris and flipquads.
Raises Korvane.Error for a mesh without faces or with an index out of range, Korvane.Abort,
MemoryError, and TypeError or ValueError for an argument of the wrong kind or shape.
See docs/points-and-meshes.md#meshes.)"},

    {"extract_mesh_parts",
     R"(extract_mesh_parts(points, normals, tris, quads, mode, triparts, quadparts, feedback)
--

Copies each part of a mesh. triparts and quadparts label the faces as check_mesh does, or are None
to run the check; mode is NON_MANIFOLD_KEEP, NON_MANIFOLD_DISCARD or NON_MANIFOLD_JOIN.

Returns a tuple of (points, normals, tris, quads), one for each part.
Raises Korvane.Error for a mesh without faces or with an index out of range, Korvane.Abort,
MemoryError, and TypeError or ValueError for an argument of the wrong kind or shape.
See docs/points-and-meshes.md#meshes.)"},

    {"normals_from_mesh", R"(normals_from_mesh(points, tris, quads, feedback)
--

Gives each vertex the normalised sum of the unit normals of its faces, as they are wound.

Returns the (n, 3) normals; a vertex without a face gets zero.
Raises Korvane.Error for a mesh without faces or with an index out of range, Korvane.Abort,
MemoryError, and TypeError or ValueError for an argument of the wrong kind or shape.
See docs/points-and-meshes.md#meshes.)"},

    {"mesh_area_and_volume", R"(mesh_area_and_volume(points, tris, quads)
--

Measures a mesh. The volume is positive when the faces run counter-clockwise seen from outside,
and 0 for an open mesh.

Returns (area, volume).
Raises Korvane.Error for an index out of range, MemoryError, and TypeError or ValueError for an
argument of the wrong kind or shape.
See docs/points-and-meshes.md#meshes.)"},

    {"uniquemesh", R"(uniquemesh(points, distance, relative, feedback)
--

Finds the duplicates among the vertices of a mesh, with the arguments of unique3.

Returns an (n,) int array that gives each duplicate the index of an earlier, kept point near it,
and each kept point 0; or None if all are kept.
Raises Korvane.Error for coordinates that are not finite, Korvane.Abort, MemoryError, and
TypeError or ValueError for an argument of the wrong kind or shape.
See docs/points-and-meshes.md#meshes.)"},

    {"trim<d>", R"(trim<d>(points, trim_points, distance, feedback)
--

Keeps the (n, <d>) points that lie at less than distance, which must be positive, from a trim
point.

Returns an (n,) int array of 1 to keep and 0 to drop, or None if all are kept.
Raises Korvane.Error for a distance that is not positive or trim points that are not finite,
Korvane.Abort, MemoryError, and TypeError or ValueError for an argument of the wrong kind or
shape.
See docs/points-and-meshes.md#trimming-and-distances.)"},

    {"disttopoints<d>", R"(disttopoints<d>(points, trim_points, feedback)
--

Measures the distance of each of (n, <d>) points from the nearest of the trim points, of which
there must be one.

Returns an (n,) array of distances; NaN for a point that is not finite.
Raises Korvane.Error without trim points or for trim points that are not finite, Korvane.Abort,
MemoryError, and TypeError or ValueError for an argument of the wrong kind or shape.
See docs/points-and-meshes.md#trimming-and-distances.)"},

    {"trimmeshedges", R"(trimmeshedges(points, tris, quads, trim_points, distance, feedback)
--

Cuts back a manifold, consistent mesh that runs on beyond its data: removes faces from the
boundary inward while an open edge has an end farther than distance from every trim point.

Returns the keep flags of the vertices, or None if all are kept; rebuild the mesh from the faces
whose vertices are all kept.
Raises Korvane.Error for a mesh that is refused, Korvane.Abort, MemoryError, and TypeError or
ValueError for an argument of the wrong kind or shape.
See docs/points-and-meshes.md#trimming-and-distances.)"},

    // Files
    {"import_obj", R"(import_obj(file, feedback)
--

Reads an OBJ mesh from file, any object with read().

Returns (points, normals, tris, quads, (red, green, blue) or None).
Raises Korvane.Error for a faulty file or a failed read (naming the line), Korvane.Abort,
MemoryError, and TypeError for a file that is not one.
See docs/files.md#meshes.)"},

    {"import_stl", R"(import_stl(file, feedback)
--

Reads a binary STL mesh from file, opened in binary mode. Each triangle has three vertices of its
own: uniquemesh finds the shared ones.

Returns (points, tris).
Raises Korvane.Error for a faulty file or a failed read, Korvane.Abort, MemoryError, and
TypeError for a file that is not one, or gives text.
See docs/files.md#meshes.)"},

    {"import_pto", R"(import_pto(file, feedback)
--

Reads a PTO scan file: scan s was taken from origins[s] and gave the next sizes[s] points.

Returns (origins, sizes, points, intensities).
Raises Korvane.Error for a faulty file or a failed read (naming the line), Korvane.Abort,
MemoryError, and TypeError for a file that is not one.
See docs/files.md#scans.)"},

    {"import_ptx", R"(import_ptx(file, feedback)
--

Reads a PTX scan file, dropping the empty cells and moving the points by each scan's matrix.

Returns (origins, sizes, points).
Raises Korvane.Error for a faulty file or a failed read (naming the line), Korvane.Abort,
MemoryError, and TypeError for a file that is not one.
See docs/files.md#scans.)"},

    {"import_txt", R"(import_txt(file, format, comment_characters, feedback)
--

Reads text points, one a line as format describes them (%x %y %z, %v, %a, %dx ...); lines that
start with one of comment_characters are skipped.

Returns (dimension, location, value, accuracy, gradient, sets), None for a field that the format
lacks.
Raises Korvane.Error for a format that is refused, a file in which no line matches or a failed
read; Korvane.Abort; MemoryError; TypeError for a file that is not one.
See docs/files.md#text-points.)"},

    {"export_txt<d>",
     R"(export_txt<d>(file, location, value, accuracy, gradient, sets, format, feedback)
--

Writes <d>-D points as text, one a line as format describes them. location is (n, <d>); value,
accuracy, gradient and sets may be None.

Returns None.
Raises Korvane.Error for a format that is refused or a failed write, Korvane.Abort, MemoryError,
and TypeError or ValueError for an argument of the wrong kind or shape, or a field that is not
finite.
See docs/files.md#text-points.)"},

    {"export_obj",
     R"(export_obj(file, points, normals, tris, quads, red, green, blue, rgbmax, feedback)
--

Writes a mesh as OBJ, with colours if red, green and blue are given, rgbmax being full intensity.

Returns None.
Raises Korvane.Error for a failed write, Korvane.Abort, MemoryError, and TypeError or ValueError
for an argument of the wrong kind or shape, or a value that is not finite.
See docs/files.md#meshes.)"},

    {"export_stl", R"(export_stl(file, points, tris, ascii, feedback)
--

Writes a triangle mesh as STL, in text if ascii is non-zero, else in binary.

Returns None.
Raises Korvane.Error for a failed write, Korvane.Abort, MemoryError, and TypeError or ValueError
for an argument of the wrong kind or shape, or a vertex that is not finite or beyond single
precision.
See docs/files.md#meshes.)"},

    {"export_dxf", R"(export_dxf(file, points, tris, quads, precision, feedback)
--

Writes a mesh as DXF 3DFACE entities, or points without faces, with precision decimals (negative
for 16 significant digits).

Returns None.
Raises Korvane.Error for a failed write, Korvane.Abort, MemoryError, and TypeError or ValueError
for an argument of the wrong kind or shape, or a point that is not finite.
See docs/files.md#meshes.)"},

    {"export_vrml", R"(export_vrml(file, points, tris, quads, red, green, blue, rgbmax, feedback)
--

Writes a mesh, which needs a face, as one VRML 2.0 indexed face set, with colours if red, green and
blue are given.

Returns None.
Raises Korvane.Error for a mesh without faces or a failed write, Korvane.Abort, MemoryError, and
TypeError or ValueError for an argument of the wrong kind or shape, or a value that is not finite.
See docs/files.md#meshes.)"},

    {"export_iges", R"(export_iges(file, points, tris, quads, surfaces, feedback)
--

Writes a mesh as IGES: closed polylines, bilinear patches if surfaces is non-zero, or points
without faces. It cannot be aborted.

Returns None.
Raises Korvane.Error for a mesh of more records than IGES allows or a failed write, MemoryError,
and TypeError or ValueError for an argument of the wrong kind or shape, or a point that is not
finite.
See docs/files.md#meshes.)"},

    {"morvafile_save", R"(morvafile_save(file, items, ascii=0, comment=None)
--

Writes a Morva data file of items, each (name, values, type) with type one of MorvaFile_BOOL,
MorvaFile_INT, MorvaFile_DOUBLE and MorvaFile_CHAR; in ASCII if ascii is non-zero, else in binary.

Returns None.
Raises TypeError for an item that is not one, ValueError for a bad name, a comment with [index] or
(in ASCII) a number that is not finite, OSError for a failed write, and MemoryError.
See docs/files.md#data-files.)"},

    {"morvafile_load", R"(morvafile_load(file)
--

Reads every item of a Morva data file.

Returns a tuple of (name, value, type), in the file's order.
Raises Korvane.Error for a file that is not one or is corrupt, OSError for a failed read,
MemoryError, and TypeError for a file that cannot be read.
See docs/files.md#data-files.)"},
};

/// Where the name of a row ends in <d>, its 2-D and 3-D functions.
std::unordered_map<std::string, std::string> expanded_docstrings() {
    // Serves both as the ending to look for in a name and as the placeholder to replace in a text,
    // so the two cannot drift apart. Its size, three characters, is used below to cut the name and
    // to replace the placeholder.
    static const std::string DIMENSION = "<d>";
    // The map owns copies of the names and texts, since an expanded text exists nowhere else. Each
    // entry sits in a node of its own, so growth of the map while it is being filled does not move
    // the strings already in it.
    std::unordered_map<std::string, std::string> texts;
    // Binds by reference to the two pointers of a row. The characters are copied only when a
    // std::string is made from them below.
    for (const auto& [name, text] : DOCSTRINGS) {
        const std::string pattern = name;
        // The name alone decides whether a row is expanded; its text is not examined. The test is
        // false for a name shorter than the placeholder, so the subtraction of sizes further down
        // cannot wrap around.
        if (!pattern.ends_with(DIMENSION)) {
            // emplace() leaves an existing key alone, so of two rows that give the same key the
            // first one stays and the other is dropped without an error. A row fit2 placed before
            // fit<d>, for example, would supply the help of fit2, while that of fit3 would still
            // come from the shared row.
            texts.emplace(pattern, text);
            continue;
        }
        // The dimensions are strings because they are pasted into names and texts. The list holds
        // for all rows that end in <d>: one more entry would give each of them one more key,
        // whether or not such a function exists.
        for (const char* dimension : {"2", "3"}) {
            // Each dimension starts from a fresh copy, because the loop below uses up the
            // placeholders. If the copy were made once, outside this loop, the pass for 3 would
            // find nothing to replace, and fit3 would be described by a text that starts with
            // fit2.
            std::string expanded = text;
            // Replaces the placeholders from left to right. The inner brackets are needed: without
            // them at would receive the result of the comparison and not the position. There is no
            // step expression, because the next search may start at the digit just written, which
            // cannot begin another match. In the text of unique<d> the first match is at 6; the
            // text then starts with unique2(points, and the search goes on from 6 to the <d> in
            // (n, <d>). The loop ends when find() returns npos.
            for (size_t at = 0; (at = expanded.find(DIMENSION, at)) != std::string::npos;) {
                // Three characters become one, so the rest of the text moves two places to the
                // left. Positions must therefore be found one at a time in the changed text; a
                // list of them made beforehand would be wrong from the second one on. The
                // replacement is purely textual: <d>-D turns into 2-D, and (<d> + 1, <d> + 1) into
                // (2 + 1, 2 + 1), which is not worked out.
                expanded.replace(at, DIMENSION.size(), dimension);
            }
            // Drops the last three characters, which the test above has shown to be the
            // placeholder: grideval<d> has 11 characters, and the first 8 leave grideval.
            const std::string stem = pattern.substr(0, pattern.size() - DIMENSION.size());
            // The key made here has to equal the name at the start of the expanded text, as in
            // grideval2 and grideval2(solution, or Python will not recognise the signature. That
            // holds as long as the row's text begins with the row's name, since both get the same
            // digit. The text can be moved because the next pass makes its own copy.
            texts.emplace(stem + dimension, std::move(expanded));
        }
    }
    return texts;
}

}  // namespace

// Finds the help text for a function or type by its final name: fit2 has one, but fit<d> and fit
// do not. The result is null for an unknown name, so a caller must allow for that. Otherwise it
// points into a map that is built on the first call and kept until the program's static objects
// are destroyed; the caller must not free it. Python's method tables keep such a pointer and do
// not copy the text, which is why it has to last. name itself must not be null, because a
// std::string is made from it.
const char* docstring_of(const char* name) {
    // Being static, the map outlives the call; a local one would be destroyed on return and leave
    // the caller with a dangling pointer. The language lets one thread build it while any others
    // wait, and if building throws, for lack of memory say, the next call tries again. Being
    // const, it does not change afterwards, so pointers handed out earlier stay valid and several
    // threads can search it at once.
    static const auto texts = expanded_docstrings();
    // The key type is std::string, so name is turned into a temporary string and compared by its
    // characters. Two equal names at different addresses find the same entry.
    const auto found = texts.find(name);
    // The address comes from the string stored in the map, not from a copy, so it is still good
    // after the return. Null, unlike an empty text, says that there is no row for the name; Python
    // accepts it in a method table and then reports None as the function's __doc__.
    return found == texts.end() ? nullptr : found->second.c_str();
}

}  // namespace korvane
