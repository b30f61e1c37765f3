// Agent draft documents: the two tool definitions and the check that turns a document
// into the steps of a task, with every refusal sentence in the order the checks run.

#include <filesystem>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "agents/commands.h"
#include "agents/draft_preview.h"
#include "agents/draft_tools.h"
#include "ipc/call_harness.h"
#include "ipc/command_table.h"
#include "json/parse.h"
#include "json/writer.h"

namespace tovik::agents {
namespace {

using nlohmann::json;

// A links page that a case alters in one respect, so that a refusal can be laid to that change
// alone. page({{"limit", 101}}) keeps the url, collect and selector and swaps 20 for 101.
json page(json changes = json::object()) {
    json value = {{"url", "https://example.com/jobs"}, {"collect", "links"}, {"selector", "a.job"}, {"limit", 20}};
    // update replaces whole members and adds new ones, such as "operations", which the base page
    // does not have; nothing is merged inside a member.
    value.update(changes);
    return value;
}

// The name goes in untouched, so that cases can pass blanks, a tab or emoji through it. Pages are
// given as a JSON array, even when there is one.
json reader(json pages, std::string name = "Jobs") {
    return {{"format", "tovik.page-reader.v1"},
            {"reader", {{"name", std::move(name)}, {"purpose", "Collect jobs"}, {"pages", std::move(pages)}}}};
}

// The other document kind: its arguments sit under "workflow" where a page reader has "reader",
// and the format text must agree with that member.
json workflow(json items, json operations) {
    return {{"format", "tovik.list-workflow.v1"},
            {"workflow",
             {{"name", "List"}, {"purpose", "Sort"}, {"items", std::move(items)}, {"operations", std::move(operations)}}}};
}

// Folds both results into one text, so that a table of cases can compare successes and refusals
// alike. The "error: " prefix keeps a refusal from passing for a preview.
std::string outcome(const std::string& text) {
    auto preview = preview_agent_draft(text);
    return preview ? tovik::json::to_text(*preview) : "error: " + preview.error();
}

// Writes the document compactly with its keys sorted. Cases about spacing, key order or text that
// is not JSON must use the overload above, since this one would tidy them away.
std::string outcome(const json& document) {
    return outcome(tovik::json::to_text(document));
}

// Holds the two tool schemas together: the list operations are described alike in both, except for
// how few of them are allowed.
TEST(DraftTools, TheTwoDefinitionsDifferOnlyWhereTheirBodiesDo) {
    json reader_tool = draft_page_reader_tool();
    json list_tool = draft_list_workflow_tool();
    // The 16 characters are {"annotations":{ and show that the text is compact, with annotations
    // as its first key.
    EXPECT_EQ(tovik::json::to_text(reader_tool).substr(0, 16), R"({"annotations":{)");
    EXPECT_EQ(reader_tool["annotations"], (json{{"openWorldHint", false}, {"readOnlyHint", true}}));
    const json& page_schema = reader_tool["inputSchema"]["properties"]["pages"]["items"];
    // "operations" is not among the required members, which is why page() can leave it out.
    EXPECT_EQ(page_schema["required"], (json{"url", "collect", "selector", "limit"}));
    EXPECT_EQ(page_schema["properties"]["url"],
              (json{{"format", "uri"}, {"maxLength", 2048}, {"pattern", "^https://"}, {"type", "string"}}));
    // These two are copies and not references like page_schema, because one of them is changed
    // below while reader_tool must stay as it was returned.
    json page_operations = page_schema["properties"]["operations"];
    json list_operations = list_tool["inputSchema"]["properties"]["operations"];
    EXPECT_EQ(page_operations["minItems"], 0);
    EXPECT_EQ(list_operations["minItems"], 1);
    // A page may have no operations but a list workflow needs at least one. With that single
    // difference levelled, the comparison covers everything else in the two schemas.
    page_operations["minItems"] = 1;
    EXPECT_EQ(page_operations, list_operations);
    EXPECT_EQ(list_tool["inputSchema"]["required"], (json{"name", "purpose", "items", "operations"}));
    // An empty object is a schema that accepts any value, so items may be of mixed types. The
    // maximum of 1000 matches the refusal of 1,001 items further down.
    EXPECT_EQ(list_tool["inputSchema"]["properties"]["items"],
              (json{{"items", json::object()}, {"maxItems", 1000}, {"type", "array"}}));
    const json& alternatives = list_operations["items"]["oneOf"];
    // An ASSERT, since the positions read next must exist: indexing a const JSON array past its
    // end is undefined.
    ASSERT_EQ(alternatives.size(), 4u);
    EXPECT_EQ(alternatives[3],
              (json{{"additionalProperties", false},
                    {"properties",
                     {{"kind", {{"const", "limit"}}},
                      {"maximum", {{"maximum", 10000}, {"minimum", 1}, {"type", "integer"}}}}},
                    {"required", {"kind", "maximum"}},
                    {"type", "object"}}));
    EXPECT_EQ(alternatives[2]["required"], (json{"kind", "fields", "keep"}));
    // A second call must give an equal definition, so a caller gets the same schema however often
    // it asks.
    EXPECT_EQ(draft_page_reader_tool(), reader_tool);
}

// Follows two pages through the whole conversion, with all four operation kinds between them.
// Steps come page by page: the second page is opened after the first one's findings are saved.
TEST(DraftPreview, APageReaderBecomesOpenCollectOperationsAndSaveForEachPage) {
    json operations = {
        {{"kind", "filter"}, {"field", "title"}, {"operator", "contains"}, {"value", "Remote"}},
        {{"kind", "deduplicate"}, {"fields", {"url"}}, {"keep", "first"}},
        {{"kind", "limit"}, {"maximum", 5}},
    };
    // The address is written untidily on purpose. The expected steps show its scheme and host in
    // lower case, the default port 443 dropped and a "/" path added, while the limit of 20 comes
    // from page().
    json text_page = page({{"url", "HTTPS://News.example:443"}, {"collect", "text"}, {"selector", "p"}});
    // The items of a text page have the single field "text"; in the sort step this becomes the
    // field "." with the label "Sort the item text".
    text_page["operations"] = {{{"kind", "sort"}, {"field", "text"}, {"direction", "descending"}}};
    // The blanks round the name must be gone in the preview, which answers "Jobs".
    json document = reader({page({{"operations", operations}}), text_page}, "  Jobs  ");
    json preview = MUST(preview_agent_draft(tovik::json::to_text(document)));
    EXPECT_EQ(preview["name"], "Jobs");
    std::vector<std::string> rows;
    // Each step is flattened to "type | label | config", so that a mismatch prints readable rows.
    // configJson is itself JSON held in a string, so comparing it as text also fixes its key
    // order.
    for (const auto& step : preview["steps"]) {
        EXPECT_EQ(step["isEnabled"], true);
        rows.push_back(step["stepType"].get<std::string>() + " | " + step["label"].get<std::string>() + " | " +
                       step["configJson"].get<std::string>());
    }
    // Ten rows: open, collect, three operations and save for the first page, then open, collect,
    // one operation and save for the second. Long rows are split into adjacent literals, which the
    // compiler joins, so a comma forgotten between two rows would merge them into one.
    std::vector<std::string> expected = {
        R"(open_page | Open source 1 · example.com | {"url":"https://example.com/jobs"})",
        R"(extract_links | Collect links from source 1 | {"expectedPageUrl":"https://example.com/jobs",)"
        R"("matchSourceFragment":true,"maxItems":20,"selector":"a.job"})",
        R"(filter_items | Filter by title | {"matchMode":"all","rules":[{"field":"title","operator":"contains",)"
        R"("value":"Remote"}]})",
        R"(deduplicate_items | Remove duplicate items | {"keep":"first","matchBy":["url"]})",
        R"(limit_items | Keep up to 5 items | {"maximum":5})",
        R"(save_result | Save findings from source 1 | {})",
        R"(open_page | Open source 2 · news.example | {"url":"https://news.example/"})",
        R"(extract_text | Collect text from source 2 | {"expectedPageUrl":"https://news.example/",)"
        R"("matchSourceFragment":true,"maxItems":20,"selector":"p"})",
        R"(sort_items | Sort the item text | {"direction":"descending","field":".","missingValues":"last"})",
        R"(save_result | Save findings from source 2 | {})",
    };
    EXPECT_EQ(rows, expected);
}

// Items given in the document itself become the configuration of a create_items step, which takes
// the place that opening and collecting have for a page.
TEST(DraftPreview, AListWorkflowStartsWithItsItemsWrittenInKeyOrder) {
    // Written by hand because the layout matters: "workflow" stands before "format", "b" before
    // "a", the number is 1.50, and blanks and a line end follow the document. None of this may
    // cause a refusal.
    std::string text = R"({"workflow":{"name":"L","purpose":"P","items":[{"b":1.50,"a":"x"}],)"
                       R"("operations":[{"kind":"sort","field":".","direction":"ascending"}]},)"
                       R"("format":"tovik.list-workflow.v1"}  )" "\n";
    // The items come out rewritten and not as typed: {"b":1.50,"a":"x"} turns into
    // {"a":"x","b":1.5}.
    EXPECT_EQ(outcome(text),
              R"({"name":"L","purpose":"P","steps":[)"
              R"({"configJson":"{\"items\":[{\"a\":\"x\",\"b\":1.5}]}","isEnabled":true,)"
              R"("label":"Provide the input list","stepType":"create_items"},)"
              R"({"configJson":"{\"direction\":\"ascending\",\"field\":\".\",\"missingValues\":\"last\"}",)"
              R"("isEnabled":true,"label":"Sort the item text","stepType":"sort_items"},)"
              R"({"configJson":"{}","isEnabled":true,"label":"Save the resulting items","stepType":"save_result"}]})");
    // An empty item list is accepted, unlike an empty operation list. Only the start is compared,
    // as the remaining steps are covered above.
    EXPECT_TRUE(outcome(workflow(json::array(), {{{"kind", "limit"}, {"maximum", 1}}}))
                    .starts_with(R"({"name":"List","purpose":"Sort","steps":[{"configJson":"{\"items\":[]}")"));
}

// Fixes the exact sentence for each refusal. Most cases break one rule by the smallest step over
// its bound, such as 21 operations, 9 pages, a limit of 101 or a selector of 257 characters.
TEST(DraftPreview, RefusalsNameTheFirstFailedRule) {
    const std::string reading = "error: Use the complete page-reader or list-workflow JSON returned by your agent.";
    const std::string naming = "error: Give the task a name (up to 80 characters) and purpose (up to 180).";
    const std::string address = "error: Source 1 needs a fixed HTTPS address without embedded credentials.";
    const std::string selector = "error: Source 1 needs a CSS selector up to 256 characters and a limit from 1 to 100.";
    // The faulty operation stands second in these cases, after a valid limit, which shows that
    // operations are numbered from one and that the check goes past the first.
    const std::string settings2 =
        "error: List operation 2 has invalid settings. Check its field names, choices and limits.";
    json limit = {{"kind", "limit"}, {"maximum", 3}};
    json too_many_operations = json::array();
    for (int i = 0; i < 21; ++i)
        too_many_operations.push_back(limit);
    json nine_pages = json::array();
    for (int i = 0; i < 9; ++i)
        nine_pages.push_back(page());
    // Each of these emoji takes two UTF-16 units, so 41 of them make 82, over the 80 allowed for a
    // name although there are far fewer than 80 characters.
    std::string emoji;
    for (int i = 0; i < 41; ++i)
        emoji += "\U0001F600";
    json extra_member = reader({page()});
    extra_member["reader"]["extra"] = 1;
    // The format belongs beside the reader. Repeated inside it, even with the right value, it
    // counts as an unknown member.
    json format_in_arguments = reader({page()});
    format_in_arguments["reader"]["format"] = "tovik.page-reader.v1";
    json twenty_one_fields = json::array();
    for (int i = 0; i < 21; ++i)
        twenty_one_fields.push_back("f");
    // A valid document padded with trailing blanks to one byte more than max_draft_bytes. Trailing
    // blanks are accepted in themselves, so the size is all that is wrong with it.
    std::string oversized = tovik::json::to_text(reader({page()}));
    oversized.append(max_draft_bytes + 1 - oversized.size(), ' ');

    // The document is text here because one case, with an "x" after the closing brace, cannot be
    // held as a JSON value.
    struct Case {
        const char* name;
        std::string document;
        std::string expected;
    };
    // Wrong shapes share one general sentence, while well-formed documents with bad values get a
    // specific one. The page limit shows the border: 70000 is beyond 65535 and fails as a shape,
    // whereas 101 is read and then refused with the selector sentence. An operation fault on a
    // page is prefixed with "Source 1: "; in a list workflow it is not.
    const std::vector<Case> cases = {
        {"one byte over 64 KiB", oversized, "error: The draft exceeds 64 KiB."},
        {"trailing text", tovik::json::to_text(reader({page()})) + "x", reading},
        {"unknown format", R"({"format":"tovik.page-reader.v2","reader":{}})", reading},
        {"extra member", tovik::json::to_text(extra_member), reading},
        {"format inside the arguments", tovik::json::to_text(format_in_arguments), reading},
        {"null arguments", R"({"format":"tovik.page-reader.v1","reader":null})", reading},
        {"limit beyond 65535", tovik::json::to_text(reader({page({{"limit", 70000}})})), reading},
        {"unknown operation kind", tovik::json::to_text(workflow(json::array(), {{{"kind", "shuffle"}}})), reading},
        {"name with a tab", tovik::json::to_text(reader({page()}, "a\tb")), naming},
        {"41 emoji", tovik::json::to_text(reader({page()}, emoji)), naming},
        {"no pages", tovik::json::to_text(reader(json::array())), "error: Choose between one and eight source pages."},
        {"nine pages", tovik::json::to_text(reader(nine_pages)), "error: Choose between one and eight source pages."},
        {"http", tovik::json::to_text(reader({page({{"url", "http://example.com"}})})), address},
        {"user name", tovik::json::to_text(reader({page({{"url", "https://me@example.com"}})})), address},
        {"template", tovik::json::to_text(reader({page({{"url", "https://example.com/{{item.url}}"}})})), address},
        {"relative", tovik::json::to_text(reader({page({{"url", "/jobs"}})})), address},
        {"limit 101", tovik::json::to_text(reader({page({{"limit", 101}})})), selector},
        {"selector of 257", tovik::json::to_text(reader({page({{"selector", std::string(257, 'a')}})})), selector},
        {"Links capitalised", tovik::json::to_text(reader({page({{"collect", "Links"}})})),
         "error: Choose links or text for source 1."},
        {"21 operations on a page", tovik::json::to_text(reader({page({{"operations", too_many_operations}})})),
         "error: Source 1: Choose at most twenty operations for each list."},
        {"text field on a links page",
         tovik::json::to_text(reader({page({{"operations",
                                             {{{"kind", "filter"}, {"field", "text"}, {"operator", "equals"},
                                               {"value", "x"}}}}})})),
         "error: Source 1: Operation 1 needs a field from this collection: title or url."},
        {"url on a text page",
         tovik::json::to_text(reader({page({{"collect", "text"},
                                            {"operations",
                                             {{{"kind", "sort"}, {"field", "url"}, {"direction", "ascending"}}}}})})),
         "error: Source 1: Operation 1 needs a field from this collection: text."},
        {"no list operations", tovik::json::to_text(workflow(json::array(), json::array())),
         "error: Choose between one and twenty list operations."},
        {"1001 items", tovik::json::to_text(workflow(json(std::vector<int>(1001, 1)), {limit})),
         "error: Provide at most 1,000 items and 256 KiB of item data."},
        {"limit of 10001", tovik::json::to_text(workflow(json::array(), {limit, {{"kind", "limit"}, {"maximum", 10001}}})),
         settings2},
        {"operator capitalised",
         tovik::json::to_text(workflow(json::array(), {limit,
                                                       {{"kind", "filter"}, {"field", "a"}, {"operator", "Contains"},
                                                        {"value", "x"}}})),
         settings2},
        {"field of 201 bytes",
         tovik::json::to_text(workflow(json::array(), {limit,
                                                       {{"kind", "sort"}, {"field", std::string(201, 'f')},
                                                        {"direction", "ascending"}}})),
         settings2},
        {"21 deduplicate fields",
         tovik::json::to_text(workflow(json::array(),
                                       {limit, {{"kind", "deduplicate"}, {"fields", twenty_one_fields}, {"keep", "first"}}})),
         settings2},
        {"no deduplicate fields",
         tovik::json::to_text(workflow(json::array(),
                                       {limit, {{"kind", "deduplicate"}, {"fields", json::array()}, {"keep", "last"}}})),
         settings2},
    };
    for (const auto& c : cases) {
        // Names the case in any failure message. The comparison is an EXPECT, so one wrong
        // sentence does not hide the cases after it.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(outcome(c.document), c.expected);
    }
}

// The agent server checks a draft without writing its preview, from its tool's arguments;
// it must pass and refuse exactly the documents the preview does, with the same first
// sentence.
TEST(DraftPreview, TheCheckAloneAnswersAsThePreviewDoes) {
    json limit = {{"kind", "limit"}, {"maximum", 3}};
    // Starts from an empty array and wraps it 40 times, giving arrays 41 deep. json::array is
    // spelled out so that each round adds a level.
    json deep = json::array();
    for (int i = 0; i < 40; ++i)
        deep = json::array({deep});
    json eleven_pages = json::array();
    for (int i = 0; i < 11; ++i)
        eleven_pages.push_back(page());
    // No sentence is listed here: the preview's own error is the yardstick, and the table says
    // only whether the document is accepted.
    struct Case {
        const char* name;
        json document;
        bool draft;
    };
    // The first four must pass. Two of them use looser forms: an operation kind given as the
    // number 3, and arguments given as an array in the order name, purpose, items, operations. The
    // 70,000-character item breaks the 64 KiB bound of the document while staying under the 256
    // KiB allowed for items.
    const Case cases[] = {
        {"a page reader",
         reader({page({{"operations", {limit}}}),
                 page({{"collect", "text"},
                       {"operations", {{{"kind", "sort"}, {"field", "text"}, {"direction", "descending"}}}}})}),
         true},
        {"a list workflow", workflow({{{"b", 1.5}, {"a", "x"}}, 7, nullptr}, {limit}), true},
        {"an operation named by its position", workflow(json::array(), {{{"kind", 3}, {"maximum", 2}}}), true},
        {"an array of arguments", {{"format", "tovik.list-workflow.v1"},
                                   {"workflow", {"L", "P", json::array(), {{{"kind", "limit"}, {"maximum", 2}}}}}},
         true},
        {"over 64 KiB", workflow(json::array({std::string(70000, 'x')}), {limit}), false},
        {"unknown format", {{"format", "tovik.page-reader.v2"}, {"reader", json::object()}}, false},
        {"a name with a tab", reader({page()}, "a\tb"), false},
        {"eleven pages", reader(eleven_pages), false},
        {"http", reader({page({{"url", "http://example.com"}})}), false},
        {"limit 101", reader({page({{"limit", 101}})}), false},
        {"Links capitalised", reader({page({{"collect", "Links"}})}), false},
        {"text field on a links page",
         reader({page({{"operations",
                        {{{"kind", "filter"}, {"field", "text"}, {"operator", "equals"}, {"value", "x"}}}}})}),
         false},
        {"a bad filter on the second page",
         reader({page(), page({{"operations",
                                {{{"kind", "filter"}, {"field", "title"}, {"operator", "near"}, {"value", "x"}}}}})}),
         false},
        {"no list operations", workflow(json::array(), json::array()), false},
        {"1001 items", workflow(json(std::vector<int>(1001, 1)), {limit}), false},
        {"items nested 41 deep", workflow({deep}, {limit}), false},
        {"a second limit of 0", workflow(json::array(), {limit, {{"kind", "limit"}, {"maximum", 0}}}), false},
        {"a bad sort direction", workflow(json::array(), {{{"kind", "sort"}, {"field", "a"}, {"direction", "up"}}}),
         false},
        {"deduplicate keeping the middle",
         workflow(json::array(), {{{"kind", "deduplicate"}, {"fields", {"a"}}, {"keep", "middle"}}}), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string text = tovik::json::to_text(c.document);
        auto preview = preview_agent_draft(text);
        auto checked = check_agent_draft(text);
        // As the agent server holds a tool's arguments: the member beside the format, read
        // from text (where a whole number that is not negative is unsigned).
        const json read = MUST(tovik::json::parse(text));
        const std::string format = read["format"];
        // Looks before it reads, since taking an absent key from a const JSON object is undefined.
        // Each case has one of the two members, even the one whose format is unknown.
        const json& member = read.contains("reader") ? read["reader"] : read["workflow"];
        // The size passed is that of the whole document, because the member alone no longer shows
        // it and the size rule must still give the same refusal.
        auto checked_member = check_agent_draft_member(format, member, text.size());
        // The table is compared before the three answers are compared with each other; otherwise
        // three functions that refused everything would agree and pass. ASSERT ends the test here,
        // as error() below may be read only from a result that failed.
        ASSERT_EQ(preview.has_value(), c.draft) << (preview ? "" : preview.error());
        ASSERT_EQ(checked.has_value(), c.draft) << (checked ? "" : checked.error());
        ASSERT_EQ(checked_member.has_value(), c.draft) << (checked_member ? "" : checked_member.error());
        if (!c.draft) {
            EXPECT_EQ(checked.error(), preview.error());
            EXPECT_EQ(checked_member.error(), preview.error());
        }
    }
}

// Works at the exact bounds: 40 emoji are 80 units and just fit.
TEST(DraftPreview, CleanTextCountsUtf16UnitsAndRefusesControlCharacters) {
    std::string forty_emoji;
    for (int i = 0; i < 40; ++i)
        forty_emoji += "\U0001F600";
    EXPECT_TRUE(is_clean_text(forty_emoji, 80));
    // Outer blanks count towards the length: "  two  " is 7 units, so it fits a bound of 7 and not
    // one of 6.
    EXPECT_TRUE(is_clean_text("  two  ", 7));
    EXPECT_FALSE(is_clean_text("  two  ", 6));
    // Text of blanks alone is refused, and the wide space U+3000 counts as a blank.
    EXPECT_FALSE(is_clean_text(" \u3000 ", 80));
    // U+0085 and, in the next line, 0x7F are control characters outside the range below 0x20, so a
    // test for that range alone would let both through.
    EXPECT_FALSE(is_clean_text("a\u0085b", 80));
    EXPECT_FALSE(is_clean_text("a\x7f", 80));
}

}  // namespace
}  // namespace tovik::agents

namespace tovik::agents {
namespace {

// GoogleTest makes a new fixture for each test, so every test registers the commands into a table
// of its own.
class AgentCommandsTest : public ::testing::Test {
protected:
    ipc::CommandTable table;
    void SetUp() override { register_commands(table); }

    // Sends a command through the table as the workspace window would and returns the answer as
    // text: "ok:" with compact JSON, or "error:" with the sentence and no blank between, unlike
    // outcome above.
    std::string call(const char* command, const char* body) {
        auto test_call = ipc::testing::make_call("workspace-shell", ipc::testing::workspace_url, command, body);
        EXPECT_TRUE(table.dispatch_command(test_call.call));
        // The answer is described only after this wait, so a command may finish later than its
        // dispatch returns.
        test_call.answer->wait();
        return test_call.answer->describe();
    }
};

// The document travels as a string inside the JSON body, hence the escaped quotes; the command
// must unpack it before the draft is read.
TEST_F(AgentCommandsTest, PreviewAnswersThePreviewOrTheSentence) {
    EXPECT_EQ(call("preview_agent_draft",
                   R"({"document":"{\"format\":\"tovik.list-workflow.v1\",\"workflow\":{\"name\":\"L\",)"
                   R"(\"purpose\":\"P\",\"items\":[],\"operations\":[{\"kind\":\"limit\",\"maximum\":2}]}}"})"),
              R"(ok:{"name":"L","purpose":"P","steps":[{"configJson":"{\"items\":[]}","isEnabled":true,)"
              R"("label":"Provide the input list","stepType":"create_items"},{"configJson":"{\"maximum\":2}",)"
              R"("isEnabled":true,"label":"Keep up to 2 items","stepType":"limit_items"},{"configJson":"{}",)"
              R"("isEnabled":true,"label":"Save the resulting items","stepType":"save_result"}]})");
    // "[]" is valid JSON but no draft object, so the refusal comes from the draft check.
    EXPECT_EQ(call("preview_agent_draft", R"({"document":"[]"})"),
              "error:Use the complete page-reader or list-workflow JSON returned by your agent.");
    // A number in place of the string is refused as a bad argument, with a different sentence;
    // only its start is compared.
    EXPECT_TRUE(call("preview_agent_draft", R"({"document":7})").starts_with("error:invalid args `document`"));
}

TEST_F(AgentCommandsTest, TheConnectionConfigNamesThisProgramWithMcp) {
    std::string answer = call("agent_connection_config", "{}");
    // On Linux this link leads to the running program, here the test binary itself, so the
    // expected path is right wherever the tests are built. It is put into the expected JSON
    // unescaped, which holds for paths without quotes or backslashes.
    auto self = std::filesystem::read_symlink("/proc/self/exe").string();
    EXPECT_EQ(answer, R"(ok:{"mcpServers":{"tovik":{"args":["--mcp"],"command":")" + self + R"("}}})");
    // Asking again must give the same text.
    EXPECT_EQ(call("agent_connection_config", "{}"), answer);
}

}  // namespace
}  // namespace tovik::agents
