/*
 * Makes a mesh of the surface where a fitted function equals a threshold, by following it across a
 * lattice from seed points. `Korvane_Isosurf3` checks its arguments, allocates the mesh, sizes up
 * a very fine lattice by a coarse trial run, and then hands control to the follower, which calls
 * back for values and with vertices and faces. The callbacks share an `IsosurfContext`, which
 * keeps the exact status when one of them ends the run. Normals come after the run, and the cap
 * directions noted with each face then decide which vertices to split.
 */
#include "toolkit/surface/isosurface.h"

#include <algorithm>
#include <vector>

#include "toolkit/core/front_end.h"
#include "toolkit/core/memory.h"
#include "toolkit/core/vec3.h"
#include "toolkit/surface/cap_normals.h"
#include "toolkit/surface/mesh_builder.h"
#include "toolkit/surface/plexwind/lattice.h"
#include "toolkit/surface/plexwind/plexwind.h"
#include "toolkit/surface/solution_probe.h"

namespace korvane {
namespace {

// Room to start with, not limits: a preview adds to a mesh that starts with no room at all.
constexpr int INITIAL_VERTICES = 50000;
constexpr int INITIAL_FACES = 100000;

/// One run, as the follower's callbacks see it.
struct IsosurfContext {
    // The references are borrowed, so the attributes, probe and mesh must outlive the context.
    const IsosurfAttr& attr;
    double threshold;
    SolutionProbe& probe;
    Mesh3& mesh;
    // Null during a preview, which keeps that run quiet.
    Feedback* feedback;
    CapDirections directions = {};  ///< filled only if `classifies`
    int status = API_OK;            ///< of the callback that ended the run

