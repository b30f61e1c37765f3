/*
 * Turns HTML into plain words and reads single attributes by scanning the characters, without
 * building a tree. The text extraction walks from one "<" to the next ">", keeps what lies between
 * tags unless a skipped element is open, then decodes entities and joins the words with single
 * spaces. The attribute reader works on its own, on the text of one tag. Neither keeps state
 * between calls.
 */
#include "marketing/fetch/page_text.h"

#include <array>
#include <utility>
#include <vector>

#include "support/text.h"

namespace tovik::marketing::fetch {

namespace {

constexpr std::size_t k_max_words = 20'000;
// Compared with the lower-case result of tag_name, so entries must be lower case.
constexpr std::array<std::string_view, 5> k_skipped_elements = {"script", "style", "noscript", "svg", "template"};

bool is_ascii_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// Builds the result in one pass and does not search inserted text again. `from` must not be empty,
// or `start` would never move and the loop would not end.
void replace_all(std::string& text, std::string_view from, std::string_view to) {
    std::string replaced;
    std::size_t start = 0;
    while (true) {
        std::size_t found = text.find(from, start);
        if (found == std::string::npos)
            break;
        replaced.append(text, start, found - start).append(to);
        start = found + from.size();
    }
    // A match moves `start` past at least one character, so 0 means no match and the text stays as
    // it is.
    if (start == 0)
        return;
    replaced.append(text, start);
    text = std::move(replaced);
}

// The tag's element name: after its leading "/" characters, up to white space or "/".
std::string tag_name(std::string_view tag) {
    std::size_t start = 0;
    while (start < tag.size() && tag[start] == '/')
        ++start;
    std::size_t end = start;
    while (end < tag.size() && !is_ascii_space(tag[end]) && tag[end] != '/')
        ++end;
    return support::ascii_lowercase(tag.substr(start, end - start));
}

}  // namespace

std::string extract_page_text(std::string_view html) {
    std::string output;
    // Name of the skipped element now open; until its own closing tag, text and other tags are
    // dropped.
    std::optional<std::string> skipping;
    std::size_t cursor = 0;
    bool unclosed = false;
    while (true) {
        std::size_t open = html.find('<', cursor);
        if (open == std::string_view::npos)
            break;
        // The space keeps words apart where just a tag divided them: "one<br>two" becomes "one
        // two".
        if (!skipping)
            output.append(html.substr(cursor, open - cursor)).append(" ");
        std::size_t close = html.find('>', open + 1);
        // A "<" that no ">" follows is taken as text, so "a < b" keeps all three words. The flag
        // stops the tail from being added again after the loop.
        if (close == std::string_view::npos) {
            if (!skipping)
                output.append(html.substr(open));
            unclosed = true;
            break;
        }
        std::string_view tag = support::trim_white_space(html.substr(open + 1, close - open - 1));
        bool closing = tag.starts_with('/');
        std::string name = tag_name(tag);
        cursor = close + 1;
        if (skipping) {
            if (closing && name == *skipping)
                skipping.reset();
        } else if (!closing) {
            for (std::string_view skipped : k_skipped_elements)
                if (name == skipped)
                    skipping = name;
        }
    }
    // Adds what follows the last tag, or the whole input when it has none. An element still being
    // skipped drops the rest.
    if (!unclosed && !skipping && cursor < html.size())
        output.append(html.substr(cursor));
    // Decoding waits until the tags are gone, so "&lt;b&gt;" ends as the visible text "<b>" and is
    // not dropped as a tag. It comes before the split so that "&nbsp;" separates words.
    replace_all(output, "&nbsp;", " ");
    replace_all(output, "&amp;", "&");
    replace_all(output, "&quot;", "\"");
    replace_all(output, "&#39;", "'");
    replace_all(output, "&lt;", "<");
    replace_all(output, "&gt;", ">");
    std::vector<std::string> words = support::split_words(output);
    if (words.size() > k_max_words)
        words.resize(k_max_words);
    std::string text;
    for (const std::string& word : words) {
        if (!text.empty())
            text += ' ';
        text += word;
    }
    return text;
}

std::optional<std::string> read_tag_attribute(std::string_view tag, std::string_view name) {
    // Lower-casing ASCII keeps the length, so a position found in this copy is valid in `tag`,
    // from which the value is cut with its case kept.
    std::string lowered = support::ascii_lowercase(tag);
    std::string needle = std::string(name) + "=";
    // The whole attribute name must match: "src=" inside "data-src=" is another attribute.
    std::size_t found = lowered.find(needle);
    while (found != std::string::npos && found > 0 && !is_ascii_space(lowered[found - 1]) &&
           lowered[found - 1] != '<' && lowered[found - 1] != '"' && lowered[found - 1] != '\'' &&
           lowered[found - 1] != '/')
        found = lowered.find(needle, found + 1);
    if (found == std::string::npos)
        return std::nullopt;
    std::size_t start = found + needle.size();
    std::string_view rest = tag.substr(start);
    std::string_view value;
    if (!rest.empty() && (rest.front() == '"' || rest.front() == '\'')) {
        // Only the same quote character ends the value, so "it's" in double quotes stays whole. An
        // empty pair of quotes gives an empty string, not none.
        std::size_t end = rest.find(rest.front(), 1);
        if (end == std::string_view::npos)
            return std::nullopt;
        value = rest.substr(1, end - 1);
    } else {
        std::size_t end = 0;
        while (end < rest.size() && !is_ascii_space(rest[end]) && rest[end] != '>')
            ++end;
        value = rest.substr(0, end);
    }
    return std::string(support::trim_white_space(value));
}

}  // namespace tovik::marketing::fetch
