#include "jobs/documents/document_blocks.h"

#include <gumbo.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <set>
#include <utility>
#include <vector>

#include "jobs/documents/document_characters.h"
#include "jobs/documents/markup_nesting.h"
#include "jobs/documents/parser_arena.h"
#include "support/text.h"

namespace tovik::jobs {

namespace {

// Browsers nest elements no deeper than this; a document nested deeper is not one the
// program wrote, and past it the parser's work grows with the square of the depth.
constexpr std::size_t k_most_open_elements = 512;

// The elements that give blocks, as `style_of` names them.
constexpr std::array<std::string_view, 6> k_block_elements = {"h1", "h2", "h3", "li", "p", "small"};

// Tags with more attributes than this are not written by anyone; the parser compares each
// attribute's name with every one before it in the tag, so thousands take seconds.
constexpr std::size_t k_most_attributes = 256;

// What reading a document and writing it as a Word file take at most, beside the parser's
// arena (`parser_arena_bytes`): about 350 bytes for each block (its record, its paragraph
// in the package's document part and that part's copy in the archive), about 10 for each
// byte of a block's text (taken out of the tree, put back together, escaped into the
// document part and copied into the archive), and 2 for each byte of the HTML (the copy
// the parser reads). Rounded up, for headroom.
constexpr double k_bytes_per_block = 400;
constexpr double k_bytes_per_block_text = 12;
constexpr double k_bytes_per_html_byte = 2;
// A well-formed document may take 160 times its size and 64 MiB: a document of short
// paragraphs, the densest in blocks that anyone writes, takes about 150 times its size, so
// every well-formed résumé up to the largest one the program takes in (15 MB) is exported,
// however it is laid out. What a well-formed document cannot pass is a text copied into
// hundreds of nested blocks, or formatting elements around every text hundreds deep.
constexpr double k_well_formed_budget_per_html_byte = 160;
constexpr double k_well_formed_budget_floor = 64.0 * 1024 * 1024;
// Any other document may take 40 times its size and 16 MiB. Elements left open or closed
// by others are what make a parser's tree grow past its text: millions of paragraphs never
// closed, or a formatting element the parser reopens in every paragraph.
constexpr double k_budget_per_html_byte = 40;
constexpr double k_budget_floor = 16.0 * 1024 * 1024;

// Whether reading a document of `size` bytes and writing its blocks stays within the
// budget, judged from the scan alone, before the parser builds anything.
bool work_stays_within_budget(std::size_t html_size, const MarkupReading& scan) {
    const auto size = static_cast<double>(html_size);
    const MarkupWork& work = scan.work;
    const double most = static_cast<double>(parser_arena_bytes(html_size, work.nodes, work.tags)) + k_bytes_per_html_byte * size +
                        k_bytes_per_block * work.blocks + k_bytes_per_block_text * work.block_text;
    return scan.well_formed ? most <= k_well_formed_budget_per_html_byte * size + k_well_formed_budget_floor
                            : most <= k_budget_per_html_byte * size + k_budget_floor;
}

// The characters a document keeps that the parser would put U+FFFD in place of: DEL, the
// C1 controls and the noncharacters other than U+FFFE and U+FFFF (those two no document may
// hold, so they are taken out with the C0 controls).
constexpr bool is_replaced_by_parser(char32_t c) {
    return (c >= 0x7F && c <= 0x9F) || (c >= 0xFDD0 && c <= 0xFDEF) || (c > 0xFFFF && (c & 0xFFFE) == 0xFFFE);
}

// The code point of the well-formed UTF-8 sequence at `at` and its length in bytes; none
// for a byte that starts no such sequence (the parser gives those U+FFFD itself).
std::optional<std::pair<char32_t, std::size_t>> code_point_at(std::string_view text, std::size_t at) {
    const auto lead = static_cast<unsigned char>(text[at]);
    if (lead < 0x80)
        return std::pair{static_cast<char32_t>(lead), std::size_t{1}};
    std::size_t length = 0;
    if (lead >= 0xC2 && lead <= 0xDF)
        length = 2;
    else if (lead >= 0xE0 && lead <= 0xEF)
        length = 3;
    else if (lead >= 0xF0 && lead <= 0xF4)
        length = 4;
    if (length == 0 || at + length > text.size() || !support::is_valid_utf8(text.substr(at, length)))
        return std::nullopt;
    return std::pair{support::decode_utf8(text.substr(at, length)).front(), length};
}

// The private-use code points of planes 15 and 16 stand in for the characters the parser
// would replace, one for each, chosen among those the HTML holds neither as a character nor
// as a numeric reference, so a stand-in read back can only be one of ours.
constexpr char32_t k_first_stand_in = 0xF0000;
constexpr char32_t k_last_stand_in = 0x10FFFD;

bool is_stand_in_candidate(char32_t c) {
    return c >= k_first_stand_in && c <= k_last_stand_in && (c & 0xFFFE) != 0xFFFE;
}

// The code points of the numeric character references ("&#8364;", "&#x20AC;") in `html`,
// read as the parser would, with or without their semicolon.
void collect_referenced(std::string_view html, std::set<char32_t>& out) {
    for (std::size_t at = html.find("&#"); at != std::string_view::npos; at = html.find("&#", at + 2)) {
        std::size_t i = at + 2;
        const bool hex = i < html.size() && (html[i] == 'x' || html[i] == 'X');
        if (hex)
            ++i;
        std::uint64_t value = 0;
        for (; i < html.size() && value <= 0x10FFFF; ++i) {
            const char c = html[i];
            int digit = -1;
            if (c >= '0' && c <= '9')
                digit = c - '0';
            else if (hex && c >= 'a' && c <= 'f')
                digit = c - 'a' + 10;
            else if (hex && c >= 'A' && c <= 'F')
                digit = c - 'A' + 10;
            if (digit < 0)
                break;
            value = value * (hex ? 16 : 10) + static_cast<std::uint64_t>(digit);
        }
        if (value <= 0x10FFFF)
            out.insert(static_cast<char32_t>(value));
    }
}

constexpr bool is_markup_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

// The offsets of the carriage returns that the text keeps: the parser reads every carriage
// return as a line feed, which would break the line there. One before a line feed goes
// with it in any case, and one in a stretch of only white space between tags is white
// space of the markup (where it is protected, the tree could change); so only a carriage
// return on its own in a stretch of text that holds more than white space is kept.
std::vector<std::size_t> kept_carriage_returns(std::string_view html) {
    std::vector<std::size_t> kept;
    if (html.find('\r') == std::string_view::npos)
        return kept;
    for (const auto& [begin, end] : text_between_tags(html)) {
        const std::string_view run = html.substr(begin, end - begin);
        if (std::ranges::all_of(run, is_markup_space))
            continue;
        for (std::size_t at = run.find('\r'); at != std::string_view::npos; at = run.find('\r', at + 1))
            if (at + 1 == run.size() || run[at + 1] != '\n')
                kept.push_back(begin + at);
    }
    return kept;
}

// The HTML the parser reads: without the characters no document may hold, and with a
// stand-in for each character the parser would replace, put back in the text it reads.
class ParserReadyHtml {
public:
    explicit ParserReadyHtml(std::string_view html) {
        std::set<char32_t>& taken = m_taken;
        std::set<char32_t> replaced;
        collect_referenced(html, taken);
        const std::vector<std::size_t> kept_returns = kept_carriage_returns(html);
        if (!kept_returns.empty())
            replaced.insert(U'\r');
        for (std::size_t i = 0; i < html.size();) {
            auto decoded = code_point_at(html, i);
            if (!decoded) {
                ++i;
                continue;
            }
            if (is_stand_in_candidate(decoded->first))
                taken.insert(decoded->first);
            else if (is_replaced_by_parser(decoded->first))
                replaced.insert(decoded->first);
            i += decoded->second;
        }
        char32_t& next = m_next_stand_in;
        for (char32_t original : replaced) {
            while (next <= k_last_stand_in && (!is_stand_in_candidate(next) || taken.contains(next)))
                ++next;
            // Only an HTML holding nearly every private-use character of both planes leaves
            // none free; the character is then taken out rather than read as U+FFFD.
            if (next > k_last_stand_in) {
                m_stand_ins[original] = 0;
                continue;
            }
            m_stand_ins[original] = next;
            m_originals[next] = original;
            ++next;
        }
        m_text.reserve(html.size());
        auto next_kept_return = kept_returns.begin();
        for (std::size_t i = 0; i < html.size();) {
            auto decoded = code_point_at(html, i);
            if (!decoded) {
                m_text += html[i++];
                continue;
            }
            const char32_t c = decoded->first;
            // Form feed stays: it is white space in the markup, and the parser keeps it.
            const bool unwritable = c != 0x0C && is_unwritable_in_document(c);
            const bool kept_return = next_kept_return != kept_returns.end() && *next_kept_return == i;
            if (kept_return)
                ++next_kept_return;
            if (c == U'\r' && !kept_return) {
                m_text += '\r';
            } else if (auto found = m_stand_ins.find(c); found != m_stand_ins.end()) {
                if (found->second != 0)
                    m_text += support::encode_utf8(std::u32string_view(&found->second, 1));
            } else if (!unwritable) {
                m_text.append(html.substr(i, decoded->second));
            }
            i += decoded->second;
        }
    }

