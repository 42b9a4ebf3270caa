/// Numbers as text that does not depend on the locale, which GTK sets.
#pragma once

#include <glib.h>

#include <string>

namespace tovel {

/// `value` as "%g" writes it in the C locale.
inline std::string number_text(double value) {
    char buffer[G_ASCII_DTOSTR_BUF_SIZE];
    return g_ascii_formatd(buffer, sizeof buffer, "%g", value);
}

}  // namespace tovel