    // The directions serve only to give caps flat normals, so they are needed only when there are
    // both normals and caps.
    bool classifies() const { return attr.normals && attr.cap != ISOSURF_OPEN; }
    const double* frame() const { return attr.orient ? attr.orient : plexwind::IDENTITY.data(); }
};

// The follower's callbacks.

IsosurfContext& context_of(void* client) { return *static_cast<IsosurfContext*>(client); }

// `gradient` may be null, when only the value is wanted.
int Isosurf3_ValueGradient(const double* point, double* value, double* gradient, void* client) {
    IsosurfContext& context = context_of(client);
    // The follower learns only that an evaluation failed. The exact code waits here for
    // `follow_surface` to return.
    context.status = context.probe.evaluate(1, point, value, gradient);
    if (context.status != API_OK) return plexwind::EVAL_ERROR;

    // Mirroring the values in the middle of a shell brings its other side to the threshold too.
    const double middle = context.threshold - 0.5 * context.attr.shellthickness;
    // With a threshold of 10 and a thickness of 4, `middle` is 8. A value of 6 becomes 10, so the
    // surface also appears where the function is 6, and a value of 3 becomes 13.
    if (context.attr.shellthickness > 0 && *value < middle) {
        *value = 2 * middle - *value;
        // A mirrored value falls where the function rises, so its gradient points the other way.
        if (gradient) Vec3_Scale(gradient, -1, gradient);
    }
    return plexwind::SUCCESS;
}

// Goes through the same function, so that values asked for alone are mirrored in the same way as
// those that come with a gradient.
int Isosurf3_Value(const double* point, double* value, void* client) {
    return Isosurf3_ValueGradient(point, value, nullptr, client);
}

/// Records and reports a failure to add to the mesh's "point" or "face" list.
bool added(IsosurfContext& context, int code, const char* list) {
    if (code == API_OK) return true;
    // Any code but a lack of memory is recorded as an internal error, including the one that
    // `store_face` returns for a negative index.
    context.status = code == API_NO_MEMORY ? API_NO_MEMORY : API_INTERNAL_ERROR;
    Feedback_Error(context.feedback, "%s while adding to %s list",
                   code == API_NO_MEMORY ? "Memory allocation failed" : "Internal error", list);
    return false;
}

int Isosurf3_AddVertex(const double* position, const double* normal, void* client) {
    IsosurfContext& context = context_of(client);
    const int code = append_vertex(context.mesh, position, normal);
    return added(context, code, "point") ? plexwind::SUCCESS : plexwind::VERTEX_ERROR;
}

// Adds one triangle or quad, and notes its direction if caps are to get flat normals. Returns an
// `ApiCode`, which `added` turns into a message and a status.
int store_face(IsosurfContext& context, std::span<const int> face, bool cap) {
    const bool is_quad = face.size() == 4;
    // Checked before anything is stored, because a negative index would make
    // `Isosurf3_FaceDirection` read in front of the vertices.
    if (std::ranges::min(face) < 0) {
        if (is_quad) {
            Feedback_Warning(context.feedback, "Invalid Quad[%d]: %d %d %d %d",
                             context.mesh.NumQuad, face[0], face[1], face[2], face[3]);
        } else {
            Feedback_Warning(context.feedback, "Invalid Tri[%d]: %d %d %d", context.mesh.NumTri,
                             face[0], face[1], face[2]);
        }
        return API_INTERNAL_ERROR;
    }
    if (context.classifies()) {
        auto& directions = is_quad ? context.directions.quads : context.directions.triangles;
        // Entry i must belong to face i of the same kind, since `split_cap_vertices` pairs them by
        // position. A cap's direction is worked out from its corners, so they must be in the mesh
        // already.
        directions.push_back(
            cap ? Isosurf3_FaceDirection(context.mesh, face.data(), context.frame()) : NOT_A_CAP);
    }
    return append_face(context.mesh, face);
}

int Isosurf3_AddFace(int count, const int* indices, int cap, void* client) {
    IsosurfContext& context = context_of(client);
    // The count becomes the length of the span, and `store_face` takes whatever is not four for a
    // triangle.
    if (count != 3 && count != 4) {
        Feedback_Error(context.feedback, "Invalid face size encountered.");
        context.status = API_INTERNAL_ERROR;
        return plexwind::FACET_ERROR;
    }
    // Growing the list of directions can throw. Turned into a code here, the failure reaches the
    // follower as an ordinary error to stop on.
    const int code =
        catch_no_memory([&] { return store_face(context, std::span(indices, count), cap); });
    return added(context, code, "face") ? plexwind::SUCCESS : plexwind::FACET_ERROR;
}

// Fits the feedback record to the follower's untyped log function. All its messages go out at
// debug level.
void log_as_debug(void* feedback, const char* format, va_list arguments) {
    Feedback_MessageV(static_cast<Feedback*>(feedback), LEVEL_DEBUG, format, arguments);
}

// Before the run.

int check_region(FrontEnd& call, double resolution, const double* min, const double* max) {
    // Written as a negation so that NaN is refused too, which a test for zero or less would let
    // through. The tests below have the same form for the same reason.
    if (!(resolution > 0)) {
        return call.fail(API_NEGATIVE_DISTANCE, "Resolution argument is negative or zero: %g",
                         resolution);
    }
    for (int axis = 0; axis < 3; ++axis) {
        // A region must have some extent along each axis, so equal bounds are refused as well.
        if (!(max[axis] > min[axis])) {
            return call.fail(API_NEGATIVE_DISTANCE, "Min is greater than or equal to Max");
        }
    }
    // Refused before any work, with the figures, rather than failing for want of memory.
    const plexwind::Vec3 size = plexwind::lattice_size(min, max, resolution);
    for (int axis = 0; axis < 3; ++axis) {
        if (!(size[axis] <= plexwind::MAX_LATTICE_NODES_PER_AXIS)) {
            return call.fail(API_NO_MEMORY,
                             "Lattice of %.3g nodes along %c is more than the limit of %.0f: "
                             "use a coarser resolution or a smaller region",
                             size[axis], "XYZ"[axis], plexwind::MAX_LATTICE_NODES_PER_AXIS);
        }
    }
    return API_OK;
}

// Must come before `report_attributes`, which uses these choices as indexes into its tables
// without a check of its own.
int check_attributes(FrontEnd& call, const IsosurfAttr& attr, Feedback* feedback) {
    const auto within = [](int choice, int last) { return choice >= 0 && choice <= last; };
    // Each choice must lie between zero and the last one of its kind. An orientation must have an
    // inverse, or it could not be undone.
    if (!within(attr.cap, ISOSURF_CLOSE_PLUS) || !within(attr.mesh, ISOSURF_GRID) ||
        !within(attr.face, ISOSURF_TRI_AND_QUAD) ||
        (attr.orient && !plexwind::invert_affine(attr.orient))) {
        return call.fail(API_BAD_ATTR, "Invalid isosurface attributes");
    }
    if (attr.seeds && !PointList_Check(attr.seeds, "Seeds", 1, feedback)) {
        return call.fail(API_BAD_ATTR, "Could not get seeds from pointlist");
    }
    if (!within(attr.fit, ISOSURF_FIT_ALL)) {
        return call.fail(API_BAD_ATTR, "Fit-to-bounding-box attribute out of range");
    }
    // Zero is allowed, and means a plain surface with no second side.
    if (attr.shellthickness < 0) {
        return call.fail(API_BAD_ATTR,
                         "Shell thickness has negative value; must be zero or positive");
    }
    return API_OK;
}

int allocate_mesh(FrontEnd& call, const IsosurfAttr& attr, Mesh3* mesh) {
    // Divides the initial room for faces: all to triangles, all to quads, or 50000 for each when
    // both may occur.
    const int quads = attr.face == ISOSURF_TRI_ONLY    ? 0
                      : attr.face == ISOSURF_QUAD_ONLY ? INITIAL_FACES
                                                       : INITIAL_FACES / 2;
    int code = Mesh_Alloc(mesh, INITIAL_VERTICES, INITIAL_FACES - quads, quads);
    if (code == API_NO_MEMORY) return call.fail(code, "Memory allocation failed");
    if (code == API_OK && attr.normals) {
        // `evaluate_normals` has the gradients written straight into this field, so it has to
        // exist by then.
        code = PointList_EnsureFields(3, mesh, MAIN_FIELDS, {.gradient = FIELD_WANTED});
    }
    if (code == API_NO_MEMORY) return call.fail(code, "Failed to allocate memory for output mesh");
    if (code == API_OK) return code;
    return call.fail(API_INTERNAL_ERROR, "Internal error while initialising output mesh");
}

const char* yes_or_no(bool answer) { return answer ? "Yes" : "No"; }

void report_region(Feedback* feedback, const plexwind::Plexwind_Task& task) {
    const double *min = task.min, *max = task.max;
    Feedback_Report(feedback, "Isosurface Value", "%g", task.threshold);
    Feedback_Report(feedback, "Resolution", "%g", task.resolution);
    Feedback_Report(feedback, "Region Min", "% g % g % g", min[0], min[1], min[2]);
    Feedback_Report(feedback, "Region Max", "% g % g % g", max[0], max[1], max[2]);
}

void report_evaluation(Feedback* feedback, const Solution3& solution, const EvalAttr& attr,
                       bool has_workspace) {
    Feedback_Report(feedback, "Number of RBF Centres", "%d", solution.NumCentres);
    Feedback_Report(feedback, "Using Passed Workspace", "%s", yes_or_no(has_workspace));
    // An accuracy of zero or less stands for the solution's own default, so the report shows the
    // one that applies.
    Feedback_Report(feedback, "Evaluation Accuracy", "%g",
                    attr.accuracy > 0 ? attr.accuracy : solution.defaultevalacc);
    if (attr.smooth > 0) Feedback_Report(feedback, "Low Pass Filter Width", "%g", attr.smooth);
}

void report_attributes(Feedback* feedback, const IsosurfAttr& attr) {
    // The order of each table is that of the constants it describes, so a new constant needs its
    // text in the same place.
    static constexpr const char* MESH_STYLES[] = {"Optimized", "Vertices on x-y planes",
                                                  "No mesh optimisation"};
    static constexpr const char* FACE_STYLES[] = {"Triangles only", "Quadrilaterals only",
                                                  "Triangles and Quadrilaterals"};
    static constexpr const char* CAP_STYLES[] = {"Open", "Closed. Outside is below threshold",
                                                 "Closed. Outside is above threshold"};
    // Here the index is a sum of bits, x being 1, y 2 and z 4, so 5 reads "x and z".
    static constexpr const char* FITS[] = {"None", "x",       "y",       "x and y",
                                           "z",    "x and z", "y and z", "x and y and z"};
    // Anything below one is shown as no limit.
    if (attr.seedlimit < 1) {
        Feedback_Report(feedback, "Seed Limit", "None");
    } else {
        Feedback_Report(feedback, "Seed Limit", "%d", attr.seedlimit);
    }
    if (attr.seeds) {
        Feedback_Report(feedback, "Seeds", "%d from list", attr.seeds->Length);
    } else {
        Feedback_Report(feedback, "Seeds", "RBF centres");
    }
    Feedback_Report(feedback, "Mesh Style", "%s", MESH_STYLES[attr.mesh]);
    if (attr.shellthickness > 0) {
        Feedback_Report(feedback, "Shell Thickness", "%g", attr.shellthickness);
    }
    Feedback_Report(feedback, "Face Style", "%s", FACE_STYLES[attr.face]);
    Feedback_Report(feedback, "Cap Style", "%s", CAP_STYLES[attr.cap]);
    Feedback_Report(feedback, "Fit To Bounding Box", "%s", FITS[attr.fit]);
    Feedback_Report(feedback, "Transform Bounding Box", "%s", yes_or_no(attr.transformbbox));
    Feedback_Report(feedback, "Returning Normals", "%s", yes_or_no(attr.normals));
    if (const double* m = attr.orient) {
        Feedback_Report(feedback, "Orientation matrix",
                        "%g,%g,%g,%g;%g,%g,%g,%g;%g,%g,%g,%g;%g,%g,%g,%g", m[0], m[1], m[2], m[3],
                        m[4], m[5], m[6], m[7], m[8], m[9], m[10], m[11], m[12], m[13], m[14],
                        m[15]);
    }
}

// The run.

plexwind::Plexwind_Options follower_options(const IsosurfAttr& attr) {
    plexwind::Plexwind_Options options;
    // Comes first, so that an option not set below has a value, and a call without an orientation
    // keeps the default transform.
    plexwind::default_options(&options);
    if (attr.orient) std::copy_n(attr.orient, options.transform.size(), options.transform.begin());
    options.Seed_limit = attr.seedlimit;
    // The choices are passed on as plain numbers, so the constants of both sides must agree.
    options.Open_surface = attr.cap;
    options.Triangulation_optimisation = attr.mesh;
    options.Mesh_type = attr.face;
    options.Scale_to_fit = attr.fit;
    options.Transform_bbox = attr.transformbbox != 0;
    return options;
}

/// Returns the follower's status.
int run_follower(IsosurfContext& context, const plexwind::Plexwind_Task& task) {
    using namespace plexwind;
    const Plexwind_Options options = follower_options(context.attr);
    // Filled by position, so the order must be that of the fields. `&context` is the `client` that
    // each callback casts back.
    const Plexwind_Callbacks callbacks = {
        Isosurf3_Value, Isosurf3_ValueGradient, Isosurf3_AddVertex, Isosurf3_AddFace,
        &context,       log_as_debug,           context.feedback};
    Plexwind_Workspace* workspace = nullptr;
    const int status = inject_all_seeds(task, callbacks, &options, &workspace);
    // The summary reads the workspace, so it is printed before that is freed. Both steps happen
    // whatever the status, and a failed run leaves nothing behind.
    print_status(log_as_debug, context.feedback, workspace);
    free_workspace(workspace);
    return status;
}

/// A lattice longer than this along an axis is first followed on one of `PREVIEW_NODES`, to
/// estimate the size of the mesh.
constexpr double PREVIEW_WHEN_NODES = 2048;
// Together with the limit above, this makes a preview more than 8 times as coarse as the run, and
// so far cheaper than the run it guards.
constexpr double PREVIEW_NODES = 256;

/// The triangles (a quad counts two) that the run would make, estimated from a run on a coarser
/// lattice, since the faces of a surface grow as the square of the lattice's fineness; 0 for a
/// lattice that is not previewed, or a preview that fails, which the run itself then reports.
double estimated_triangles(const IsosurfContext& context, const plexwind::Plexwind_Task& task) {
    const double longest =
        std::ranges::max(plexwind::lattice_size(task.min, task.max, task.resolution));
    if (!(longest > PREVIEW_WHEN_NODES)) return 0;
    // A longest side of 4096 nodes gives 16. The preview then has 16 times the spacing, and 50000
    // triangles in it stand for 50000 * 16 * 16, or 12.8 million.
    const double coarseness = longest / PREVIEW_NODES;
    // The copy keeps the abort word, so a user can stop the preview too. It then counts as failed,
    // and the run that follows meets the same abort.
    plexwind::Plexwind_Task preview = task;
    preview.resolution = task.resolution * coarseness;
    IsosurfAttr plain = context.attr;
    // Only the number of faces matters, so the preview does without normals and does not classify
    // its caps.
    plain.normals = 0;
    Mesh3 mesh = {};
    // A mesh and a status of its own keep the preview from leaving anything in those of the real
    // run. The probe is shared.
    IsosurfContext scratch = {plain, context.threshold, context.probe, mesh, nullptr};
    const int status = catch_no_memory([&] { return run_follower(scratch, preview); });
    const double faces = mesh.NumTri + 2.0 * mesh.NumQuad;
    Mesh_Free(&mesh);
    return status == plexwind::SUCCESS ? faces * coarseness * coarseness : 0;
}

/// Refuses a mesh that cannot fit 32-bit counts or the machine's memory before making it. Each
/// triangle has about half a vertex, and the caller's copy doubles it all.
int refuse_mesh_beyond_limits(FrontEnd& call, const IsosurfContext& context,
                              const plexwind::Plexwind_Task& task) {
    constexpr double MEGABYTE = 1 << 20;
    const double triangles = estimated_triangles(context, task);
    // The mesh counts its faces in ints, so more than this could not be counted, however much
    // memory there is.
    if (triangles > INT_MAX) {
        return call.fail(API_NO_MEMORY,
                         "Surface of about %.3g triangles is more than the limit of %d: use a "
                         "coarser resolution or a smaller region",
                         triangles, INT_MAX);
    }
    const double vertex_bytes = (context.attr.normals ? 6 : 3) * sizeof(double);
    // With normals a vertex takes 48 bytes, so a triangle comes to 2 * (12 + 48 / 2) = 72 bytes,
    // and 100 million of them to about 6866 MB.
    const double bytes = 2 * triangles * (3 * sizeof(int) + vertex_bytes / 2);
    const double memory = static_cast<double>(physical_memory_bytes());
    // A lattice that was not previewed has an estimate of zero and passes here.
    if (bytes <= memory) return API_OK;
    return call.fail(API_NO_MEMORY,
                     "Surface of about %.3g triangles needs about %.0f MB, more than the %.0f MB "
                     "of memory: use a coarser resolution or a smaller region",
                     triangles, bytes / MEGABYTE, memory / MEGABYTE);
}

int follow_surface(FrontEnd& call, IsosurfContext& context, const plexwind::Plexwind_Task& task) {
    using namespace plexwind;
    if (const int code = refuse_mesh_beyond_limits(call, context, task)) return code;
    const int status = run_follower(context, task);
    // Done whatever the status, because an aborted run hands its partial mesh to the caller, and
    // that should face the right way too.
    if (context.attr.invert) reverse_faces(context.mesh);

    switch (status) {
        case SUCCESS: return API_OK;
        // No message here, since `conclude` words it according to whether there is a partial mesh.
        case ABORT: return API_ABORTED;
        case EVAL_ERROR:
        case DERIV_ERROR:
        case VERTEX_ERROR:
        // A callback stopped the run and left the precise code in the context, so that is returned
        // in place of the follower's general one.
        case FACET_ERROR: return context.status;
        case NO_MEMORY: return call.fail(API_NO_MEMORY, "Memory allocation failed");
        case NO_SEEDS: return call.fail(API_NO_SURFACE, "Surface could not be found from any seed");
        default: return call.fail(API_INTERNAL_ERROR, "Unknown error in isosurfacing");
    }
}

// After the run.

/// Lends a feedback record to another front-end, which shows its progress there and can be aborted,
/// but sends only its errors.
class LentFeedback {
public:
    // Saves what the other front-end may overwrite, then lowers the level. The order matters, as
    // the level to restore must be read before it is replaced.
    explicit LentFeedback(Feedback* feedback) : feedback_(feedback) {
        if (!feedback) return;
        runningfunc_ = load_shared(feedback->runningfunc);
        starttime_ = load_shared(feedback->starttime);
        maxlevel_ = load_shared(feedback->maxlevel);
        store_shared(feedback->maxlevel, LEVEL_ERROR);
    }
    ~LentFeedback() {
        // Without a record nothing was saved, so there is nothing to put back.
        if (!feedback_) return;
        store_shared(feedback_->runningfunc, runningfunc_);
        store_shared(feedback_->starttime, starttime_);
        store_shared(feedback_->maxlevel, maxlevel_);
    }
    LentFeedback(const LentFeedback&) = delete;
    LentFeedback& operator=(const LentFeedback&) = delete;

private:
    Feedback* feedback_;
    int runningfunc_ = FUNC_NONE;
    int64_t starttime_ = 0;
    int maxlevel_ = LEVEL_NONE;
};

// Evaluates all the vertices as one list. The gradients land in the mesh itself, because
// `vertices` only borrows its arrays.
int evaluate_normals(IsosurfContext& context, const EvalAttr* evalattr) {
    Feedback_Success(context.feedback, "Calculating gradient at mesh vertices");
    set_progress(context.feedback, 0);
    const Mesh3& mesh = context.mesh;
    // The evaluation needs somewhere to put the values, which are dropped afterwards. Allocating
    // this may throw, which `add_normals` catches.
    std::vector<double> values(mesh.Length);
    PointList vertices = borrowed_points(mesh.Length, mesh.Location, values.data(), mesh.Gradient);
    // Made only after the message above, which would otherwise be held back by the lowered level.
    // Its destructor restores the record on every way out.
    const LentFeedback lent(context.feedback);
    return context.probe.evaluate_list(vertices, evalattr, true, context.feedback);
}

int add_normals(FrontEnd& call, IsosurfContext& context, const EvalAttr* evalattr) {
    const int code = catch_no_memory([&] {
        const int evaluated = evaluate_normals(context, evalattr);
        // The split has to come second: it writes flat normals over those of the caps, which a
        // later evaluation would replace, and the copies it adds need no evaluation.
        if (evaluated != API_OK || !context.classifies()) return evaluated;
        return split_cap_vertices(context.mesh, context.directions, context.frame(),
                                  context.feedback);
    });
    // A lack of memory gets its message here, and other codes are passed on as they came.
    return code == API_NO_MEMORY ? call.fail(code, "Memory allocation failed") : code;
}

// Ends a run once the mesh may hold memory. Success and an abort leave the mesh to the caller, the
// latter with whatever was made so far, and any other code frees it.
int conclude(FrontEnd& call, int code, Mesh3& mesh, Feedback* feedback) {
    if (code == API_OK) {
        call.finish();
    } else if (code == API_ABORTED) {
        call.fail(code, "Isosurfacing aborted by user, %s surface generated",
                  mesh.NumTri > 0 || mesh.NumQuad > 0 ? "partial" : "no");
    } else {
        Mesh_Free(&mesh);
        return code;
    }
    Feedback_Report(feedback, "Points", "%d", mesh.Length);
    Feedback_Report(feedback, "Triangles", "%d", mesh.NumTri);
    Feedback_Report(feedback, "Quadrilaterals", "%d", mesh.NumQuad);
    return code;
}

}  // namespace

void IsosurfAttr_SetDefaults(IsosurfAttr* attr) {
    if (attr) *attr = {};
}

// Returns an `ApiCode`. `evalattr` and `given_attr` may be null for the defaults, but `mesh` may
// not. Up to `allocate_mesh` a failure returns with the mesh untouched; from there on each path
// goes through `conclude`.
int Korvane_Isosurf3(const Solution3* solution, const EvalAttr* evalattr, EvalWorkspace** evalws,
                     Mesh3* mesh, double threshold, double resolution, double* min, double* max,
                     const IsosurfAttr* given_attr, Feedback* feedback) {
    FrontEnd call(feedback, FUNC_ISOSURF3);
    const IsosurfAttr attr = given_attr ? *given_attr : IsosurfAttr();
    const EvalAttr evaluation = evalattr ? *evalattr : EvalAttr();
    // First of the checks, because the code below reads the solution's fields.
    if (!Solution3_Check(solution, feedback)) return API_BAD_SOLUTION;
    if (!mesh) return call.fail(API_BAD_MESH, "Mesh argument is NULL");
    if (const int code = check_region(call, resolution, min, max)) return code;
    if (const int code = check_attributes(call, attr, feedback)) return code;

    set_progress(feedback, PROGRESS_UNKNOWN);
    // One positive accuracy is enough: an argument of 0 passes if the solution's default is 0.01.
    // With neither, the evaluations would have no accuracy to work to.
    if (!(evaluation.accuracy > 0) && !(solution->defaultevalacc > 0)) {
        return call.fail(
            API_NEGATIVE_DISTANCE,
            "Default evaluation accuracy missing. Please give a positive accuracy argument");
    }
    if (const int code = allocate_mesh(call, attr, mesh)) {
        return conclude(call, code, *mesh, feedback);
    }

    // The task copies no arrays, so the seeds and the bounds must stay in place until the run is
    // over. Without a list of seeds, the solution's centres serve.
    const plexwind::Plexwind_Task task = {
        .num_seeds = attr.seeds ? attr.seeds->Length : solution->NumCentres,
        .seeds = attr.seeds ? attr.seeds->Location : solution->centres,
        .min = min,
        .max = max,
        .resolution = resolution,
        .threshold = threshold,
        .abort = abort_word(feedback),
    };
    report_region(feedback, task);
    // `evalws` may be null, or point to a slot that is still empty, and both are reported as no
    // workspace.
    report_evaluation(feedback, *solution, evaluation, evalws && *evalws);
    report_attributes(feedback, attr);

    SolutionProbe probe(solution, evalattr, evalws, feedback, LEVEL_ERROR);
    // The context refers to `attr`, the local copy, which lasts to the end of this function.
    IsosurfContext context = {attr, threshold, probe, *mesh, feedback};
    int code = follow_surface(call, context, task);
    // An aborted run skips this, so its partial mesh comes back without evaluated normals. A mesh
    // with no vertices has nothing to evaluate.
    if (code == API_OK && attr.normals && mesh->Length > 0) {
        code = add_normals(call, context, evalattr);
    }
    return conclude(call, code, *mesh, feedback);
}

}  // namespace korvane
