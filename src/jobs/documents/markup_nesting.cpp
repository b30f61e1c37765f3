#include "jobs/documents/markup_nesting.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <span>
#include <vector>

#include "support/text.h"

namespace tovik::jobs {

namespace {

constexpr std::size_t k_end = std::string_view::npos;

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// The tokenizer's white space; a carriage return has become a line feed before it reads.
bool is_tag_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

bool starts_with_ignoring_case(std::string_view text, std::size_t at, std::string_view prefix) {
    return at <= text.size() && text.size() - at >= prefix.size() &&
           support::equals_ignoring_ascii_case(text.substr(at, prefix.size()), prefix);
}

// The names listed are in lower case and none is longer than this.
constexpr std::size_t k_longest_listed_name = 16;

// A tag name lowered once, for the several lists the scan looks it up in for every tag. A
// name longer than any listed one is in none of them and is not lowered.
class ListedName {
public:
    explicit ListedName(std::string_view name) : m_size(name.size()) {
        if (m_size <= k_longest_listed_name)
            std::ranges::transform(name, m_lowered.begin(), [](char c) { return support::ascii_lowercase(c); });
    }

    bool is_one_of(std::span<const std::string_view> names) const {
        if (m_size > k_longest_listed_name)
            return false;
        const std::string_view lower(m_lowered.data(), m_size);
        return std::ranges::any_of(names, [&](std::string_view listed) { return listed == lower; });
    }

private:
    std::array<char, k_longest_listed_name> m_lowered{};
    std::size_t m_size;
};

// Elements the parser closes as soon as it opens them. Only names every insertion mode
// treats so are listed: a void element missing here is merely counted open.
constexpr std::array<std::string_view, 18> k_void = {"area",  "base",   "basefont", "bgsound", "br",    "col",
                                                     "embed", "frame",  "hr",       "image",   "img",   "input",
                                                     "keygen", "link",  "meta",     "param",   "source", "track"};
// Elements whose contents the tokenizer reads as text up to their own end tag.
constexpr std::array<std::string_view, 9> k_text_contents = {"iframe", "noembed", "noframes", "noscript", "script",
                                                             "style",  "textarea", "title",   "xmp"};

// The formatting elements: the parser keeps them in its list of active formatting elements
// after they are closed by other means than their own end tag, and opens a copy of each
// again before the next text or element (and the end tag of one can copy several).
constexpr std::array<std::string_view, 14> k_formatting = {"a",    "b", "big",   "code",   "em",     "font", "i",
                                                           "nobr", "s", "small", "strike", "strong", "tt",   "u"};
// What the parser may add for one end tag of a formatting element: its adoption of the
// misnested ones runs at most eight rounds, each copying at most four elements.
constexpr double k_nodes_per_formatting_end_tag = 33;
// The elements the parser may add around the element of one start tag: a table's body and
// row around a cell, one of them around a row or a column, and the form, rules, label and
// field of an isindex.
std::size_t implied_around(const ListedName& name) {
    static constexpr std::array<std::string_view, 2> two = {"td", "th"};
    static constexpr std::array<std::string_view, 2> one = {"tr", "col"};
    static constexpr std::array<std::string_view, 1> five = {"isindex"};
    return name.is_one_of(two) ? 2 : name.is_one_of(one) ? 1 : name.is_one_of(five) ? 5 : 0;
}
// The most nodes one start tag makes: its element and the five `implied_around` adds for
// an isindex.
constexpr double k_most_nodes_of_a_start_tag = 6;
// The length of the prompt the parser writes for an isindex ("This is a searchable
// index. Enter search keywords: "), with room to spare.
constexpr double k_isindex_prompt_bytes = 64;
// How many comparisons of attribute names take the time of building one node.
constexpr double k_attribute_comparisons_per_node = 50;
// The document, and the parser's own html, head and body.
constexpr double k_nodes_of_every_document = 4;

// The elements inside which the parser moves text that is not white space out in front of
// the table, apart from the white space beside it, where it leaves a br beside that space.
constexpr std::array<std::string_view, 6> k_table_structure = {"colgroup", "table", "tbody", "tfoot", "thead", "tr"};

// The elements that open foreign content: every svg or math element the parser builds sits
// inside one of them.
constexpr std::array<std::string_view, 2> k_foreign_roots = {"svg", "math"};

// Items that the start tag of another item of their kind closes when they are the
// innermost open element: a list item, a paragraph, a definition term or description.
// Each of them also leaves svg and math content, so nowhere does the parser nest them
// instead (a table cell or an option inside svg nests, so they are not listed).
bool closes_like(std::string_view open, std::string_view starting) {
    auto is_item = [](std::string_view name) {
        return support::equals_ignoring_ascii_case(name, "dt") || support::equals_ignoring_ascii_case(name, "dd");
    };
    if (is_item(starting))
        return is_item(open);
    return (support::equals_ignoring_ascii_case(starting, "li") || support::equals_ignoring_ascii_case(starting, "p")) &&
           support::equals_ignoring_ascii_case(open, starting);
}

// The position just after the ">" that ends the tag whose name ends at `at`, read as the
// tokenizer reads attributes (a quoted value may hold ">"); none when the text ends first,
// in which case the tokenizer emits no tag at all.
// When `attributes` is given, it is set to the number of attribute names the tag holds.
std::size_t end_of_tag(std::string_view html, std::size_t at, std::size_t* attributes = nullptr) {
    enum class State { before_name, name, after_name, before_value, double_quoted, single_quoted, unquoted, after_quoted, self_closing };
    State state = State::before_name;
    if (attributes)
        *attributes = 0;
    while (at < html.size()) {
        const char c = html[at];
        const State before = state;
        switch (state) {
        case State::before_name:
            if (c == '>')
                return at + 1;
            if (c == '/')
                state = State::self_closing;
            else if (!is_tag_space(c))
                state = State::name;
            break;
        case State::name:
            if (c == '>')
                return at + 1;
            if (is_tag_space(c))
                state = State::after_name;
            else if (c == '/')
                state = State::self_closing;
            else if (c == '=')
                state = State::before_value;
            break;
        case State::after_name:
            if (c == '>')
                return at + 1;
            if (c == '/')
                state = State::self_closing;
            else if (c == '=')
                state = State::before_value;
            else if (!is_tag_space(c))
                state = State::name;
            break;
        case State::before_value:
            if (c == '>')
                return at + 1;
            if (c == '"')
                state = State::double_quoted;
            else if (c == '\'')
                state = State::single_quoted;
            else if (!is_tag_space(c))
                state = State::unquoted;
            break;
        case State::double_quoted:
            if (c == '"')
                state = State::after_quoted;
            break;
        case State::single_quoted:
            if (c == '\'')
                state = State::after_quoted;
            break;
        case State::unquoted:
            if (c == '>')
                return at + 1;
            if (is_tag_space(c))
                state = State::before_name;
            break;
        case State::after_quoted:
            if (c == '>')
                return at + 1;
            if (c == '/')
                state = State::self_closing;
            else
                state = is_tag_space(c) ? State::before_name : State::name;
            break;
        case State::self_closing:
            if (c == '>')
                return at + 1;
            // Read again as the start of an attribute ("/" opens another self-closing mark).
            state = State::before_name;
            continue;
        }
        if (state == State::name && before != State::name && attributes)
            ++*attributes;
        ++at;
    }
    return k_end;
}

// Where a tag name that starts at `at` ends.
std::size_t end_of_name(std::string_view html, std::size_t at) {
    while (at < html.size() && !is_tag_space(html[at]) && html[at] != '/' && html[at] != '>')
        ++at;
    return at;
}

// The start tags written in `text`: every "<" before a letter.
std::size_t start_tags_in(std::string_view text) {
    std::size_t count = 0;
    for (std::size_t at = text.find('<'); at != k_end; at = text.find('<', at + 1))
        if (at + 1 < text.size() && is_ascii_letter(text[at + 1]))
            ++count;
    return count;
}

// Whether a start tag named one of `names` could begin at a "<" of `text`: the name in any
// case, then white space, "/", ">" or the end of the text.
bool may_start_tag_named(std::string_view text, std::span<const std::string_view> names) {
    for (std::size_t at = text.find('<'); at != k_end; at = text.find('<', at + 1))
        for (std::string_view name : names) {
            const std::size_t after = at + 1 + name.size();
            if (starts_with_ignoring_case(text, at + 1, name) &&
                (after == text.size() || is_tag_space(text[after]) || text[after] == '/' || text[after] == '>'))
                return true;
        }
    return false;
}

// Where the comment opened by the "<!--" at `at` ends: after "-->" or "--!>", or at once
// for "<!-->" and "<!--->".
std::size_t end_of_comment(std::string_view html, std::size_t at) {
    const std::size_t body = at + 4;
    if (body < html.size() && html[body] == '>')
        return body + 1;
    if (html.substr(body).starts_with("->"))
        return body + 2;
    // One pass over the comment: each "--" is looked at once.
    for (std::size_t dashes = html.find("--", body); dashes != k_end; dashes = html.find("--", dashes + 1)) {
        if (html.substr(dashes + 2).starts_with(">"))
            return dashes + 3;
        if (html.substr(dashes + 2).starts_with("!>"))
            return dashes + 4;
    }
    return k_end;
}

// Whether "</name" followed by white space, "/" or ">" starts at `at`: the end tag that
// ends an element whose contents are text.
bool is_end_tag_of(std::string_view html, std::size_t at, std::string_view name) {
    const std::size_t after = at + 2 + name.size();
    return html.substr(at).starts_with("</") && starts_with_ignoring_case(html, at + 2, name) && after < html.size() &&
           (is_tag_space(html[after]) || html[after] == '/' || html[after] == '>');
}

// Where the bogus comment that starts at `at` ends: after its first ">".
std::size_t after_bogus_comment(std::string_view html, std::size_t at) {
    const std::size_t close = html.find('>', at);
    return close == k_end ? k_end : close + 1;
}

// Reads a text as the tokenizer does, counting the elements it keeps open and noting any
// element that opens foreign content.
class MarkupScan {
public:
    MarkupScan(std::size_t most_open, std::span<const std::string_view> blocks)
        : m_most_open(most_open), m_blocks(blocks) {}