    // What the parser reads; the parser's tree points into it, so it outlives the tree.
    const std::string& text() const { return m_text; }

    // Writes each br start tag of `tags` ([begin, end) offsets into `text()`, in order,
    // each one the parser treats as a character of text) as one stand-in character that
    // reads back as a line feed, as a br's text does. A br would cost the parser a node
    // and a tag, hundreds of bytes, where its stand-in costs four bytes of text, so a
    // document of millions of line breaks keeps memory in proportion to its size. False,
    // changing nothing, when no stand-in is free.
    bool take_line_breaks(std::span<const std::pair<std::uint32_t, std::uint32_t>> tags) {
        char32_t& next = m_next_stand_in;
        while (next <= k_last_stand_in && (!is_stand_in_candidate(next) || m_taken.contains(next)))
            ++next;
        if (next > k_last_stand_in)
            return false;
        const char32_t stand_in = next++;
        m_originals[stand_in] = U'\n';
        const std::string written = support::encode_utf8(std::u32string_view(&stand_in, 1));
        // Every tag is at least as long as "<br>", as long as the stand-in, so the text is
        // rewritten in place from the front.
        char* const text = m_text.data();
        std::size_t write = 0;
        std::size_t read = 0;
        const auto keep_up_to = [&](std::size_t at) {
            std::copy(text + read, text + at, text + write);
            write += at - read;
        };
        for (const auto& [begin, end] : tags) {
            keep_up_to(begin);
            std::ranges::copy(written, text + write);
            write += written.size();
            read = end;
        }
        keep_up_to(m_text.size());
        m_text.resize(write);
        return true;
    }

