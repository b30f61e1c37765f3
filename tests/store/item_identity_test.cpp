/*
 * Builds identity keys from JSON items and dotted paths, then checks what the keys hold and when
 * two of them are equal. A key has one trimmed, lower-cased text for each path. When no path
 * yields any text, it also carries the whole item, with its case kept and its members in sorted
 * order, so that unrelated items without the wanted fields do not all fall together. The last test
 * relies on equality and hash agreeing, since it puts keys in an unordered_set.
 */
#include <gtest/gtest.h>

#include <unordered_set>

#include <nlohmann/json.hpp>

#include "json/parse.h"
#include "store/text_checks/item_identity.h"

namespace tovik::store {
namespace {

using nlohmann::json;

ItemIdentityKey key_of(std::vector<std::string> paths, std::string_view item) {
    return item_identity_key(paths, MUST(tovik::json::parse(item)));
}

// A dot steps into an object, so a.b reads member b of a; it neither looks inside arrays nor
// matches a key that itself contains a dot. A path that is empty or all dots names the item
// itself, whose lower-cased JSON then counts as a path text. Trimming covers the no-break space as
// well, and a capital sigma at the end of a word becomes the final form.
TEST(ItemIdentityKey, PathTextsAreTrimmedAndLowerCased) {
    struct Case {
        const char* name;
        std::vector<std::string> paths;
        const char* item;
        // One entry for each path, in the same order. A path that finds nothing leaves an empty
        // string in its place, so title and price on an item with just a title give "lamp" and "".
        std::vector<std::string> texts;
        // Empty as soon as one path has given text.
        std::optional<std::string> whole;
    } const cases[] = {
        {"url", {"url"}, R"({"url":"  HTTPS://Example.COM/A \u00a0"})", {"https://example.com/a"}, {}},
        {"inner spaces stay", {"title"}, R"({"title":"a  b"})", {"a  b"}, {}},
        {"full lower-casing", {"t"}, R"({"t":"ΟΔΟΣ"})", {"οδος"}, {}},
        {"number", {"n"}, R"({"n":5})", {"5"}, {}},
        {"float keeps its point", {"n"}, R"({"n":1.0})", {"1.0"}, {}},
        {"negative", {"n"}, R"({"n":-3})", {"-3"}, {}},
        {"boolean", {"b"}, R"({"b":true})", {"true"}, {}},
        {"array lower-cased", {"a"}, R"({"a":["X","y"]})", {R"(["x","y"])"}, {}},
        {"nested", {"a.b"}, R"({"a":{"b":"Q"}})", {"q"}, {}},
        {"array on the way", {"a.b"}, R"({"a":[{"b":"Q"}],"c":1})", {""}, R"({"a":[{"b":"Q"}],"c":1})"},
        {"case of keys matters", {"URL"}, R"({"url":"x"})", {""}, R"({"url":"x"})"},
        {"dotted key unreachable", {"a.b"}, R"({"a.b":"x"})", {""}, R"({"a.b":"x"})"},
        {"empty path is the item", {""}, R"({"U":"X"})", {R"({"u":"x"})"}, {}},
        {"dots only", {".."}, R"({"U":"X"})", {R"({"u":"x"})"}, {}},
        {"white space only", {"url"}, R"({"url":" \t"})", {""}, R"({"url":" \t"})"},
        {"null", {"url"}, R"({"url":null,"T":"A"})", {""}, R"({"T":"A","url":null})"},
        {"one of two paths", {"title", "price"}, R"({"title":"Lamp"})", {"lamp", ""}, {}},
        {"no paths", {}, R"({"b":1,"a":2})", {}, R"({"a":2,"b":1})"},
        {"bare string item", {"url"}, R"("Hello")", {""}, R"("Hello")"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ItemIdentityKey key = key_of(c.paths, c.item);
        EXPECT_EQ(key.path_texts, c.texts);
        EXPECT_EQ(key.whole_text, c.whole);
    }
}

// A url holding the text {} gives that as its path text and no whole text, while an empty object
// gives an empty path text and {} as whole text, so the two stay apart. A null url and a missing
// one both give an empty path text and differ through the whole text.
TEST(ItemIdentityKey, EqualityAndHashAgree) {
    const std::vector<std::string> url{"url"};
    struct Case {
        const char* name;
        const char* first;
        const char* second;
        bool equal;
    } const cases[] = {
        {"case and surrounding space", R"({"url":" A "})", R"({"url":"a"})", true},
        {"kinds meet in text", R"({"url":5})", R"({"url":"5"})", true},
        {"true and True", R"({"url":true})", R"({"url":"True"})", true},
        {"1 and 1.0 differ", R"({"url":1})", R"({"url":1.0})", false},
        {"null differs from missing", R"({"url":null,"t":1})", R"({"t":1})", false},
        {"same whole item in any member order", R"({"t":1,"x":2})", R"({"x":2,"t":1})", true},
        {"whole item keeps case", R"({"t":"A"})", R"({"t":"a"})", false},
        {"whole text never equals a path text", R"({"url":"{}"})", R"({})", false},
    };
    ItemIdentityKeyHash hash;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ItemIdentityKey a = key_of(url, c.first), b = key_of(url, c.second);
        EXPECT_EQ(a == b, c.equal);
        // Unequal keys may share a hash, so hashes are compared for equal pairs alone.
        if (c.equal) {
            EXPECT_EQ(hash(a), hash(b));
        }
    }
    std::unordered_set<ItemIdentityKey, ItemIdentityKeyHash> seen;
    seen.insert(key_of(url, R"({"url":"A"})"));
    // The text " a" is trimmed to "a", which the first item's "A" already became, so the set
    // refuses it.
    EXPECT_FALSE(seen.insert(key_of(url, R"({"url":" a"})")).second);
    EXPECT_TRUE(seen.insert(key_of(url, R"({"url":"b"})")).second);
}

}  // namespace
}  // namespace tovik::store
