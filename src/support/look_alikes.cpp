#include "support/look_alikes.h"

#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

namespace tovik::support {

namespace {

bool is_apostrophe_like(UChar32 c) {
    return c == 0x2019 || c == 0x2018 || c == 0x201B || c == 0x02BC || c == 0x02B9 || c == 0x2032 || c == 0x00B4 ||
           c == 0x0060;
}

// Calls visit(code point) for each code point of `text`.
template <class Visit>
void for_each_code_point(const icu::UnicodeString& text, Visit visit) {
    for (int32_t i = 0; i < text.length();) {
        const UChar32 c = text.char32At(i);
        i += U16_LENGTH(c);
        visit(c);
    }
}

}  // namespace

std::string fold_look_alikes(std::string_view text) {
    const icu::UnicodeString wide =
        icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    // The apostrophes first: NFKC would write the acute accent as a space and a combining
    // accent.
    icu::UnicodeString plain;
    for_each_code_point(wide, [&](UChar32 c) { plain.append(is_apostrophe_like(c) ? UChar32{'\''} : c); });
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfkc = icu::Normalizer2::getNFKCInstance(status);
    icu::UnicodeString normal = U_SUCCESS(status) ? nfkc->normalize(plain, status) : plain;
    if (U_FAILURE(status))
        normal = plain;
    icu::UnicodeString folded;
    for_each_code_point(normal, [&](UChar32 c) {
        if (u_hasBinaryProperty(c, UCHAR_DEFAULT_IGNORABLE_CODE_POINT))
            return;
        if (is_apostrophe_like(c))
            folded.append(UChar32{'\''});
        else if (u_hasBinaryProperty(c, UCHAR_WHITE_SPACE))
            folded.append(UChar32{' '});
        else
            folded.append(c);
    });
    folded.toLower(icu::Locale::getRoot());
    std::string out;
    folded.toUTF8String(out);
    return out;
}

}  // namespace tovik::support
