/// The inside of TovelStyle, for the files that implement it.
#pragma once

#include <bitset>
#include <map>
#include <string>
#include <variant>

#include "lib/gl/tovelfontcache.h"
#include "lib/scene/tovelcontext.h"
#include "lib/scene/tovelstyle.h"

namespace tovel {

/// A field for each value property, starting at its default.
struct StyleValues {
#define TOVEL_STYLE_FIELD(Type, name, initial, ...) Type name = initial;
    TOVEL_STYLE_PROPERTIES(TOVEL_STYLE_FIELD)
#undef TOVEL_STYLE_FIELD
};

/// The bit of each value property in the set mask.
enum StyleBit {
#define TOVEL_STYLE_BIT(Type, name, ...) STYLE_BIT_##name,
    TOVEL_STYLE_PROPERTIES(TOVEL_STYLE_BIT)
#undef TOVEL_STYLE_BIT
        N_STYLE_BITS
};

using StyleItemValue = std::variant<bool, int, double, TovelRgba>;

}  // namespace tovel

struct TovelStyle::Private {
    std::bitset<tovel::N_STYLE_BITS> is_set;
    tovel::StyleValues values;
    tovel::Ref<TovelColourmap> colourmap;
    tovel::OwnedFont font;
    std::map<std::string, tovel::StyleItemValue, std::less<>> items;
};

namespace tovel {

void emit_style_changed(TovelStyle* style);

/// The argument checks of every getter.
inline bool check_style_chain(TovelStyle* style, TovelContext* context) {
    TOVEL_RETURN_VAL_IF_FAIL(TOVEL_IS_STYLE(style), false);
    TOVEL_RETURN_VAL_IF_FAIL(context == nullptr || TOVEL_IS_CONTEXT(context), false);
    return true;
}

/// The first pointer other than null that `find` returns for a style of the lookup chain.
template <typename Find>
auto find_in_style_chain(TovelStyle* style, TovelContext* context, Find find) {
    auto* found = find(*style->priv);
    if (found == nullptr && context != nullptr) {
        // A context that has been disposed of has no style.
        if (TovelStyle* shared = tovel_context_get_style(context)) found = find(*shared->priv);
    }
    return found != nullptr ? found : find(*tovel_style_root()->priv);
}

}  // namespace tovel
