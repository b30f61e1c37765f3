// The scan that refuses too deeply nested markup before it is parsed: how it reads the
// tokenizer's constructs, and that it never counts fewer open elements than the parser
// nests, over many generated documents made of the constructs that trip parsers.

#include "jobs/documents/markup_nesting.h"

#include <gumbo.h>

#include <array>
#include <random>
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

// How deeply the parser nests elements, html and body included.
int parsed_depth(const std::string& html) {
    GumboOutput* output = gumbo_parse_with_options(&kGumboDefaultOptions, html.data(), html.size());
    int deepest = 0;
    std::vector<std::pair<const GumboNode*, int>> pending{{output->root, 1}};
    while (!pending.empty()) {
        auto [node, depth] = pending.back();
        pending.pop_back();
        if (node->type != GUMBO_NODE_ELEMENT && node->type != GUMBO_NODE_TEMPLATE)
            continue;
        deepest = std::max(deepest, depth);
        for (unsigned i = 0; i < node->v.element.children.length; ++i)
            pending.push_back({static_cast<const GumboNode*>(node->v.element.children.data[i]), depth + 1});
    }
    gumbo_destroy_output(&kGumboDefaultOptions, output);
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

// Besides the counted elements the parser nests html and body, a void element as a leaf,
// and up to two elements of its own for each counted one (a table's body and row).
TEST(MarkupNesting, NeverCountsFewerThanTheParserNests) {
    constexpr std::array<std::string_view, 103> fragments = {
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
    std::mt19937 random(20240);
    for (int trial = 0; trial < 3000; ++trial) {
        std::string html;
        const unsigned length = 5 + random() % 120;
        for (unsigned i = 0; i < length; ++i)
            html += fragments[random() % fragments.size()];
        const std::size_t counted = counted_open(html);
        ASSERT_LE(static_cast<std::size_t>(parsed_depth(html)), 3 * counted + 3) << html;
    }
}

}  // namespace
}  // namespace tovik::jobs