    // Reads `html` up to its end, or up to where more than `most_open` elements are open.
    void read(std::string_view html) {
        std::size_t at = 0;
        while (at != k_end && at < html.size() && !over()) {
            const std::size_t text_from = at;
            at = html.find('<', at);
            count_text(at == k_end ? html.size() - text_from : at - text_from);
            if (at == k_end)
                break;
            const std::size_t next = step(html, at);
            // A "<" that starts nothing is text, and so are a "<" or "</" that end the text.
            if (next == at + 1)
                count_text(1);
            else if (next == k_end && html.size() - at <= 2)
                count_text(html.size() - at);
            at = next;
        }
    }

    bool over() const { return m_open.size() + m_counted_for_good > m_most_open; }
    bool opens_foreign() const { return m_opens_foreign; }
    // Every element closed by its own end tag while it was the innermost one, and none left
    // open; read only after the whole text.
    bool well_formed() const { return m_well_formed && m_open.empty(); }
    std::size_t most_attributes() const { return m_most_attributes; }
    std::vector<std::pair<std::uint32_t, std::uint32_t>> take_line_breaks() { return std::move(m_line_breaks); }
    // The copies the parser's adoption of misnested formatting elements may make are
    // counted only where the text is not well formed: when every end tag closes the
    // innermost element the scan holds open, a formatting element's end tag finds it on the
    // parser's stack with nothing inside it, or finds it closed already, and copies none.
    MarkupWork work() const {
        MarkupWork work = m_work;
        if (!well_formed())
            work.nodes += m_adoption_nodes;
        return work;
    }

private:
    void count_text(std::size_t bytes) {
        if (bytes == 0)
            return;
        m_work.nodes += 1 + static_cast<double>(m_formatting_open);
        m_work.blocks += static_cast<double>(m_block_formatting_open);
        m_work.block_text += static_cast<double>(bytes) * static_cast<double>(m_blocks_open);
    }

