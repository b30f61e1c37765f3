#include "support/look_alikes.h"

#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/uspoof.h>

namespace tovik::support {

namespace {

bool is_apostrophe_like(UChar32 c) {
    return c == 0x2019 || c == 0x2018 || c == 0x201B || c == 0x02BC || c == 0x02B9 || c == 0x2032 || c == 0x00B4 ||
           c == 0x0060;
}

bool is_mark(UChar32 c) { return (U_GET_GC_MASK(c) & (U_GC_MN_MASK | U_GC_ME_MASK)) != 0; }

// Calls visit(code point) for each code point of `text`.
template <class Visit>
void for_each_code_point(const icu::UnicodeString& text, Visit visit) {
    for (int32_t i = 0; i < text.length();) {
        const UChar32 c = text.char32At(i);
        i += U16_LENGTH(c);
        visit(c);
    }
}

// The one spoof checker of the process, opened on first use. ICU lets several threads
// ask one checker for skeletons at once, since asking changes nothing in it. Null when
// ICU cannot open one (its data missing or no memory); texts are then compared without
// their skeletons.
const USpoofChecker* spoof_checker() {
    static const USpoofChecker* const checker = [] {
        UErrorCode status = U_ZERO_ERROR;
        USpoofChecker* opened = uspoof_open(&status);
        return U_SUCCESS(status) ? opened : nullptr;
    }();
    return checker;
}

icu::UnicodeString skeleton_of(const icu::UnicodeString& text) {
    const USpoofChecker* checker = spoof_checker();
    if (!checker)
        return text;
    UErrorCode status = U_ZERO_ERROR;
    icu::UnicodeString skeleton;
    uspoof_getSkeletonUnicodeString(checker, 0, text, skeleton, &status);
    return U_SUCCESS(status) ? skeleton : text;
}

// The skeleton is taken of the lower-cased text, since the phrases are matched whatever
// their case and the skeleton keeps case ("I" becomes "l", "i" stays). A few capitals of
// other scripts look like Latin capitals while their small forms look like no Latin
// letter (Cyrillic "Т" and "т", "К" and "к"): such a capital, one whose skeleton is a
// Latin capital, is written as that capital's small letter before the text is lowered.
UChar32 latin_capital_look_alike(UChar32 c) {
    if (c < 0x80 || !u_isupper(c))
        return c;
    icu::UnicodeString alone;
    alone.append(c);
    icu::UnicodeString bare;
    for_each_code_point(skeleton_of(alone), [&](UChar32 k) {
        if (!is_mark(k))
            bare.append(k);
    });
    if (bare.length() == 1 && bare[0] >= u'A' && bare[0] <= u'Z')
        return static_cast<UChar32>(bare[0] - u'A' + u'a');
    return c;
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
    icu::UnicodeString lowered;
    for_each_code_point(normal, [&](UChar32 c) {
        if (!u_hasBinaryProperty(c, UCHAR_DEFAULT_IGNORABLE_CODE_POINT))
            lowered.append(latin_capital_look_alike(c));
    });
    lowered.toLower(icu::Locale::getRoot());
    // The skeleton is decomposed, so an accented letter is its letter and its marks.
    icu::UnicodeString folded;
    bool after_space = false;
    for_each_code_point(skeleton_of(lowered), [&](UChar32 c) {
        if (is_mark(c))
            return;
        const bool space = u_hasBinaryProperty(c, UCHAR_WHITE_SPACE);
        if (!(space && after_space))
            folded.append(space ? UChar32{' '} : c);
        after_space = space;
    });
    std::string out;
    folded.toUTF8String(out);
    return out;
}

bool contains_look_alike(std::string_view folded, std::string_view phrase) {
    return folded.find(fold_look_alikes(phrase)) != std::string_view::npos;
}

}  // namespace tovik::support
