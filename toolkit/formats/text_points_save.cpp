/*
 * Writes one row of text for each point, as the caller's format lays it out. `compile` consumes
 * the format from left to right and turns each directive into the literal text before it, a number
 * conversion and a column bound to the list. The helpers share one `string_view` by reference, and
 * each takes its own part off the front, so they must be called in the order of the syntax:
 * conversion, set name, field. All checks of the format are made there, before `save_file` is
 * called, which leaves the row writer with nothing to reject.
 */
#include "toolkit/formats/text_points.h"

#include "toolkit/formats/format_language.h"
#include "toolkit/formats/output.h"

namespace korvane {
namespace {

// Used for a directive that has no part in parentheses.
constexpr NumberFormat DEFAULT_CONVERSION = {.precision = 10};

struct OutFormatField {
    std::string text_before;
    NumberFormat conversion;
    Column column;
};

struct OutFormat {
    std::vector<OutFormatField> fields;
    std::string text_after;
};

/// Rejects the first character of `text`, which may be empty, with a message that shows it and its
/// code.
[[noreturn]] void reject_character(const char* complaint, std::string_view text) {
    // An array of two makes a terminated string of one character; empty text is shown as '' with
    // code 0x0.
    const char shown[] = {text.empty() ? '\0' : text.front(), '\0'};
    // The cast keeps a byte above 0x7f from being sign-extended: 0xe9 is shown as 0xe9, not
    // 0xffffffe9.
    reject_format("%s '%s' (0x%x)", complaint, shown, static_cast<unsigned char>(shown[0]));
}

/// Reads up to the next directive, and leaves its '%'.
std::string take_literal_text(std::string_view& format) {
    std::string text;
    while (!format.empty() && (format[0] != '%' || format.starts_with("%%"))) {
        text += format[0];
        // "%%" adds one '%' and is dropped whole. From "50%% %x" the text is "50% ", and "%x" is
        // left.
        format.remove_prefix(format[0] == '%' ? 2 : 1);
    }
    return text;
}

std::optional<std::string_view> take_conversion_text(std::string_view& format) {
    // No parentheses is different from empty ones: "()" gives an empty text, which
    // `TxtSave_CheckConversion` rejects for its missing type.
    if (!format.starts_with('(')) return std::nullopt;
    const size_t close = format.find(')');
    if (close == std::string_view::npos) reject_format("Unmatched '%%(' in format string");
    // From "(5.2f)x" this takes "5.2f", and "x" is left for the field.
    const std::string_view text = format.substr(1, close - 1);
    format.remove_prefix(close + 1);
    return text;
}

FieldCode TxtSave_ParseFieldSpec(std::string_view& format) {
    if (format.starts_with('<')) reject_format("Invalid type '<'");
    // Kept from before `take_field_code` moves `format`, so that the messages can show what stood
    // there.
    const std::string_view letters = format;
    const std::optional<FieldCode> code = take_field_code(format);
    // The parser knows the codes for L and U, but they cannot be saved and fall through to the
    // rejection.
    if (code && code != CODE_L && code != CODE_U) return *code;
    if (letters.starts_with('d')) {
        reject_format("Invalid type '%s'", std::string(letters.substr(0, 2)).c_str());
    }
    reject_character("Invalid type", letters);
}

bool apply_flag(char flag, NumberFormat& conversion) {
    switch (flag) {
        case '+': conversion.positive_sign = '+'; return true;
        case ' ':
            // A '+' wins over a space in either order: it overwrites one, and a space does not
            // replace it.
            if (!conversion.positive_sign) conversion.positive_sign = ' ';
            return true;
        case '#': return conversion.alternate = true;
        case '-': return conversion.left_aligned = true;
        case '0': return conversion.zero_padded = true;
        default: return false;
    }
}

/// Reads any digits; none count as 0.
int take_size(std::string_view& text) {
    int64_t size = 0;
    // The digit test leaves a sign in the text, so "(.-3f)" is refused later as an unknown
    // character.
    if (!text.empty() && is_ascii_digit(text.front())) take_integer(text, size);
    if (size > INT_MAX) reject_format("Width or precision in format is too large");
    return static_cast<int>(size);
}

// Takes flags, width, precision and type in that order: "-8.3f" is left-aligned, 8 wide, with 3
// digits and type f. A '.' without digits means precision 0, while no '.' at all keeps the default
// of `NumberFormat`.
NumberFormat TxtSave_CheckConversion(std::string_view text) {
    NumberFormat conversion;
    while (!text.empty() && apply_flag(text.front(), conversion)) text.remove_prefix(1);
    conversion.width = take_size(text);
    if (text.starts_with('.')) {
        text.remove_prefix(1);
        conversion.precision = take_size(text);
    }
    if (text.empty()) reject_format("Type character missing from format");
    // Comparing with 0 covers both a type letter that comes later in the text and one that is
    // absent.
    if (text.find_first_of("eEfgG") != 0) reject_character("Unknown format character", text);
    if (text.size() > 1) reject_character("Extra character at end of format", text);
    conversion.type = text.front();
    return conversion;
}

Column TxtSave_BindField(int dim, const PointList& list, const std::optional<std::string>& set_name,
                         FieldCode code) {
    const char* const letters = FIELD_LETTERS[code];
    const char* const name = set_name ? set_name->c_str() : "";
    // An empty name would find the main fields, which are no set of their own.
    int alt = MAIN_FIELDS;
    if (set_name && (set_name->empty() || PointList_FindAltArray(&list, name, &alt) != API_OK)) {
        reject_format("No alt-array with name '%s'", name);
    }
    if (dim == 2 && code == CODE_Z) reject_format("Cannot use 'z' format with a 2D point list");
    // The codes up to `CODE_Z` are the coordinates, which only the main fields have.
    if (set_name && code <= CODE_Z) {
        reject_format("Cannot use '%s' format with an alternate array", letters);
    }

    // Gives both branches of the conditional below a common type.
    const PointFields& main_fields = list;
    const Column column(dim, list, alt == MAIN_FIELDS ? main_fields : list.AltArrays[alt], code);
    if (!column.present()) {
        // Three names are enough, since L and U were refused while the field was parsed.
        const char* const field = code == CODE_V   ? "value"
                                  : code == CODE_A ? "accuracy"
                                                   : "gradient";
        if (!set_name) reject_format("'%%%s' invalid; %s field is missing", letters, field);
        reject_format("'%%<%s>%s' invalid; '%s' %s field is missing", name, letters, name, field);
    }
    if (dim == 2 && code == CODE_DZ) reject_format("Cannot use 'dz' format with 2D data");
    return column;
}

OutFormat compile(int dim, const PointList& list, std::string_view format) {
    OutFormat compiled;
    std::string text = take_literal_text(format);
    if (format.empty()) reject_format("Format string doesn't contain any fields");
    while (!format.empty()) {
        // `format` starts with '%' on each pass, because `take_literal_text` stops only there or
        // at the end.
        format.remove_prefix(1);
        const std::optional<std::string_view> conversion = take_conversion_text(format);
        const std::optional<std::string> set_name =
            take_set_name(format, "Unmatched < in format type");
        const FieldCode code = TxtSave_ParseFieldSpec(format);
        compiled.fields.push_back(
            {text, conversion ? TxtSave_CheckConversion(*conversion) : DEFAULT_CONVERSION,
             TxtSave_BindField(dim, list, set_name, code)});
        text = take_literal_text(format);
    }
    // "%x, %y\n" gives x with no text before it, y with ", " before it, and the newline as the
    // closing text.
    compiled.text_after = text;
    return compiled;
}

// Nothing ends a row except the format's own closing text; without a newline in it the rows run
// together.
void TxtSave_WriteRows(Output& out, int rows, const OutFormat& format) {
    for (int row = 0; row < rows; ++row) {
        for (const OutFormatField& field : format.fields) {
            out.write(field.text_before, Formatted{field.column[row], field.conversion});
        }
        out.write(format.text_after);
        out.step();
    }
}

}  // namespace

int Korvane_Txt_Save(int dim, const PointList* points, std::FILE* file, const char* format,
                     Feedback* feedback) {
    FrontEnd call(feedback, FUNC_TXT_SAVE);
    // Not `API_BAD_POINT_LIST`: callers know this code.
    if (!PointList_Check(points, "Input", 0, feedback)) return API_BAD_SCAN;
    if (!file) return refuse_null_file(call);
    Feedback_Report(feedback, "Points", "%d", points->Length);
    Feedback_Report(feedback, "Format", "'%s'", format);

    OutFormat compiled;
    // The unescaped string is a temporary that ends with the call, which is enough because
    // `compile` copies the text it keeps.
    const int code = catch_format_error(
        feedback, [&] { compiled = compile(dim, *points, unescape_format(format)); });
    if (code == API_NO_MEMORY) return call.fail(code, "Memory allocation failed");
    if (code != API_OK) return code;
    // The length is the number of steps, one for each row.
    return save_file(call, file, points->Length, feedback,
                     [&](Output& out) { TxtSave_WriteRows(out, points->Length, compiled); });
}

}  // namespace korvane
