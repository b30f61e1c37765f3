#include "support/website_words.h"

#include <unicode/uchar.h>

#include "support/text.h"

namespace tovik::support {

namespace {

// Characters that draw nothing but can reorder or hide what a person reads around them.
bool is_hidden_mark(char32_t c) {
    return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_BIDI_CONTROL) || c == 0x200B || c == 0x2060 ||
           c == 0xFEFF;
}

bool is_control(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

// A mark that belongs to the character before it (an accent, a joiner, a variation
// selector), so that a cut falls before that character, not between them.
bool extends_previous(char32_t c) {
    const auto kind = u_getIntPropertyValue(static_cast<UChar32>(c), UCHAR_GRAPHEME_CLUSTER_BREAK);
    return kind == U_GCB_EXTEND || kind == U_GCB_ZWJ || kind == U_GCB_SPACING_MARK;
}

}  // namespace

std::string website_words(std::string_view text, std::size_t limit) {
    std::u32string kept;
    bool space_pending = false;
    for (char32_t c : decode_utf8(text)) {
        if (is_hidden_mark(c))
            continue;
        if (is_control(c) || is_white_space(c)) {
            space_pending = !kept.empty();
            continue;
        }
        if (space_pending)
            kept.push_back(U' ');
        space_pending = false;
        kept.push_back(c);
        // One character past the limit is enough to know that the text is cut.
        if (kept.size() > limit)
            break;
    }
    if (kept.size() <= limit)
        return encode_utf8(kept);
    std::size_t cut = limit - 1;
    while (cut > 0 && extends_previous(kept[cut]))
        --cut;
    while (cut > 0 && (kept[cut - 1] == U' ' || kept[cut - 1] == 0x200D))
        --cut;
    kept.resize(cut);
    kept.push_back(U'\u2026');
    return encode_utf8(kept);
}

}  // namespace tovik::support
