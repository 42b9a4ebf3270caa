// Each table is computed at compile time from a formula for entry i. The arithmetic is in integers,
// so that halves round the same way everywhere.
#include "lib/gl/builtincolourmaps.h"

#include <algorithm>
#include <array>

namespace tovel {
namespace {

constexpr int LAST = BUILTIN_COLOURMAP_LENGTH - 1;
constexpr int FULL = 255;

struct Rgb {
    int red, green, blue;
};

/// The byte nearest to the fraction `steps / span`, limited to 0..1; halves go up.
constexpr int ramp(int steps, int span) {
    return (2 * FULL * std::clamp(steps, 0, span) + span) / (2 * span);
}

constexpr Rgb gray(int i) { return {ramp(i, LAST), ramp(i, LAST), ramp(i, LAST)}; }

/// Cyan to magenta.
constexpr Rgb cool(int i) { return {ramp(i, LAST), FULL - ramp(i, LAST), FULL}; }

/// Black through red and yellow to white.
constexpr Rgb hot(int i) {
    const int k = i + 1;
    return {ramp(k, 384), ramp(k - 384, 384), ramp(k - 768, 256)};
}

/// Dark blue through cyan and yellow to dark red: one trapezium, shifted for each channel.
constexpr Rgb jet(int i) {
    const auto trapezium = [](int k) { return ramp(std::min(k - 127, 896 - k), 256); };
    return {trapezium(i - 256), trapezium(i), trapezium(i + 256)};
}

/// Blue, cyan, green, yellow and red at full brightness, a quarter of the table apart.
constexpr Rgb jet_bright(int i) {
    if (i == 341) return {0, FULL, 169};  // deliberately one below the formula
    const auto truncated = [](int steps) { return FULL * std::clamp(steps, 0, LAST) / LAST; };
    const int t = 4 * i;
    return {truncated(t - 2 * LAST), truncated(std::min(t, 4 * LAST - t)), truncated(2 * LAST - t)};
}

using Table = std::array<guchar, 3 * BUILTIN_COLOURMAP_LENGTH>;

constexpr Table tabulate(Rgb (*entry)(int)) {
    Table table{};
    auto out = table.begin();
    for (int i = 0; i <= LAST; ++i) {
        const Rgb colour = entry(i);
        for (const int channel : {colour.red, colour.green, colour.blue}) *out++ = channel;
    }
    return table;
}

struct Builtin {
    char name[16];
    Table table;
};

constexpr Builtin BUILTINS[] = {
    {"hot", tabulate(hot)},
    {"cool", tabulate(cool)},
    {"gray", tabulate(gray)},
    {"jet", tabulate(jet)},
    {"jet_bright", tabulate(jet_bright)},
};

}  // namespace

const guchar* builtin_colourmap(const char* name) {
    for (const Builtin& builtin : BUILTINS) {
        if (g_ascii_strcasecmp(name, builtin.name) == 0) return builtin.table.data();
    }
    return nullptr;
}

}  // namespace tovel
