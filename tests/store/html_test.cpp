/*
 * Runs escape_html over a table of inputs and compares each result with its exact text, including
 * an empty input and non-ASCII text that must come through unchanged.
 */
#include <gtest/gtest.h>

#include "store/text_checks/html.h"

namespace tovik::store {
namespace {

// An entity already in the input gets no special treatment: its ampersand is escaped like any
// other.
TEST(EscapeHtml, EscapesTheFiveCharactersOnce) {
    struct Case {
        const char* input;
        const char* expected;
    } const cases[] = {
        {"a<b & 'c'", "a&lt;b &amp; &#39;c&#39;"},
        {"&lt;", "&amp;lt;"},
        {"\"quoted\" > x", "&quot;quoted&quot; &gt; x"},
        {"", ""},
        {"plain é text", "plain é text"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(escape_html(c.input), c.expected);
    }
}

}  // namespace
}  // namespace tovik::store