    // An element the scan counts open, with what it is asked about while it stays open.
    struct OpenElement {
        std::string_view name;
        bool formatting = false;
        bool block = false;
        bool table_structure = false;
        bool select = false;
    };

    // Notes the br start tag at [begin, end) when the parser would treat it as it treats a
    // character of text: outside a select, and where the innermost element takes text
    // as the body does.
    void note_line_break(std::string_view html, std::size_t begin, std::size_t end) {
        if (html.size() > std::numeric_limits<std::uint32_t>::max() || m_selects_open > 0 ||
            (!m_open.empty() && m_open.back().table_structure))
            return;
        m_line_breaks.emplace_back(static_cast<std::uint32_t>(begin), static_cast<std::uint32_t>(end));
    }

    void open(std::string_view name, const ListedName& listed) {
        const OpenElement element{name, listed.is_one_of(k_formatting), listed.is_one_of(m_blocks),
                                  listed.is_one_of(k_table_structure),
                                  support::equals_ignoring_ascii_case(name, "select")};
        m_open.push_back(element);
        m_selects_open += element.select ? 1 : 0;
        m_formatting_open += element.formatting ? 1 : 0;
        m_blocks_open += element.block ? 1 : 0;
        m_block_formatting_open += element.formatting && element.block ? 1 : 0;
    }