    // Text the parser gave, with every stand-in replaced by its character.
    std::string restored(std::string text) const {
        if (m_originals.empty())
            return text;
        std::string out;
        out.reserve(text.size());
        for (std::size_t i = 0; i < text.size();) {
            auto decoded = code_point_at(text, i);
            const std::size_t length = decoded ? decoded->second : 1;
            auto found = decoded ? m_originals.find(decoded->first) : m_originals.end();
            if (found != m_originals.end())
                out += support::encode_utf8(std::u32string_view(&found->second, 1));
            else
                out.append(text, i, length);
            i += length;
        }
        return out;
    }

private:
    std::string m_text;
    std::set<char32_t> m_taken;                  // candidates the HTML holds itself
    char32_t m_next_stand_in = k_first_stand_in;  // where the next free one is looked for
    std::map<char32_t, char32_t> m_stand_ins;  // original -> stand-in (0: none was free)
    std::map<char32_t, char32_t> m_originals;  // stand-in -> original
};

// The parser's tree, built in an arena of `arena_bytes` reserved before the parse (which
// throws std::bad_alloc when it cannot be reserved) and freed with it on every path out of
// `read_document_blocks`.
// The parser keeps no record of the markup's errors, which nothing reads: a malformed
// document would otherwise cost a record for each of them.
class ParsedHtml {
public:
    ParsedHtml(std::string_view html, std::size_t arena_bytes)
        : m_arena(arena_bytes), m_options(in_arena(m_arena)),
          m_output(gumbo_parse_with_options(&m_options, html.data(), html.size())) {}
    ~ParsedHtml() { gumbo_destroy_output(&m_options, m_output); }
    ParsedHtml(const ParsedHtml&) = delete;
    ParsedHtml& operator=(const ParsedHtml&) = delete;

    const GumboNode* root() const { return m_output->root; }

private:
    static GumboOptions in_arena(ParserArena& arena) {
        GumboOptions options = kGumboDefaultOptions;
        options.max_errors = 0;
        options.allocator = &ParserArena::allocate;
        options.deallocator = &ParserArena::deallocate;
        options.userdata = &arena;
        return options;
    }

