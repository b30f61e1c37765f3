#include "grounding/text_matching.h"

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/uscript.h>

#include <nlohmann/json.hpp>

#include "json/writer.h"
#include "support/text.h"

namespace tovik::grounding {

namespace {

// The base letter of an accented Latin letter (its canonical decomposition's first code
// point), else the code point itself.
char32_t latin_base_letter(char32_t code_point) {
    UErrorCode status = U_ZERO_ERROR;
    if (uscript_getScript(static_cast<UChar32>(code_point), &status) != USCRIPT_LATIN || U_FAILURE(status))
        return code_point;
    const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
    if (U_FAILURE(status))
        return code_point;
    icu::UnicodeString decomposition;
    if (!nfd->getDecomposition(static_cast<UChar32>(code_point), decomposition) || decomposition.isEmpty())
        return code_point;
    return static_cast<char32_t>(decomposition.char32At(0));
}

}  // namespace

std::string normalize_match_text(std::string_view text) {
    std::u32string folded;
    for (char32_t code_point : support::decode_utf8(text)) {
        if (code_point == U'$') {
            folded.push_back(code_point);
        } else if (support::is_alphanumeric(code_point)) {
            std::u32string lowered = support::decode_utf8(support::to_lowercase(
                support::encode_utf8(std::u32string(1, latin_base_letter(code_point)))));
            folded += lowered;
        } else {
            folded.push_back(U' ');
        }
    }
    return support::encode_utf8(folded);
}

std::string lowercase_json_text(const nlohmann::json& value) {
    if (value.is_string())
        return support::to_lowercase(value.get_ref<const std::string&>());
    return support::to_lowercase(tovik::json::to_text(value));
}

std::vector<std::string> split_words(std::string_view text) {
    std::vector<std::string> words;
    std::u32string current;
    for (char32_t code_point : support::decode_utf8(text)) {
        if (support::is_white_space(code_point)) {
            if (!current.empty())
                words.push_back(support::encode_utf8(current));
            current.clear();
        } else {
            current.push_back(code_point);
        }
    }
    if (!current.empty())
        words.push_back(support::encode_utf8(current));
    return words;
}

std::size_t character_count(std::string_view text) {
    return support::decode_utf8(text).size();
}

}  // namespace tovik::grounding
