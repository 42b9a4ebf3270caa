/*
 * Maps a function id to the function's name and to the phrase that messages show for it. Both
 * lookups index one constant table with the id itself after a shared range check, so a row's
 * position is its only link to the enumeration. An id out of range yields a null name but still a
 * printable description.
 */
#include "toolkit/core/function_id.h"

#include <iterator>

namespace korvane {
namespace {

// Stands in for ids out of range and for rows without a phrase of their own, so a description is
// never null or empty. `Feedback_Finished` relies on this when it takes the first character
// without a test.
constexpr const char* UNKNOWN = "Unknown function";

struct FunctionText {
    const char* name;
    // Starts with a capital because it is sent alone when an operation begins. `Feedback_Finished`
    // lowers that one letter and puts "Finished" in front, so the phrase has to read well both
    // ways.
    const char* description;
};

/// In the order of `FunctionId`.
constexpr FunctionText FUNCTIONS[] = {
    {"None", UNKNOWN},
    {"Complete", UNKNOWN},
    {"Korvane_Unique2", "Removing overlapping points"},
    {"Korvane_Fit2", "Fitting RBF"},
    {"Korvane_PointEval2", "Evaluating RBF at points"},
    {"Korvane_PointGradient2", "Evaluating RBF at points"},
    {"Korvane_GridEval2", "Evaluating RBF on grid"},
    {"Korvane_GridGradient2", "Evaluating RBF on grid"},
    {"Korvane_Unique3", "Removing overlapping points"},
    {"Korvane_Fit3", "Fitting RBF"},
    {"Korvane_PointEval3", "Evaluating RBF at points"},
    {"Korvane_PointGradient3", "Evaluating RBF at points"},
    {"Korvane_GridEval3", "Evaluating RBF on grid"},
    {"Korvane_GridGradient3", "Evaluating RBF on grid"},
    {"Korvane_CheckMesh3", "Checking mesh"},
    {"Korvane_MakeConsistentMesh3", "Making mesh consistent"},
    {"Korvane_NormalsFromMesh3", "Creating normals from mesh"},
    {"Korvane_NormalsFromScan3", "Creating normals from scanner positions"},
    {"Korvane_NormalsFromSigns3", "Creating normals from outward pointing vectors"},
    {"Korvane_NormalsFromPoints3", "Creating normals from point patches"},
    {"Korvane_DensityFromNormals3", "Creating density data from normals"},
    {"Korvane_Isosurf3", "Isosurfacing RBF"},
    {"Korvane_Simplify3", "Simplifying mesh"},
    {"Korvane_CropPointList2", "Cropping data"},
    {"Korvane_CropPointList3", "Cropping data"},
    {"Korvane_CropMesh3", "Cropping data"},
    {"Korvane_CropScan3", "Cropping data"},
    {"Korvane_CropScanRange3", "Cropping data"},
    {"Korvane_RemoveOutliers3", "Removing outliers"},
    {"Korvane_RemoveNonMeshPoints3", UNKNOWN},
    {"Korvane_TrimPointList2", "Trimming data"},
    {"Korvane_TrimPointList3", "Trimming data"},
    {"Korvane_TrimMesh3", "Trimming data"},
    {"Korvane_TrimScan3", "Trimming data"},
    {"Korvane_DistanceToPoints2", "Calculating distances to points"},
    {"Korvane_DistanceToPoints3", "Calculating distances to points"},
    {"Korvane_SavePointList2", "Saving point list"},
    {"Korvane_LoadPointList2", "Loading point list"},
    {"Korvane_SaveGrid2", "Saving grid"},
    {"Korvane_LoadGrid2", "Loading grid"},
    {"Korvane_SaveSolution2", "Saving RBF solution"},
    {"Korvane_LoadSolution2", "Loading RBF solution"},
    {"Korvane_SavePointList3", "Saving point list"},
    {"Korvane_LoadPointList3", "Loading point list"},
    {"Korvane_SaveGrid3", "Saving grid"},
    {"Korvane_LoadGrid3", "Loading grid"},
    {"Korvane_SaveSolution3", "Saving RBF solution"},
    {"Korvane_LoadSolution3", "Loading RBF solution"},
    {"Korvane_SaveScan3", "Saving scan"},
    {"Korvane_LoadScan3", "Loading scan"},
    {"Korvane_SaveMesh3", "Saving mesh"},
    {"Korvane_LoadMesh3", "Loading mesh"},
    {"Korvane_LoadPointListAny", "Loading point list"},
    {"Korvane_LoadGridAny", "Loading grid"},
    {"Korvane_LoadSolutionAny", "Loading RBF solution"},
    {"Korvane_LoadAll", "Loading data"},
    {"Korvane_Ptx_LoadAndCompress", "Loading PTX format scan"},
    {"Korvane_Pto_Load", "Loading PTO format scan"},
    {"Korvane_Obj_Load", "Loading OBJ format mesh"},
    {"Korvane_Obj_Save", "Saving OBJ format mesh"},
    {"Korvane_Txt_Load", "Loading TXT format point list"},
    {"Korvane_Txt_Save", "Saving TXT format point list"},
    {"Korvane_Stl_Load", "Loading STL format mesh"},
    {"Korvane_Stl_Save", "Saving STL format mesh"},
    {"Korvane_Dxf_Save", "Saving DXF format mesh"},
    {"Korvane_Vrml_Save", "Saving VRML format mesh"},
    {"Korvane_Png_Save", "Saving PNG format image"},
    {"Korvane_Iges_Save", "Saving Iges format mesh"},
    {"User Function", UNKNOWN},
};
// Compares only the number of rows. Adding an id without its row stops the build, but two rows in
// the wrong order still compile and give each function the other's texts. The 1 is added because
// indices start at 0, so the row of `FUNC_USER_FUNCTION` has to be the last.
static_assert(std::size(FUNCTIONS) == FUNC_USER_FUNCTION + 1);

// Takes a plain int because ids also arrive from `Feedback::runningfunc`, which can hold any
// value. Both bounds are inclusive, and the test must come before the table is indexed.
bool is_function_id(int id) { return id >= FUNC_NONE && id <= FUNC_USER_FUNCTION; }

}  // namespace

// Returns null for an unknown id, so the result needs a test before it is printed.
const char* Feedback_FunctionName(int id) {
    return is_function_id(id) ? FUNCTIONS[id].name : nullptr;
}

// `FUNC_COMPLETE` is in range and gets the unknown text from its row, while -1 gets the same text
// from the fallback. The strings are literals, so the pointer stays valid and must not be freed.
const char* Feedback_Description(int id) {
    return is_function_id(id) ? FUNCTIONS[id].description : UNKNOWN;
}

}  // namespace korvane
