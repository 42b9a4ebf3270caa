/*
 * Gives the settings of a fit their defaults, checks their ranges and sends them as report lines.
 * All of it works on a struct that the caller owns and keeps no state between calls. The check
 * does not look at the fit type, and the report shows an unknown one as "Invalid".
 */
#include "toolkit/fit/fit_attr.h"

#include "toolkit/fit/reporting.h"

namespace korvane {
namespace {

// The upper end is allowed and zero is not: 0.2 passes, while 0 and 0.25 are refused.
constexpr double MAX_FIT_ACC_FACTOR = 0.2;

const char* fit_type_name(int fittype) {
    switch (fittype) {
        case FIT_DIRECT: return "Direct";
        case FIT_REDUCE: return "Centre Reduction";
        case FIT_ERROR_BAR: return "Error Bar";
        default: return "Invalid";
    }
}

}  // namespace

void FitAttr_SetDefaults(FitAttr* attr) {
    if (!attr) return;
    *attr = {};
    // Fields not set below stay zero from the reset above, which means no smoothing, no spatial
    // scaling and no initial solution. A new field that needs another default must be set here.
    attr->basicfunc = BIHARMONIC;
    attr->basicfuncparam = {.constant = 0, .exponent = 1};
    attr->fittype = FIT_ERROR_BAR;
    attr->reductionthresh = 0.5;
    attr->confidence = 1;
    std::ranges::fill(attr->spatialscale, 1.0);
    attr->degree = 1;
    attr->allowredundant = 1;
    attr->fitaccfactor = 0.1;
}

bool FitAttr_Check(int dim, const FitAttr* attr, Feedback* feedback) {
    if (!attr) {
        Feedback_Error(feedback, "Fit attribute argument is NULL.");
        return false;
    }
    // An infinite rho would pass the comparison with 0, hence the finite test as well; a NaN
    // already fails the comparison.
    const char* complaint = first_complaint({
        {attr->rho >= 0 && std::isfinite(attr->rho), "Rho smoothing value must be positive."},
        {in_range(attr->confidence, 0, 1), "Confidence value must be between 0 and 1."},
        {in_range(attr->reductionthresh, 0, 1), "ReductionThresh value must be between 0 and 1."},
        {in_range(attr->degree, -1, 2), "Polynomial degree value is out of range."},
        {attr->fitaccfactor > 0 && attr->fitaccfactor <= MAX_FIT_ACC_FACTOR,
         "FitAccFactor must be between 0 and 0.2."},
    });
    if (complaint) Feedback_Error(feedback, "%s", complaint);
    // The basic function is checked only when no range was complained of, so its check is never
    // handed a degree outside -1 to 2.
    return !complaint && BasicFunc_Check(attr, dim, attr->degree, feedback);
}

void FitAttr_Report(int dim, const FitAttr& attr, const char* function_name, Feedback* feedback) {
    Feedback_Report(feedback, "Basic Function", "%s", function_name);
    if (attr.basicfunc == MULTIQUADRIC || attr.basicfunc == APPROXSPHERICAL) {
        Feedback_Report(feedback, "Basic Func Param", "%g", attr.basicfuncparam.constant);
        Feedback_Report(feedback, "Basic Func Param 2", "%d", attr.basicfuncparam.exponent);
    }
    Feedback_Report(feedback, "Fit Type", "%s", fit_type_name(attr.fittype));
    if (attr.fittype == FIT_REDUCE) {
        Feedback_Report(feedback, "Reduction Threshold", "%g", attr.reductionthresh);
    }
    // Rho is left out for an error-bar fit even when it is set, because it has no effect there.
    // The other types show it only when it is not 0.
    if (attr.fittype == FIT_ERROR_BAR) {
        Feedback_Report(feedback, "Fit Acc Factor", "%g", attr.fitaccfactor);
        Feedback_Report(feedback, "Allow Redundant", "%s", attr.allowredundant ? "Yes" : "No");
    } else if (attr.rho != 0) {
        Feedback_Report(feedback, "Rho Value", "%g", attr.rho);
    }
    Feedback_Report(feedback, "Polynomial Degree", "%d", attr.degree);
    Feedback_Report(feedback, "Accuracy Confidence", "%g", attr.confidence);
    if (attr.usespatialscale) report_vector(feedback, "Spatial Scaling", dim, attr.spatialscale);
}

// Any `dim` other than 2 reads three elements. The space flag in the format leaves a blank where a
// minus sign would stand, so 1 and -1 line up.
void report_vector(Feedback* feedback, const char* key, int dim, const double* vector) {
    if (dim == 2) {
        Feedback_Report(feedback, key, "% g % g", vector[0], vector[1]);
    } else {
        Feedback_Report(feedback, key, "% g % g % g", vector[0], vector[1], vector[2]);
    }
}

}  // namespace korvane
