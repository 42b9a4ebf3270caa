/// Numbers as text that does not depend on the locale, which GTK sets.
#pragma once

#include <glib.h>

#include <cfloat>
#include <string>

namespace tovel {

/// `value` as the printf `format` of one double writes it in the C locale.
inline std::string number_text(double value, const char* format = "%g") {
    char buffer[DBL_MAX_10_EXP + G_ASCII_DTOSTR_BUF_SIZE];  // any double, in fixed point
    return g_ascii_formatd(buffer, sizeof buffer, format, value);
}

}  // namespace tovel
