/*
 * Normalises and checks one piece of text in a fixed order: decode, trim, measure, look for
 * control characters, scan for secrets. Trimming comes before measuring, so white space at the
 * ends does not count against the limit, and the scan sees exactly the text that is returned.
 */
#include "marketplace/creator/public_text.h"

#include <nlohmann/json.hpp>

#include "store/text_checks/secret_scans.h"
#include "support/text.h"

namespace tovik::marketplace::creator {
namespace {

bool is_trimmed(char32_t c) { return c == 0xFEFF || support::is_white_space(c); }

bool is_refused_control(char32_t c) {
    if (c == U'\t' || c == U'\n' || c == U'\r')
        return false;
    // Covers U+0000 to U+001F, less the three characters let through above, and U+007F to U+009F.
    return c <= 0x1F || (c >= 0x7F && c <= 0x9F);
}

}  // namespace

Result<std::string> check_public_text(std::string_view text, std::string_view label, std::size_t limit) {
    const std::string length_message =
        std::string(label) + " must contain 1 to " + std::to_string(limit) + " characters.";
    // Text that is not UTF-8 cannot be shown on the public marketplace as typed; it is
    // refused with the length message like any other unreadable character.
    if (!support::is_valid_utf8(text))
        return fail(length_message);
    std::u32string code_points = support::decode_utf8(text);
    size_t begin = 0;
    size_t end = code_points.size();
    while (begin < end && is_trimmed(code_points[begin]))
        ++begin;
    while (end > begin && is_trimmed(code_points[end - 1]))
        --end;
    // A view into code_points, which must stay alive and unchanged until the result is encoded.
    std::u32string_view trimmed(code_points.data() + begin, end - begin);
    if (trimmed.empty())
        return fail(length_message);
    // Code points above U+FFFF take two UTF-16 units, so "a" followed by U+1F600 measures 3 and is
    // refused under a limit of 2.
    size_t units = 0;
    for (char32_t c : trimmed)
        units += c > 0xFFFF ? 2 : 1;
    if (units > limit)
        return fail(length_message);
    for (char32_t c : trimmed)
        if (is_refused_control(c))
            return fail(length_message);
    std::string result = support::encode_utf8(trimmed);
    if (!store::json_has_no_secret_fields(nlohmann::json(result)))
        return fail("Remove private references or credentials from " + std::string(label) + " before sharing it.");
    return result;
}

}  // namespace tovik::marketplace::creator