    void close_innermost() {
        const OpenElement element = m_open.back();
        m_open.pop_back();
        m_selects_open -= element.select ? 1 : 0;
        m_formatting_open -= element.formatting ? 1 : 0;
        m_blocks_open -= element.block ? 1 : 0;
        m_block_formatting_open -= element.formatting && element.block ? 1 : 0;
    }

    // The work of one start tag named `name`, before its element opens: its element and
    // those the parser adds beside it, copies of the formatting elements reopened before
    // it, and a line feed in the text of every block around a br.
    void count_start_tag(std::string_view name, const ListedName& listed) {
        m_work.nodes += 1 + static_cast<double>(implied_around(listed) + m_formatting_open);
        m_work.blocks += static_cast<double>(m_block_formatting_open) + (listed.is_one_of(m_blocks) ? 1 : 0);
        // One inside another of its name makes the parser adopt the outer one at once.
        if (support::equals_ignoring_ascii_case(name, "a") || support::equals_ignoring_ascii_case(name, "nobr")) {
            const bool inside_its_kind = std::ranges::any_of(
                m_open, [&](const OpenElement& open) { return support::equals_ignoring_ascii_case(open.name, name); });
            (inside_its_kind ? m_work.nodes : m_adoption_nodes) += k_nodes_per_formatting_end_tag;
        }
        if (support::equals_ignoring_ascii_case(name, "br"))
            m_work.block_text += static_cast<double>(m_blocks_open);
        // An isindex gets a prompt of the parser's own.
        if (support::equals_ignoring_ascii_case(name, "isindex"))
            m_work.block_text += k_isindex_prompt_bytes * static_cast<double>(m_blocks_open);
    }

    // The attributes of one tag: each is kept about as a node is, and the parser compares
    // each new name with every one before it in the tag to drop repeated ones.
    void count_attributes(std::size_t count) {
        m_most_attributes = std::max(m_most_attributes, count);
        const auto attributes = static_cast<double>(count);
        m_work.nodes += attributes + attributes * attributes / k_attribute_comparisons_per_node;
    }

    void count_end_tag(const ListedName& listed, bool closes_innermost) {
        static constexpr std::array<std::string_view, 2> making_an_element = {"p", "br"};
        // "</p>" with no paragraph open makes an empty one, and "</br>" a line break.
        if (listed.is_one_of(making_an_element)) {
            m_work.nodes += 1;
            m_work.blocks += listed.is_one_of(m_blocks) ? 1 : 0;
            m_work.block_text += static_cast<double>(m_blocks_open);
        }
        else if (listed.is_one_of(k_formatting))
            (closes_innermost ? m_adoption_nodes : m_work.nodes) += k_nodes_per_formatting_end_tag;
    }

