#pragma once
// What an HTML5 parser could build from a text, found without building the tree: a bound on
// how deeply it can nest the elements, and whether it can open an svg or math element. The
// parser's work for each tag grows with the number of elements open at that moment (its
// scope checks walk them), so a text nesting a hundred thousand elements costs minutes to
// parse; and the parser the program links stops the whole process on some foreign content
// inside tables and selects. These scans refuse such a text before the parser sees it.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

namespace tovik::jobs {

// Whether the elements the scan counts open stay at `most_open` or fewer from the first
// byte of `html` to the last. The count is meant never to fall below what the parser keeps
// open, beside the few elements the parser adds on its own for a counted one (a table's
// body and row, a column group) and html and body: every start tag of an element that is
// not void opens one, and one closes only where the parser closes it too (its own end tag
// right after it, or the start tag of another list item, paragraph or definition item
// right after it). Comments, attribute values and the contents of script, style, title,
// textarea and their kind are read as the tokenizer reads them; from the first construct
// whose reading depends on the tree (a CDATA section, such contents holding a "<",
// plaintext) every later start tag counts and nothing closes. So a well-formed document
// is counted exactly and a malformed one at worst too deep. Linear in the length of
// `html`; keeps only views into it. Any thread.
bool nesting_stays_within(std::string_view html, std::size_t most_open);

// Whether the parser could open an svg or math element anywhere in `html`: a start tag of
// either name that `nesting_stays_within` reads as a tag makes it true, and so does, from
// the first construct whose reading depends on the tree, every "<svg" or "<math" that a
// tag could start with. So an answer of false is certain. Linear in the length of `html`.
// Any thread.
bool may_open_foreign_elements(std::string_view html);

// The most a parser could build from a text, as counted by the scan of
// `nesting_stays_within`: nodes (the document, elements, stretches of text and comments),
// blocks (elements named in the list given), block text (the bytes of text each block
// holds, summed over the blocks, so a text inside three blocks counts three times) and
// tags (start and end tags, each of which the tokenizer builds whether or not the tree
// keeps anything of it).
struct MarkupWork {
    double nodes = 0;
    double blocks = 0;
    double block_text = 0;
    double tags = 0;
};

// What one scan of `html` finds: whether it nests within the bound given
// (`nesting_stays_within`), whether it may open svg or math (`may_open_foreign_elements`),
// and the most work the parser may do on it, with what the blocks named in `blocks` (in
// lower case) may hold, never less than it does. A tag's attributes count as nodes, and
// their number squared, a fiftieth each (the parser looks for a repeated name among the
// attributes before each one). Every element the scan counts open, and
// every formatting element the parser might reopen for a text or a tag (one of "a", "b",
// "small" and their kind, whose copies the parser makes where such an element was closed
// by another tag), is counted again for each text and tag inside it; from the first
// construct whose reading depends on the tree, every later start tag counts as a
// formatting block inside all those before it. The copies the parser's adoption of
// misnested formatting elements may make (33 nodes for each end tag of one, and for each
// start tag of an "a" or "nobr") are counted only where the text is not well formed, or
// for a start tag inside an element of its own name. A text is well formed when every
// element the scan opens is closed by its own end tag while it is the innermost one, none
// is left open at the end, and no construct's reading depends on the tree. The scan stops
// where the nesting goes past its bound, and the rest is then of the part read. Linear in
// the length of `html`. Any thread.
//
// It also gives the br start tags that the parser would treat as it treats a character of
// text, as [begin, end) byte offsets in order: those read as tags while the scan is sure of
// where it is, with no select open and no table, table section, row or column group the
// innermost element (where the parser ignores a br, or moves it apart from the white space
// beside it). Empty for a text longer than 4 GiB.
struct MarkupReading {
    bool nests_within = true;
    bool may_open_foreign = false;
    bool well_formed = true;
    std::size_t most_attributes = 0;  // the attribute names of the tag that has most
    MarkupWork work;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> line_breaks;
};
MarkupReading read_markup(std::string_view html, std::size_t most_open, std::span<const std::string_view> blocks);

// The stretches of `html`, as [begin, end) byte offsets in order, that the tokenizer reads
// as text between tags: outside every tag, comment, declaration and processing
// instruction, and outside the contents of script, style, title, textarea and their kind.
// A "<" that starts none of those is text. Where the scan cannot be sure (a tag the text
// ends inside, plaintext) it gives no stretch from there on, so a byte it calls text is
// text. Linear in the length of `html`. Any thread.
std::vector<std::pair<std::size_t, std::size_t>> text_between_tags(std::string_view html);

}  // namespace tovik::jobs
