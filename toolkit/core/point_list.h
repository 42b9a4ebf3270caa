#pragma once

// Scattered data in two or three dimensions. The record does not know which: operations that need
// to take it as `dim`. Functions that return an int return an `ApiCode`.

#include "toolkit/core/feedback.h"
#include "toolkit/core/record.h"

namespace korvane {

/// The optional per-point arrays. Each is null or has room for the list's `Capacity`.
struct PointFields {
    double* Value;
    double* Accuracy;  ///< how closely a fit must meet the value
    double* Lower;
    double* Upper;
    double* Gradient;  ///< `dim` per point; a mesh's vertex normals
};

/// A named, alternate set of fields over the same locations.
struct AltArray : PointFields {
    char* Name;  ///< a letter, then letters, digits or '_'
};

struct PointList : PointFields {
    double* Location;  ///< `dim` per point
    int Length;
    int Capacity;
    int NumAltArrays;
    int MaxAltArrays;
    AltArray* AltArrays;
};

/// The alternate index that selects the list's own fields.
inline constexpr int MAIN_FIELDS = -1;

enum FieldDemand : int {
    FIELD_UNWANTED = -1,  ///< freed by `EnsureFields`, warned about by the checks
    FIELD_ANY = 0,
    FIELD_WANTED = 1,  ///< allocated, or required by the checks
};

/// One `FieldDemand` per field, as in `{.value = FIELD_WANTED}`.
struct FieldDemands {
    int value = FIELD_ANY;
    int accuracy = FIELD_ANY;
    int lower = FIELD_ANY;
    int upper = FIELD_ANY;
    int gradient = FIELD_ANY;
};

/// Makes an empty list with uninitialised room for locations and the wanted fields. Whatever the
/// record held is forgotten, and after a failure it holds nothing.
int PointList_Alloc(int dim, PointList* list, int capacity, FieldDemands fields = {});
void PointList_Free(PointList* list);
void PointList_Zero(PointList* list);

using OwnedPointList = Owned<PointList, PointList_Free>;

/// Resizes `Location` and every array that is present, and cuts `Length` to fit. Capacity 0 frees
/// them all. After a failure the list is still valid.
int PointList_Resize(int dim, PointList* list, int capacity);

/// Allocates (uninitialised) or frees fields of one set. After a failure none has been added.
int PointList_EnsureFields(int dim, PointList* list, int alt, FieldDemands fields);

/// Adds a set. With `index`, an existing set of that name is given the fields instead: the result
/// is then `API_ALREADY_EXISTS`, and the index is usable.
int PointList_AddAltArray(int dim, PointList* list, const char* name, int* index,
                          FieldDemands fields);
/// The empty name finds `MAIN_FIELDS`.
int PointList_FindAltArray(const PointList* list, const char* name, int* index);
/// Later sets move down one place.
int PointList_RemoveAltArray(PointList* list, int index);

/// The set that `alt` selects, or null if there is none.
PointFields* PointList_Fields(PointList* list, int alt);

// One field of the set that `alt` selects, or null.
double* PointList_Value(const PointList* list, int alt);
double* PointList_Accuracy(const PointList* list, int alt);
double* PointList_Lower(const PointList* list, int alt);
double* PointList_Upper(const PointList* list, int alt);
double* PointList_Gradient(const PointList* list, int alt);

/// Whether the list is usable; if not, an error that calls it `name` ("Input") has been sent.
bool PointList_Check(const PointList* list, const char* name, int min_length, Feedback* feedback,
                     FieldDemands fields = {});
/// The same for the set that `alt` selects: 0, `API_BAD_POINT_LIST` or `API_BAD_ALT_ARRAY`.
int PointList_CheckAlt(const PointList* list, int alt, const char* name, int min_length,
                       Feedback* feedback, FieldDemands fields = {});
/// Whether the locations of a usable list are finite; if not, an error has been sent.
bool PointList_CheckFinite(int dim, const PointList* list, Feedback* feedback);

/// Row pointers over a list's locations and gradients; null where the array is absent. The rows of
/// a one-point list are the record's own fields, so that such a view costs no allocation.
class PointRows {
public:
    PointRows() = default;
    ~PointRows();
    PointRows(const PointRows&) = delete;
    PointRows& operator=(const PointRows&) = delete;

    double** location = nullptr;
    double** gradient = nullptr;

private:
    friend int PointList_SelectFields(int, int, const PointList*, Feedback*, PointRows*);
    bool allocated_ = false;
};

/// Fills a fresh `rows` for the set that `alt` selects. Lack of memory is reported.
int PointList_SelectFields(int dim, int alt, const PointList* list, Feedback* feedback,
                           PointRows* rows);

/// `Operation` with its first argument fixed at `Dim`.
template <auto Operation, int Dim>
struct InDimension;
template <class... Args, int (*Operation)(int, Args...), int Dim>
struct InDimension<Operation, Dim> {
    static int call(Args... args) { return Operation(Dim, args...); }
};

inline constexpr auto PointList2_Alloc = InDimension<PointList_Alloc, 2>::call;
inline constexpr auto PointList3_Alloc = InDimension<PointList_Alloc, 3>::call;
inline constexpr auto PointList2_Resize = InDimension<PointList_Resize, 2>::call;
inline constexpr auto PointList3_Resize = InDimension<PointList_Resize, 3>::call;
inline constexpr auto PointList2_EnsureFields = InDimension<PointList_EnsureFields, 2>::call;
inline constexpr auto PointList3_EnsureFields = InDimension<PointList_EnsureFields, 3>::call;
inline constexpr auto PointList2_AddAltArray = InDimension<PointList_AddAltArray, 2>::call;
inline constexpr auto PointList3_AddAltArray = InDimension<PointList_AddAltArray, 3>::call;
inline constexpr auto PointList2_SelectFields = InDimension<PointList_SelectFields, 2>::call;
inline constexpr auto PointList3_SelectFields = InDimension<PointList_SelectFields, 3>::call;

}  // namespace korvane