    // From here on the scan cannot tell text from markup: every start tag that is left
    // counts, none closes, and any that may be svg or math is taken to be one. For the
    // work, every "<" left may start a tag, each a formatting element and a block (or an
    // end tag making them) inside all those before it, and every byte is text inside them
    // all.
    std::size_t count_the_rest(std::string_view rest) {
        m_well_formed = false;
        m_counted_for_good += start_tags_in(rest);
        m_opens_foreign = m_opens_foreign || may_start_tag_named(rest, k_foreign_roots);
        const auto tags = static_cast<double>(std::ranges::count(rest, '<'));
        m_work.tags += tags;
        const double formatting = static_cast<double>(m_formatting_open) + tags;
        m_work.nodes += (k_nodes_per_formatting_end_tag + formatting + k_most_nodes_of_a_start_tag) * (tags + 1);
        m_work.blocks += (formatting + 1) * (tags + 1);
        m_work.block_text += static_cast<double>(rest.size()) * (static_cast<double>(m_blocks_open) + tags + 1);
        return k_end;
    }

    // Reads the construct that starts with the "<" at `at`; answers where the next one
    // may start, or none when nothing after it can open an element.
    std::size_t step(std::string_view html, std::size_t at) {
        const std::size_t next = at + 1;
        if (next >= html.size())
            return k_end;
        const char c = html[next];
        // A comment, a declaration or a processing instruction is one node of the tree.
        if (c == '!' || c == '?')
            m_work.nodes += 1;
        if (c == '!')
            return markup_declaration(html, at);
        if (c == '?')
            return after_bogus_comment(html, next);
        if (c == '/')
            return end_tag(html, at);
        if (is_ascii_letter(c))
            return start_tag(html, at);
        return next;
    }

    std::size_t markup_declaration(std::string_view html, std::size_t at) {
        if (html.substr(at).starts_with("<!--"))
            return end_of_comment(html, at);
        // Inside svg or math this is a CDATA section up to "]]>", elsewhere a comment up
        // to ">": which one depends on the tree.
        if (html.substr(at).starts_with("<![CDATA["))
            return count_the_rest(html.substr(at));
        return after_bogus_comment(html, at + 2);
    }


    std::size_t end_tag(std::string_view html, std::size_t at) {
        const std::size_t name_at = at + 2;
        if (name_at >= html.size())
            return k_end;
        if (html[name_at] == '>')
            return name_at + 1;
        if (!is_ascii_letter(html[name_at])) {
            m_work.nodes += 1;  // read as a comment
            return after_bogus_comment(html, name_at);
        }
        const std::size_t name_end = end_of_name(html, name_at);
        std::size_t attributes = 0;
        const std::size_t after = end_of_tag(html, name_end, &attributes);
        if (after == k_end)
            return k_end;
        const std::string_view name = html.substr(name_at, name_end - name_at);
        m_work.tags += 1;
        count_attributes(attributes);
        const bool closes = !m_open.empty() && support::equals_ignoring_ascii_case(m_open.back().name, name);
        count_end_tag(ListedName(name), closes);
        if (closes)
            close_innermost();
        else
            m_well_formed = false;
        return after;
    }

    std::size_t start_tag(std::string_view html, std::size_t at) {
        const std::size_t name_at = at + 1;
        const std::size_t name_end = end_of_name(html, name_at);
        const std::string_view name = html.substr(name_at, name_end - name_at);
        const ListedName listed(name);
        // Noted even when the text ends inside the tag, where the tokenizer drops it.
        if (listed.is_one_of(k_foreign_roots))
            m_opens_foreign = true;
        std::size_t attributes = 0;
        const std::size_t after = end_of_tag(html, name_end, &attributes);
        if (after == k_end)
            return k_end;
        m_work.tags += 1;
        count_attributes(attributes);
        count_start_tag(name, listed);
        if (support::equals_ignoring_ascii_case(name, "br"))
            note_line_break(html, at, after);
        if (listed.is_one_of(k_void))
            return after;
        if (!m_open.empty() && closes_like(m_open.back().name, name)) {
            close_innermost();
            m_well_formed = false;
        }
        open(name, listed);
        if (support::equals_ignoring_ascii_case(name, "plaintext"))
            return count_the_rest(html.substr(after));
        if (!listed.is_one_of(k_text_contents))
            return after;
        // The contents are text up to the element's own end tag, which then closes it.
        // Where the parser reads them as markup after all (in svg, math or a select),
        // any "<" in them could open a comment or a tag that reaches past that end tag,
        // so only contents without one leave the scan sure of where it is.
        const std::size_t next = html.find('<', after);
        if (next == k_end || is_end_tag_of(html, next, name)) {
            count_text((next == k_end ? html.size() : next) - after);
            return next;
        }
        return count_the_rest(html.substr(after));
    }

