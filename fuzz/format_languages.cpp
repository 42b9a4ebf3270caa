// The bytes up to the first '|' are a format, tried for input on the rest and then for output.

#include <string>

#include "fuzz/input.h"
#include "toolkit/formats/text_points.h"

using namespace korvane;

namespace {

void try_loading(const std::string& format, std::string_view lines) {
    Feedback feedback = {};
    feedback.maxlevel = LEVEL_DEBUG;
    feedback.message = [](Feedback*, int, const char* text, va_list arguments) {
        char message[MESSAGE_SIZE];
        return format_text_v(message, text, arguments);
    };
    OwnedPointList points2, points3;
    int dimension;
    Korvane_Txt_Load(&points2, &points3, &dimension, {open_bytes(lines).get()}, "#", format.c_str(),
                     &feedback);
}

void try_saving(const std::string& format, int dim) {
    constexpr double NUMBERS[] = {-1.7e308, 5e-324, 0.1};
    OwnedPointList list;
    PointList_Alloc(dim, &list, 1, {.value = FIELD_WANTED});
    PointList_AddAltArray(dim, &list, "a", nullptr, {.gradient = FIELD_WANTED});
    list.Length = 1;
    list.Value[0] = NUMBERS[2];
    std::copy_n(NUMBERS, dim, list.Location);
    std::copy_n(NUMBERS, dim, list.AltArrays[0].Gradient);

    // A small file, so that a huge width soon fails.
    char room[1 << 12];
    const File file(fmemopen(room, sizeof room, "w"), std::fclose);
    Korvane_Txt_Save(dim, &list, file.get(), format.c_str(), nullptr);
}

}  // namespace

void try_input(std::string_view bytes) {
    const size_t bar = bytes.find('|');
    const std::string format(bytes.substr(0, bar));
    try_loading(format, bytes.substr(bar + 1 < bytes.size() ? bar + 1 : 0));
    try_saving(format, 2 + bytes.size() % 2);
}
