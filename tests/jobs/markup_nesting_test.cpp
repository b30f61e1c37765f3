// The scans that refuse markup before it is parsed: how they read the tokenizer's
// constructs, that the nesting scan never counts fewer open elements than the parser nests,
// that the parser builds no svg or math element where the foreign-content scan finds none
// and that the work counted is never less than what the parser builds, over many generated
// documents made of the constructs that trip parsers.

#include "jobs/documents/markup_nesting.h"
#include "jobs/documents/document_blocks.h"
#include "jobs/documents/parser_arena.h"

#include <gumbo.h>

#include <algorithm>
#include <array>
#include <limits>
#include <random>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace tovik::jobs {
namespace {

// The fewest open elements the scan accepts `html` with: the most it counted at once.
std::size_t counted_open(std::string_view html) {
    std::size_t most = 0;
    while (!nesting_stays_within(html, most))
        ++most;
    return most;
}

// Parses `html` and calls `visit` with every element of the tree and its depth (html at 1).
template <class Visit>
void for_each_parsed_element(const std::string& html, Visit&& visit) {
    GumboOutput* output = gumbo_parse_with_options(&kGumboDefaultOptions, html.data(), html.size());
    std::vector<std::pair<const GumboNode*, int>> pending{{output->root, 1}};
    while (!pending.empty()) {
        auto [node, depth] = pending.back();
        pending.pop_back();
        if (node->type != GUMBO_NODE_ELEMENT && node->type != GUMBO_NODE_TEMPLATE)
            continue;
        visit(node->v.element, depth);
        for (unsigned i = 0; i < node->v.element.children.length; ++i)
            pending.push_back({static_cast<const GumboNode*>(node->v.element.children.data[i]), depth + 1});
    }
    gumbo_destroy_output(&kGumboDefaultOptions, output);
}

// How deeply the parser nests elements, html and body included.
int parsed_depth(const std::string& html) {
    int deepest = 0;
    for_each_parsed_element(html, [&](const GumboElement&, int depth) { deepest = std::max(deepest, depth); });
    return deepest;
}

TEST(MarkupNesting, ReadsTagsCommentsAndTextContentsAsTheTokenizerDoes) {
    struct Case {
        const char* name;
        const char* html;
        std::size_t counted;
    };
    const Case cases[] = {
        {"nested and closed", "<div><p>a</p></div><div></div>", 2},
        {"void elements", "<div><br><img src=x><input type=text></div>", 1},
        {"self-closing marks do not close", "<div/><span/>", 2},
        {"an end tag closes only the innermost element", "<div><span></div></span>", 2},
        {"an end tag of another element closes nothing", "<div></span><div>", 2},
        {"list items without end tags", "<ul><li>a<li>b<li>c</ul>", 2},
        {"paragraphs without end tags", "<p>a<p>b<p>c", 1},
        {"names in any case", "<DIV><Span></SPAN></div>", 2},
        {"a comment hides its tags", "<div><!-- <div><div> --></div>", 1},
        {"short comments end at once", "<!--><div></div><!---><div>", 1},
        {"a comment may end with --!>", "<!-- <div> --!><div>", 1},
        {"an unclosed comment runs to the end", "<!-- <div><div>", 0},
        {"quoted values may hold >", "<div title='a>b'><div title=\"</div>\"></div>", 2},
        {"a quote in a name opens no value", "<div a\"b><div>", 2},
        {"bogus comments and the doctype end at >", "<!DOCTYPE html><?x <div>?><!x <div>><div>", 1},
        {"an end tag without a name", "<div></><div>", 2},
        {"an unfinished tag opens nothing", "<div><span", 1},
        {"a title of plain text", "<title>R\u00e9sum\u00e9</title><div>", 1},
        {"a title holding a tag counts everything after", "<title><div></title></div><div>", 3},
        {"a script holding <", "<script>if (a<b) c();</script><div></div>", 3},
        {"a CDATA section counts everything after", "<svg><![CDATA[</svg>]]><div></div>", 2},
        {"plaintext counts everything after", "<plaintext></plaintext><div>", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(counted_open(c.html), c.counted);
    }
}

// Pieces of markup that trip parsers: tags of every insertion mode, foreign content, the
// tokenizer's odd constructs and half-written tags.
constexpr std::array<std::string_view, 103> k_hostile_fragments = {
    "<div>", "</div>", "<p>", "</p>", "<li>", "</li>", "<ul>", "</ul>", "<b>", "</b>", "<i>", "</i>",
    "<table>", "</table>", "<td>", "</td>", "<tr>", "<th>", "<caption>", "<select>", "</select>", "<option>",
    "<optgroup>", "</option>", "<svg>", "</svg>", "<math>", "<foreignObject>", "<title>", "</title>", "<style>",
    "</style>", "<script>", "</script>", "<textarea>", "</textarea>", "<!--", "-->", "--!>", "<!-->", "<!x>",
    "<?x>", "</>", "</ x>", "<a href='", "'>", "\"", ">", "<template>", "</template>", "<frameset>", "<body>",
    "</body>", "</html>", "<html>", "<head>", "</head>", "<noscript>", "</noscript>", "<plaintext>",
    "<![CDATA[", "]]>", "<dd>", "<dt>", "<h1>", "</h2>", "<form>", "</form>", "<button>", "<nobr>", "<a>",
    "</a>", "<span>", "</span>", "<col>", "<colgroup>", "<img>", "<br>", "</br>", "<input>", "<iframe>",
    "</iframe>", "<xmp>", "<frame>", "<image>", "<isindex>", "<mi>", "<desc>", "<path/>", "<div/>", "x", " ",
    "<", "</", "<p ", "/", "=", "<DIV>", "</DIV>", "<object>", "<applet>", "<marquee>", "<table><td>"};

// Besides the counted elements the parser nests html and body, a void element as a leaf,
// and up to two elements of its own for each counted one (a table's body and row).
TEST(MarkupNesting, NeverCountsFewerThanTheParserNests) {
    std::mt19937 random(20240);
    for (int trial = 0; trial < 3000; ++trial) {
        std::string html;
        const unsigned length = 5 + random() % 120;
        for (unsigned i = 0; i < length; ++i)
            html += k_hostile_fragments[random() % k_hostile_fragments.size()];
        const std::size_t counted = counted_open(html);
        ASSERT_LE(static_cast<std::size_t>(parsed_depth(html)), 3 * counted + 3) << html;
    }
}

// Whether the parser built an element of svg or math anywhere in its tree.
bool parsed_foreign_element(const std::string& html) {
    bool found = false;
    for_each_parsed_element(html, [&](const GumboElement& element, int) {
        found = found || element.tag_namespace != GUMBO_NAMESPACE_HTML;
    });
    return found;
}

TEST(MarkupNesting, FindsEverySvgOrMathStartTagTheTokenizerCanRead) {
    struct Case {
        const char* name;
        const char* html;
        bool foreign;
    };
    const Case cases[] = {
        {"an svg element", "<div><svg viewBox='0 0 1 1'></svg></div>", true},
        {"a math element in any case", "<p><MaTh>", true},
        {"self-closing", "<svg/>", true},
        {"the name ended by white space", "<math\n\tclass=a>", true},
        {"inside a table", "<table><td><svg><title>", true},
        {"a tag the text ends inside", "<div><svg", true},
        {"only end tags", "</svg></math>", false},
        {"longer names", "<svgx><mathml><svg-icon>", false},
        {"an image is an img", "<image src=x>", false},
        {"in a comment", "<!-- <svg> --><p>", false},
        {"in an attribute value", "<div title='<svg>'><p title=\"<math>\">", false},
        {"in a bogus comment", "<?x <svg>", false},
        {"escaped in text", "<p>&lt;svg&gt;</p>", false},
        {"plain text in a title", "<title>svg</title>", false},
        {"a title holding the tag counts it", "<title><svg></title>", true},
        {"after a CDATA section", "<![CDATA[x]]><p><svg>", true},
        {"the tag inside a CDATA section counts", "<![CDATA[<math>]]>", true},
        {"after plaintext", "<plaintext><svg>", true},
        {"a r\u00e9sum\u00e9 as the program writes it",
         "<article class=\"tailored-resume-document\"><header><h1>Ada</h1><h2>Analyst</h2></header><section "
         "class=\"resume-entry\"><h3>Lead</h3><p class=\"resume-meta\">Acme</p><small>work</small><ul><li>Led "
         "&lt;svg&gt;</li></ul></section></article>",
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(may_open_foreign_elements(c.html), c.foreign);
    }
}

// Where the scan finds no svg or math start tag, the parser builds no foreign element,
// over generated documents that spell svg and math in every way beside the hostile pieces.
TEST(MarkupNesting, TheParserBuildsNoForeignElementWhereTheScanFindsNone) {
    constexpr std::array<std::string_view, 20> foreign_spellings = {
        "<svg>", "<math>", "<SVG>", "<MaTh>", "<svg/>", "<math/>", "<svg", "<math", "<svg ", "<math\n",
        "<svg\f>", "<math\t", "<svg\r>", "<svgx>", "< svg>", "</svg ", "<math class=a>", "<svg><title>",
        "<math><mi>", "<svg><foreignObject>"};
    std::mt19937 random(31337);
    int parsed = 0;
    for (int trial = 0; trial < 20000; ++trial) {
        std::string html;
        const unsigned length = 1 + random() % 60;
        for (unsigned i = 0; i < length; ++i)
            html += random() % 32 == 0 ? foreign_spellings[random() % foreign_spellings.size()]
                                      : k_hostile_fragments[random() % k_hostile_fragments.size()];
        if (may_open_foreign_elements(html))
            continue;
        ++parsed;
        ASSERT_FALSE(parsed_foreign_element(html)) << html;
    }
    // Enough documents pass the scan for the check to mean something.
    EXPECT_GT(parsed, 5000);
}

// What the parser builds from `html`: every node of its tree (the document, elements,
// texts, comments), the elements named in `blocks`, and the text those hold, summed over
// them (a line break counts one byte), as the reader of blocks takes it out.
MarkupWork parsed_work(const std::string& html, std::span<const std::string_view> blocks) {
    GumboOutput* output = gumbo_parse_with_options(&kGumboDefaultOptions, html.data(), html.size());
    MarkupWork built{1, 0, 0};
    // Each node with the number of named elements around it.
    std::vector<std::pair<const GumboNode*, int>> pending{{output->root, 0}};
    while (!pending.empty()) {
        auto [node, around] = pending.back();
        pending.pop_back();
        ++built.nodes;
        if (node->type == GUMBO_NODE_TEXT || node->type == GUMBO_NODE_WHITESPACE || node->type == GUMBO_NODE_CDATA)
            built.block_text += static_cast<double>(std::string_view(node->v.text.text).size()) * around;
        if (node->type != GUMBO_NODE_ELEMENT && node->type != GUMBO_NODE_TEMPLATE)
            continue;
        const GumboElement& element = node->v.element;
        const std::string_view name = gumbo_normalized_tagname(element.tag);
        if (element.tag == GUMBO_TAG_BR)
            built.block_text += around;
        const bool named = element.tag_namespace == GUMBO_NAMESPACE_HTML &&
                           std::ranges::find(blocks, name) != blocks.end();
        built.blocks += named ? 1 : 0;
        for (unsigned i = 0; i < element.children.length; ++i)
            pending.push_back({static_cast<const GumboNode*>(element.children.data[i]), around + (named ? 1 : 0)});
    }
    gumbo_destroy_output(&kGumboDefaultOptions, output);
    return built;
}

// The requests the parser makes past the arena sized for the work counted on `html`.
std::size_t spilled_from_arena(const std::string& html, const MarkupWork& counted) {
    ParserArena arena(parser_arena_bytes(html.size(), counted.nodes, counted.tags));
    GumboOptions options = kGumboDefaultOptions;
    options.max_errors = 0;
    options.allocator = &ParserArena::allocate;
    options.deallocator = &ParserArena::deallocate;
    options.userdata = &arena;
    GumboOutput* output = gumbo_parse_with_options(&options, html.data(), html.size());
    gumbo_destroy_output(&options, output);
    return arena.spilled();
}

// The work counted for a document is never less than what the parser builds from it, and
// the parser never asks for more than the arena sized from it, over generated documents of
// the hostile pieces, paragraphs, list items, small print and formatting elements closed in
// every order.
TEST(MarkupNesting, TheWorkCountedIsNeverLessThanWhatTheParserBuilds) {
    constexpr std::array<std::string_view, 6> blocks = {"h1", "h2", "h3", "li", "p", "small"};
    constexpr std::array<std::string_view, 16> reading = {
        "<small>", "</small>", "<b>", "</b>", "<i>", "</i>", "<li>", "</li>", "<p>", "</p>", "Text ", "<br>",
        "<!-- a -->", "<? b >", "</ c>", "<p class=a id=b>"};
    std::mt19937 random(4711);
    for (int trial = 0; trial < 5000; ++trial) {
        std::string html;
        const unsigned length = 5 + random() % 120;
        for (unsigned i = 0; i < length; ++i)
            html += random() % 2 == 0 ? reading[random() % reading.size()]
                                      : k_hostile_fragments[random() % k_hostile_fragments.size()];
        const MarkupWork counted = read_markup(html, std::numeric_limits<std::size_t>::max(), blocks).work;
        const MarkupWork built = parsed_work(html, blocks);
        ASSERT_GE(counted.nodes, built.nodes) << html;
        ASSERT_GE(counted.blocks, built.blocks) << html;
        ASSERT_GE(counted.block_text, built.block_text) << html;
        ASSERT_EQ(spilled_from_arena(html, counted), 0u) << html;
    }
}

// Writes into `html` up to `budget` random pieces nested as their end tags say: every element
// is closed by its own end tag, the scan's well-formed documents. The parser still closes
// some by others (a div closes the paragraph around it, a second link the first) and then
// reopens formatting elements, which the work counted must cover without the copies of
// misnested ones.
void well_formed_content(std::mt19937& random, int depth, int& budget, std::string& html) {
    static constexpr std::array<std::string_view, 22> elements = {
        "p", "div", "b", "i", "a", "small", "li", "ul", "span", "h1", "h3", "section", "em", "strong", "nobr",
        "td", "tr", "table", "header", "article", "button", "dd"};
    while (budget > 0 && random() % 5 != 0) {
        --budget;
        switch (random() % 6) {
        case 0:
            html += "Text ";
            break;
        case 1:
            html += random() % 2 ? "<br>" : "<!-- c -->";
            break;
        default: {
            if (depth >= 10)
                break;
            const std::string_view name = elements[random() % elements.size()];
            html.append("<").append(name).append(random() % 4 == 0 ? " class=a id=b>" : ">");
            well_formed_content(random, depth + 1, budget, html);
            html.append("</").append(name).append(">");
        }
        }
    }
}

TEST(MarkupNesting, TheWorkCountedOnAWellFormedDocumentIsNeverLessThanWhatTheParserBuilds) {
    constexpr std::array<std::string_view, 6> blocks = {"h1", "h2", "h3", "li", "p", "small"};
    std::mt19937 random(2718);
    int well_formed = 0;
    for (int trial = 0; trial < 5000; ++trial) {
        std::string html;
        int budget = 10 + static_cast<int>(random() % 150);
        while (budget > 0)
            well_formed_content(random, 0, budget, html);
        const MarkupReading reading = read_markup(html, std::numeric_limits<std::size_t>::max(), blocks);
        well_formed += reading.well_formed ? 1 : 0;
        const MarkupWork built = parsed_work(html, blocks);
        ASSERT_GE(reading.work.nodes, built.nodes) << html;
        ASSERT_GE(reading.work.blocks, built.blocks) << html;
        ASSERT_GE(reading.work.block_text, built.block_text) << html;
        ASSERT_EQ(spilled_from_arena(html, reading.work), 0u) << html;
    }
    // Most are well formed in the scan's sense (an item right inside another of its kind is not).
    EXPECT_GT(well_formed, 4000);
}

// The br start tags the scan gives as text for the reader: each read as a tag, outside a
// select and not right inside a table, its section, a row or a column group; none inside
// a comment, an attribute value or the contents of a textarea.
TEST(MarkupNesting, LineBreaksAreGivenWhereTheParserTreatsThemAsText) {
    struct Case {
        const char* name;
        std::string html;
        std::vector<std::string> tags;  // the text of each break given, in order
    };
    const Case cases[] = {
        {"in a paragraph, every way of writing it", "<p>a<br>b<BR/>c<br class='x'>d</br></p>",
         {"<br>", "<BR/>", "<br class='x'>"}},
        {"in formatting and a cell", "<table><tr><td><b>x<br>y</b></td></tr></table>", {"<br>"}},
        {"right inside a table or a row", "<table><br><tr><br><td>z</td></tr></table>", {}},
        {"in a select", "<p><select><option>o<br>p</option></select><br></p>", {"<br>"}},
        {"in a comment, a value or a textarea", "<p title='<br>'><!-- <br> --><textarea><br></textarea></p>", {}},
    };
    constexpr std::array<std::string_view, 1> blocks = {"p"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> given;
        for (const auto& [begin, end] : read_markup(c.html, 512, blocks).line_breaks)
            given.push_back(c.html.substr(begin, end - begin));
        EXPECT_EQ(given, c.tags);
    }
}

// The reader takes a well-formed document's line breaks as text; the same document with an
// element left open after its root (which changes none of its blocks) is not well formed,
// and the parser reads its line breaks itself. Both read the same blocks, over generated
// well-formed documents and the places where a br differs from text.
TEST(MarkupNesting, LineBreaksTakenAsTextReadAsTheParserReadsThem) {
    const std::string root = "<article class=\"tailored-resume-document\">";
    const auto read = [&](const std::string& body, const char* after) -> std::string {
        auto blocks = read_document_blocks(records::DocumentKind::resume, root + body + "</article>" + after);
        std::string out;
        if (!blocks)
            return blocks.error();
        for (const DocumentBlock& block : *blocks)
            out += std::string(block.style) + "|" + block.text + ";";
        return out;
    };
    std::vector<std::string> bodies = {
        "<p>a<br>b<BR/>c<br class='x'>d</p><h1>A<br><br></h1><p><br></p>",
        "<p>x<table> <br> <tr> <br> <td>y<br>z</td></tr></table>w</p>",
        "<p>a<select><option>o<br>p</option></select>b</p><p><textarea><br></textarea>t</p>",
        "<pre><br>\nx</pre><p><br>\ny</p><ul><li><a href='l'>link<br>more</a></li></ul>",
        "<p>\xF3\xB0\x80\x80" "a<br>b&#xF0001;\xC2\x80</p>",
    };
    std::mt19937 random(1618);
    for (int trial = 0; trial < 300; ++trial) {
        std::string html;
        int budget = 10 + static_cast<int>(random() % 150);
        while (budget > 0)
            well_formed_content(random, 0, budget, html);
        bodies.push_back("<div>" + html + "</div>");
    }
    int taken = 0;
    constexpr std::array<std::string_view, 6> blocks = {"h1", "h2", "h3", "li", "p", "small"};
    for (const std::string& body : bodies) {
        SCOPED_TRACE(body);
        const MarkupReading reading = read_markup(root + body + "</article>", 512, blocks);
        taken += reading.well_formed && !reading.line_breaks.empty() ? 1 : 0;
        EXPECT_EQ(read(body, ""), read(body, "<i>"));
    }
    EXPECT_GT(taken, 100);
}

}  // namespace
}  // namespace tovik::jobs