    ParserArena m_arena;
    GumboOptions m_options;
    GumboOutput* m_output;
};

bool has_class(const GumboElement& element, std::string_view wanted) {
    const GumboAttribute* attribute = gumbo_get_attribute(&element.attributes, "class");
    if (!attribute)
        return false;
    // The class attribute is a set of names separated by white space, as CSS reads it.
    for (const std::string& name : support::split_words(attribute->value))
        if (name == wanted)
            return true;
    return false;
}

// What a walk does after visiting a node.
enum class Walk { into, past, stop };

// Calls `visit` for `top` and the nodes inside it, in document order: the children of an
// element or template after the node itself when `visit` answers `into`, none of them
// for `past`, and no further node for `stop`. The walk keeps its own stack, so the
// tree's depth never reaches the thread's.
template <class Visit>
void walk_in_order(const GumboNode* top, Visit&& visit) {
    std::vector<const GumboNode*> pending{top};
    while (!pending.empty()) {
        const GumboNode* node = pending.back();
        pending.pop_back();
        const Walk next = visit(node);
        if (next == Walk::stop)
            return;
        if (next == Walk::past || (node->type != GUMBO_NODE_ELEMENT && node->type != GUMBO_NODE_TEMPLATE))
            continue;
        const GumboVector& children = node->v.element.children;
        for (unsigned i = children.length; i > 0; --i)
            pending.push_back(static_cast<const GumboNode*>(children.data[i - 1]));
    }
}

// The root is looked for among elements only: a template's contents belong to no
// document, so no element in them is the root.
const GumboNode* find_root(const GumboNode* document, std::string_view class_name) {
    const GumboNode* found = nullptr;
    walk_in_order(document, [&](const GumboNode* node) {
        if (node->type != GUMBO_NODE_ELEMENT)
            return Walk::past;
        if (has_class(node->v.element, class_name)) {
            found = node;
            return Walk::stop;
        }
        return Walk::into;
    });
    return found;
}

std::string_view style_of(GumboTag tag) {
    switch (tag) {
    case GUMBO_TAG_H1:
        return "Title";
    case GUMBO_TAG_H2:
    case GUMBO_TAG_H3:
        return "Heading1";
    case GUMBO_TAG_LI:
        return "ListBullet";
    case GUMBO_TAG_SMALL:
        return "Caption";
    case GUMBO_TAG_P:
        return "Normal";
    default:
        return {};
    }
}

// Text nodes as written (white space neither collapsed nor trimmed) and a line feed per br.
std::string text_of(const GumboNode* element) {
    std::string out;
    walk_in_order(element, [&](const GumboNode* node) {
        if (node->type == GUMBO_NODE_TEXT || node->type == GUMBO_NODE_WHITESPACE || node->type == GUMBO_NODE_CDATA)
            out += node->v.text.text;
        else if ((node->type == GUMBO_NODE_ELEMENT || node->type == GUMBO_NODE_TEMPLATE) &&
                 node->v.element.tag == GUMBO_TAG_BR)
            out += '\n';
        return Walk::into;
    });
    return out;
}

std::vector<DocumentBlock> collect_blocks(const GumboNode* root, const ParserReadyHtml& html) {
    std::vector<DocumentBlock> blocks;
    walk_in_order(root, [&](const GumboNode* node) {
        if (node->type != GUMBO_NODE_ELEMENT && node->type != GUMBO_NODE_TEMPLATE)
            return Walk::past;
        const GumboElement& element = node->v.element;
        // Only HTML elements match the selector's tag names; an svg or math element of the
        // same local name is another element.
        std::string_view style = style_of(element.tag);
        if (style.empty() || element.tag_namespace != GUMBO_NAMESPACE_HTML)
            return Walk::into;
        std::string text = html.restored(text_of(node));
        if (!support::is_blank(text))
            blocks.push_back({style, std::move(text)});
        return Walk::into;
    });
    return blocks;
}

}  // namespace

Result<std::vector<DocumentBlock>> read_document_blocks(records::DocumentKind kind, std::string_view html) {
    // No document the program writes holds svg or math, and the parser it links (gumbo
    // 0.10.1, built with its internal checks) ends the whole process on some foreign
    // content inside tables and selects, so such markup never reaches it.
    ParserReadyHtml ready(html);
    MarkupReading scan = read_markup(ready.text(), k_most_open_elements, k_block_elements);
    if (!scan.nests_within || scan.may_open_foreign || scan.most_attributes > k_most_attributes)
        return fail("Cannot read this document.");
    // In a well-formed document the scan knows each br's place as the parser will, so its
    // line breaks can be read as text; the text is then counted again.
    if (scan.well_formed && !scan.line_breaks.empty() && ready.take_line_breaks(scan.line_breaks))
        scan = read_markup(ready.text(), k_most_open_elements, k_block_elements);
    if (!work_stays_within_budget(ready.text().size(), scan))
        return fail("Cannot read this document.");
    ParsedHtml parsed(ready.text(), parser_arena_bytes(ready.text().size(), scan.work.nodes, scan.work.tags));
    std::string_view root_class =
        kind == records::DocumentKind::resume ? "tailored-resume-document" : "tailored-cover-letter-document";
    const GumboNode* root = find_root(parsed.root(), root_class);
    if (!root)
        return fail("The saved document has no readable body.");
    std::vector<DocumentBlock> blocks = collect_blocks(root, ready);
    if (blocks.empty())
        return fail("The saved document is empty.");
    return blocks;
}

}  // namespace tovik::jobs
