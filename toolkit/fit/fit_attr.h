#pragma once

#include "toolkit/core/solution.h"

namespace korvane {

/// How a fit is made.
struct FitAttr : BasicFuncChoice {
    int fittype;  ///< a `FitType`
    /// Centre reduction gives up beyond this many centres per well-fitted point.
    double reductionthresh;
    double rho;              ///< smoothing; 0 interpolates. Error-bar fits ignore it.
    double confidence;       ///< the fraction of the points that must meet the accuracy
    double spatialscale[3];  ///< weights the axes when a direct fit shapes its subdomains
    int usespatialscale;     ///< 1 to use `spatialscale`
    int degree;              ///< of the polynomial: -1 (none) to 2

    // These two concern only the fits that take bound types.
    int allowredundant;   ///< 0 removes every centre that the smoothest function does not need
    double fitaccfactor;  ///< of the narrowest bound: how closely centres are fitted to theirs

    int initial;  ///< non-zero: start from the solution that is passed in
};

/// An error-bar fit of the biharmonic with a linear polynomial.
void FitAttr_SetDefaults(FitAttr* attr);

/// Whether all but the fit type is valid; if not, an error has been sent.
bool FitAttr_Check(int dim, const FitAttr* attr, Feedback* feedback);

/// Sends the attributes as report lines.
void FitAttr_Report(int dim, const FitAttr& attr, const char* function_name, Feedback* feedback);

/// Sends one report line of two or three numbers.
void report_vector(Feedback* feedback, const char* key, int dim, const double* vector);

}  // namespace korvane
