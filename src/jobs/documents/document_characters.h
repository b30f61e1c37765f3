#pragma once
// The characters that a Word document's text cannot hold.

namespace tovik::jobs {

// XML 1.0 has no place for these characters, not even escaped: the controls below U+0020
// other than tab, line feed and carriage return, and the noncharacters U+FFFE and U+FFFF.
constexpr bool is_unwritable_in_document(char32_t c) {
    return (c < 0x20 && c != 0x09 && c != 0x0A && c != 0x0D) || c == 0xFFFE || c == 0xFFFF;
}

}  // namespace tovik::jobs
