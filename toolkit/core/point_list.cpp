/*
 * Manages scattered points: their locations, the optional per-point arrays and named alternate
 * sets of those arrays. Work on fields loops over one table of member pointers, which serves the
 * list and its alternate sets alike because both derive from `PointFields`. Arrays that are
 * present have room for at least `Capacity` points, and changes are ordered so that a failed
 * allocation leaves this true. The checks report their own errors and come before any use of the
 * arrays. Row views borrow the list's memory, so they must not outlive it or a resize.
 */
#include "toolkit/core/point_list.h"

#include <cstring>
#include <span>
#include <string_view>

#include "toolkit/core/memory.h"
#include "toolkit/core/status.h"
#include "toolkit/core/vectors.h"

namespace korvane {
namespace {

constexpr int FIRST_ALT_CAPACITY = 8;
// Capacities run 8, 11, 15, 21, as the product is rounded down. The floor of `FIRST_ALT_CAPACITY`
// matters: from 0 or 1 the factor alone would never lead to growth.
constexpr double ALT_GROWTH = 1.44;

struct Field {
    const char* name;
    double* PointFields::*array;
    int FieldDemands::*demand;

    int width(int dim) const { return array == &PointFields::Gradient ? dim : 1; }
};

constexpr Field FIELDS[] = {
    {"Value", &PointFields::Value, &FieldDemands::value},
    {"Accuracy", &PointFields::Accuracy, &FieldDemands::accuracy},
    {"Lower", &PointFields::Lower, &FieldDemands::lower},
    {"Upper", &PointFields::Upper, &FieldDemands::upper},
    {"Gradient", &PointFields::Gradient, &FieldDemands::gradient},
};

// A negative `alt` selects the list itself, seen as its base record; a null list or an index past
// the last set gives null.
const PointFields* fields_of(const PointList* list, int alt) {
    if (!list || alt < 0) return list;
    return alt < list->NumAltArrays ? &list->AltArrays[alt] : nullptr;
}

double* array_of(const PointList* list, int alt, double* PointFields::*array) {
    const PointFields* fields = fields_of(list, alt);
    return fields ? fields->*array : nullptr;
}

void free_fields(PointFields& fields) {
    for (const Field& field : FIELDS) free_array(fields.*field.array);
}

// Stops at the first failure, when earlier arrays already have the new size and later ones the
// old. `PointList_Resize` settles which capacity then holds.
bool resize_fields(int dim, PointFields& fields, int capacity) {
    for (const Field& field : FIELDS) {
        double*& array = fields.*field.array;
        if (array && !resize_array(array, capacity, field.width(dim))) return false;
    }
    return true;
}

/// Allocates the wanted fields that are missing: all of them or none.
bool add_fields(int dim, PointFields& fields, int capacity, FieldDemands demands) {
    // New arrays are gathered here first, so that a failure can free them without touching the
    // set.
    PointFields added = {};
    for (const Field& field : FIELDS) {
        if (demands.*field.demand <= FIELD_ANY || fields.*field.array) continue;
        if (!resize_array(added.*field.array, capacity, field.width(dim))) {
            free_fields(added);
            return false;
        }
    }
    for (const Field& field : FIELDS) {
        // Null entries are skipped, or the arrays the set already had would be lost.
        if (added.*field.array) fields.*field.array = added.*field.array;
    }
    return true;
}

bool is_alt_name(std::string_view name) {
    return !name.empty() && is_ascii_letter(name[0]) &&
           std::all_of(name.begin(), name.end(), is_name_character);
}

bool make_room_for_alt(PointList& list) {
    if (list.NumAltArrays < list.MaxAltArrays) return true;
    const int capacity =
        std::max(FIRST_ALT_CAPACITY, static_cast<int>(list.MaxAltArrays * ALT_GROWTH));
    // The block may move, so a set's address taken before an addition must not be used after it.
    if (!resize_array(list.AltArrays, capacity)) return false;
    list.MaxAltArrays = capacity;
    return true;
}

/// The checks' errors all open with the list's name.
bool refuse(Feedback* feedback, const char* name, const char* fault) {
    Feedback_Error(feedback, "%s point list %s", name, fault);
    return false;
}

bool check_length(const PointList& list, const char* name, int min_length, Feedback* feedback) {
    if (list.Length >= min_length) return true;
    if (min_length == 1) return refuse(feedback, name, "is empty");
    Feedback_Error(feedback, "%s point list length (%d), must be at least %d", name, list.Length,
                   min_length);
    return false;
}

bool check_fields(const PointFields& fields, const char* name, FieldDemands demands,
                  Feedback* feedback) {
    // Unwanted fields do not fail the check. Their warnings are all sent before the first missing
    // field ends it.
    for (const Field& field : FIELDS) {
        if (demands.*field.demand < FIELD_ANY && fields.*field.array) {
            Feedback_Warning(feedback, "%s point list field '%s' is not used by this function",
                             name, field.name);
        }
    }
    for (const Field& field : FIELDS) {
        if (demands.*field.demand > FIELD_ANY && !(fields.*field.array)) {
            Feedback_Error(feedback, "%s point list field '%s' is required by this function", name,
                           field.name);
            return false;
        }
    }
    return true;
}

bool check_structure(const PointList* list, int alt, const char* name, Feedback* feedback) {
    if (!list) return refuse(feedback, name, "is NULL");
    if (list->Length < 0 || list->Capacity < list->Length) {
        return refuse(feedback, name, "contains an invalid size");
    }
    if (!list->Location) return refuse(feedback, name, "Location array is missing");
    // The table of sets matters only when `alt` asks for one; whether the index is in range is
    // left to `fields_of`.
    const bool has_alts =
        list->AltArrays && list->NumAltArrays > 0 && list->MaxAltArrays >= list->NumAltArrays;
    return alt < 0 || has_alts || refuse(feedback, name, "alternate data required");
}

}  // namespace

int PointList_Alloc(int dim, PointList* list, int capacity, FieldDemands fields) {
    if (capacity < 0) return API_BAD_SIZE;
    if (!list) return API_BAD_POINT_LIST;
    *list = {};
    if (!resize_array(list->Location, capacity, dim) || !add_fields(dim, *list, capacity, fields)) {
        PointList_Free(list);
        return API_NO_MEMORY;
    }
    list->Capacity = capacity;
    return API_OK;
}

// Sets are removed from the last one down, so that none has to be moved. The record ends up zeroed
// and can be freed again.
void PointList_Free(PointList* list) {
    if (!list) return;
    free_array(list->Location);
    free_fields(*list);
    while (list->NumAltArrays > 0) PointList_RemoveAltArray(list, list->NumAltArrays - 1);
    free_array(list->AltArrays);
    *list = {};
}

// Forgets the arrays without freeing them, so it suits only a record that owns nothing.
void PointList_Zero(PointList* list) {
    if (list) *list = {};
}

int PointList_Resize(int dim, PointList* list, int capacity) {
    if (capacity < 0) return API_BAD_SIZE;
    if (!list) return API_BAD_POINT_LIST;
    if (capacity == list->Capacity) return API_OK;
    // `Location` goes first and alone: if it cannot be resized, no field has changed yet.
    if (!resize_array(list->Location, capacity, dim)) return API_NO_MEMORY;

    bool resized = resize_fields(dim, *list, capacity);
    for (AltArray& alt : std::span(list->AltArrays, list->NumAltArrays)) {
        resized = resized && resize_fields(dim, alt, capacity);
    }
    // After a failure, the smaller capacity is the one that every array has.
    if (resized || capacity < list->Capacity) {
        // Growing from 100 to 200 and failing midway leaves arrays of both sizes, so 100 stays.
        // Failing from 100 to 50 records 50, and the arrays not yet cut merely have spare room.
        list->Capacity = capacity;
        if (list->Length > capacity) store_shared(list->Length, capacity);
    }
    return resized ? API_OK : API_NO_MEMORY;
}

int PointList_EnsureFields(int dim, PointList* list, int alt, FieldDemands fields) {
    if (!list) return API_BAD_POINT_LIST;
    PointFields* set = PointList_Fields(list, alt);
    if (!set) return API_BAD_ALT_ARRAY;
    // Allocation comes before freeing, so after a failure the unwanted fields are still there too.
    if (!add_fields(dim, *set, list->Capacity, fields)) return API_NO_MEMORY;
    for (const Field& field : FIELDS) {
        if (fields.*field.demand < FIELD_ANY) free_array(set->*field.array);
    }
    return API_OK;
}

int PointList_AddAltArray(int dim, PointList* list, const char* name, int* index,
                          FieldDemands fields) {
    if (index) *index = MAIN_FIELDS;
    if (!list) return API_BAD_POINT_LIST;
    if (!name || !is_alt_name(name)) return API_BAD_ALT_ARRAY;
    if (index && PointList_FindAltArray(list, name, index) == API_OK) {
        const int code = PointList_EnsureFields(dim, list, *index, fields);
        return code != API_OK ? code : API_ALREADY_EXISTS;
    }

    // Room is made before the set is built, so that storing the finished set cannot fail.
    if (!make_room_for_alt(*list)) return API_NO_MEMORY;
    AltArray added = {};
    added.Name = strdup(name);
    if (!added.Name || !add_fields(dim, added, list->Capacity, fields)) {
        // `add_fields` leaves nothing behind when it fails, so the name is all there is to free.
        free_array(added.Name);
        return API_NO_MEMORY;
    }
    if (index) *index = list->NumAltArrays;
    list->AltArrays[list->NumAltArrays++] = added;
    return API_OK;
}

int PointList_FindAltArray(const PointList* list, const char* name, int* index) {
    if (!list) return API_BAD_POINT_LIST;
    if (!name || !index) return API_BAD_ARGUMENT;
    *index = MAIN_FIELDS;
    if (*name == '\0') return API_OK;
    for (int alt = 0; alt < list->NumAltArrays; ++alt) {
        if (std::strcmp(list->AltArrays[alt].Name, name) == 0) {
            *index = alt;
            return API_OK;
        }
    }
    // `index` is `MAIN_FIELDS` here as well, so only the code tells an unknown name from the empty
    // one.
    return API_BAD_ALT_ARRAY;
}

int PointList_RemoveAltArray(PointList* list, int index) {
    if (!list || index < 0 || index >= list->NumAltArrays) return API_BAD_ALT_ARRAY;
    AltArray* const removed = list->AltArrays + index;
    free_array(removed->Name);
    free_fields(*removed);
    // Plain copies hand the ownership down: removing set 1 of four puts sets 2 and 3 at 1 and 2.
    // The old last slot keeps stale pointers, but falls outside the count.
    std::copy(removed + 1, list->AltArrays + list->NumAltArrays, removed);
    --list->NumAltArrays;
    return API_OK;
}

PointFields* PointList_Fields(PointList* list, int alt) {
    return const_cast<PointFields*>(fields_of(list, alt));
}

// Null means either that no such set exists or that it lacks the field. The same holds for the
// four functions below.
double* PointList_Value(const PointList* list, int alt) {
    return array_of(list, alt, &PointFields::Value);
}
double* PointList_Accuracy(const PointList* list, int alt) {
    return array_of(list, alt, &PointFields::Accuracy);
}
double* PointList_Lower(const PointList* list, int alt) {
    return array_of(list, alt, &PointFields::Lower);
}
double* PointList_Upper(const PointList* list, int alt) {
    return array_of(list, alt, &PointFields::Upper);
}
double* PointList_Gradient(const PointList* list, int alt) {
    return array_of(list, alt, &PointFields::Gradient);
}

bool PointList_Check(const PointList* list, const char* name, int min_length, Feedback* feedback,
                     FieldDemands fields) {
    if (!list) return refuse(feedback, name, "is NULL");
    if (list->Length < 0 || list->Capacity < 0 || !list->Location) {
        return refuse(feedback, name, "structure is invalid");
    }
    return check_length(*list, name, min_length, feedback) &&
           check_fields(*list, name, fields, feedback);
}

int PointList_CheckAlt(const PointList* list, int alt, const char* name, int min_length,
                       Feedback* feedback, FieldDemands fields) {
    // The structure comes first, because `fields_of` reads the table of sets without testing it.
    if (!check_structure(list, alt, name, feedback)) return API_BAD_POINT_LIST;
    const PointFields* set = fields_of(list, alt);
    if (!set) {
        Feedback_Error(feedback, "%s point list alternate index out of range %d", name, alt);
        return API_BAD_ALT_ARRAY;
    }
    const bool usable = check_length(*list, name, min_length, feedback) &&
                        check_fields(*set, name, fields, feedback);
    return usable ? API_OK : API_BAD_POINT_LIST;
}

// Takes a list that has passed a check, as neither the list nor `Location` is tested for null
// here. The product is formed in `size_t`, so a long list does not overflow an `int`.
bool PointList_CheckFinite(int dim, const PointList* list, Feedback* feedback) {
    if (Vec_AllFinite(list->Location, static_cast<size_t>(dim) * list->Length)) return true;
    Feedback_Error(feedback, "Point locations must be finite");
    return false;
}

// The rows of a one-point list are addresses inside the record, which must not be freed.
PointRows::~PointRows() {
    if (!allocated_) return;
    Mem_Free(gradient);
    Mem_Free(location);
}

int PointList_SelectFields(int dim, int alt, const PointList* list, Feedback* feedback,
                           PointRows* rows) {
    // Set before any allocation, so that the destructor frees the location rows even if those for
    // the gradients fail. An empty list takes the allocating path too.
    rows->allocated_ = list->Length != 1;
    // `array` is taken by reference because the one-point view keeps its address; the address of a
    // copy would dangle once the lambda returns.
    const auto view = [&](double* const& array, double**& view_rows) {
        if (!array) return true;
        if (rows->allocated_) return Mat_RowPointers(&view_rows, array, list->Length, dim) == 0;
        view_rows = const_cast<double**>(&array);
        return true;
    };
    const PointFields* set = fields_of(list, alt);
    if (view(list->Location, rows->location) && (!set || view(set->Gradient, rows->gradient))) {
        return API_OK;
    }
    Status_Report(feedback, STATUS_NO_MEMORY);
    return API_NO_MEMORY;
}

}  // namespace korvane