    std::size_t m_most_open;
    std::span<const std::string_view> m_blocks;
    std::vector<OpenElement> m_open;
    std::size_t m_counted_for_good = 0;  // start tags that stay counted open
    bool m_opens_foreign = false;
    bool m_well_formed = true;
    std::size_t m_most_attributes = 0;  // on any one tag
    double m_adoption_nodes = 0;        // counted only where the text is not well formed
    // Of the elements in m_open: the formatting ones, the blocks, and those that are both.
    std::size_t m_formatting_open = 0;
    std::size_t m_blocks_open = 0;
    std::size_t m_block_formatting_open = 0;
    std::size_t m_selects_open = 0;
    MarkupWork m_work{k_nodes_of_every_document, 0, 0, 0};
    std::vector<std::pair<std::uint32_t, std::uint32_t>> m_line_breaks;
};

}  // namespace

bool nesting_stays_within(std::string_view html, std::size_t most_open) {
    MarkupScan scan(most_open, {});
    scan.read(html);
    return !scan.over();
}

bool may_open_foreign_elements(std::string_view html) {
    MarkupScan scan(std::numeric_limits<std::size_t>::max(), {});
    scan.read(html);
    return scan.opens_foreign();
}

MarkupReading read_markup(std::string_view html, std::size_t most_open, std::span<const std::string_view> blocks) {
    MarkupScan scan(most_open, blocks);
    scan.read(html);
    return {!scan.over(), scan.opens_foreign(), scan.well_formed(), scan.most_attributes(), scan.work(),
            scan.take_line_breaks()};
}

std::vector<std::pair<std::size_t, std::size_t>> text_between_tags(std::string_view html) {
    std::vector<std::pair<std::size_t, std::size_t>> runs;
    std::size_t text_from = 0;
    std::size_t at = html.find('<');
    while (at != k_end) {
        const std::size_t next = at + 1;
        if (next >= html.size())
            break;
        const char c = html[next];
        std::size_t after = k_end;
        bool construct = true;
        std::size_t name_end = k_end;
        if (c == '!')
            after = html.substr(at).starts_with("<!--") ? end_of_comment(html, at) : after_bogus_comment(html, at + 2);
        else if (c == '?')
            after = after_bogus_comment(html, next);
        else if (c == '/' && next + 1 < html.size() && html[next + 1] == '>')
            after = next + 2;
        else if (c == '/' && next + 1 < html.size() && is_ascii_letter(html[next + 1]))
            after = end_of_tag(html, end_of_name(html, next + 1));
        else if (c == '/')
            after = next + 1 < html.size() ? after_bogus_comment(html, next + 1) : k_end;
        else if (is_ascii_letter(c))
            after = end_of_tag(html, name_end = end_of_name(html, next));
        else
            construct = false;
        if (!construct) {
            at = html.find('<', next);
            continue;
        }
        if (at > text_from)
            runs.emplace_back(text_from, at);
        if (after == k_end)
            return runs;
        if (name_end != k_end) {
            const std::string_view name = html.substr(next, name_end - next);
            if (support::equals_ignoring_ascii_case(name, "plaintext"))
                return runs;
            // Contents read as text up to the element's own end tag are no text between tags.
            if (ListedName(name).is_one_of(k_text_contents)) {
                std::size_t end_tag = html.find("</", after);
                while (end_tag != k_end && !is_end_tag_of(html, end_tag, name))
                    end_tag = html.find("</", end_tag + 2);
                if (end_tag == k_end)
                    return runs;
                after = end_tag;
            }
        }
        text_from = after;
        at = html.find('<', after);
    }
    if (text_from < html.size())
        runs.emplace_back(text_from, html.size());
    return runs;
}

}  // namespace tovik::jobs
