// The replies of tool calls as the server writes them: the line is written from the tool's
// text without building the reply object, so each line is compared with that object as
// the writer writes it, for documents whose text needs escapes, numbers of every sort and
// keys out of order, and for refusals.

#include "agents/mcp_tools.h"

#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "agents/mcp_server.h"
#include "agents/question_sharing.h"
#include "json/parse.h"
#include "json/writer.h"

namespace tovik::agents {
namespace {

using nlohmann::json;

// The document appears twice in a successful reply: as text inside the content list and as a value
// under structuredContent. json::array keeps the content a list of one object, where nested braces
// alone could be read as another shape.
json success_reply(const json& id, const json& document) {
    const std::string text = tovik::json::to_text(document);
    return {{"id", id},
            {"jsonrpc", "2.0"},
            {"result", {{"content", json::array({{{"text", text}, {"type", "text"}}})}, {"structuredContent", document}}}};
}

// A refused tool call is still a JSON-RPC result, marked with isError and without
// structuredContent. It is not an error member such as an unknown tool's name gets.
json failure_reply(const json& id, const std::string& sentence) {
    return {{"id", id},
            {"jsonrpc", "2.0"},
            {"result", {{"content", json::array({{{"text", sentence}, {"type", "text"}}})}, {"isError", true}}}};
}

TEST(McpToolReplies, EachLineIsTheReplyObjectAsTheWriterWritesIt) {
    // Items hold every kind of value the writer treats apart, keys out of order included.
    const json items = MUST(tovik::json::parse(
        R"([{"z":1.0,"a":-0.0,"m":1e300,"b":18446744073709551615,"n":-5,"s":"line\nbreak \"q\" \\ \u0001 \u00e9 \ud83d\ude00"},)"
        R"([],{},null,true,0.5])"));
    const json sort = {{"kind", "sort"}, {"field", "a"}, {"direction", "descending"}};
    // The quotes in the name are escaped twice in the reply's text: \" in the document's own text
    // becomes \\\" once that text is a string in the line. A line written without building the
    // object must get both levels right.
    const json workflow = {{"name", "Sort \"these\" \u00e9"}, {"purpose", "P"}, {"items", items}, {"operations", {sort}}};
    const json page = {{"url", "https://example.com/jobs?q=a&b=\"c\""}, {"collect", "links"}, {"selector", "a"},
                       {"limit", 5}};
    const json reader = {{"name", "Links"}, {"purpose", "Read"}, {"pages", {page}}};
    // The operation's kind is the number 3 instead of a name. The expected reply holds the draft
    // as it was given, so the number must not be turned into a name.
    const json positional = {{"name", "L"}, {"purpose", "P"}, {"items", json::array()},
                             {"operations", {{{"kind", 3}, {"maximum", 2}}}}};
    // The id is given apart from the reply because the request is built from it; the same id must
    // then appear in the expected reply.
    struct Case {
        const char* name;
        json id;
        json params;
        json reply;
    };
    // The last four rows are refusals the tools themselves make. The two question-tool rows fail
    // on their arguments, so this test sets up no store or data directory for them.
    const Case cases[] = {
        {"a list workflow", 3, {{"name", "draft_list_workflow"}, {"arguments", workflow}},
         success_reply(3, {{"format", "tovik.list-workflow.v1"}, {"workflow", workflow}})},
        {"a page reader and a quoted id", "a \"quoted\" id", {{"name", "draft_page_reader"}, {"arguments", reader}},
         success_reply("a \"quoted\" id", {{"format", "tovik.page-reader.v1"}, {"reader", reader}})},
        {"an operation named by its position", 6,
         {{"name", "draft_list_workflow"}, {"arguments", positional}},
         success_reply(6, {{"format", "tovik.list-workflow.v1"}, {"workflow", positional}})},
        {"a refused draft", 18446744073709551615u,
         {{"name", "draft_list_workflow"},
          {"arguments", {{"name", "L"}, {"purpose", "P"}, {"items", json::array()}, {"operations", json::array()}}}},
         failure_reply(18446744073709551615u, "Choose between one and twenty list operations.")},
        {"a draft without arguments", -7, {{"name", "draft_page_reader"}},
         failure_reply(-7, "Use the complete page-reader or list-workflow JSON returned by your agent.")},
        {"a question tool without its code", 4, {{"name", "read_shared_question"}, {"arguments", json::object()}},
         failure_reply(4, "Supply the arguments shown for this tool.")},
        {"a code of another form", 5, {{"name", "suggest_question_answer"}, {"arguments", {{"code", "x"}, {"answer", 1}}}},
         failure_reply(5, std::string(code_unavailable_text))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Read from its text, as the server reads each line.
        const json message = MUST(tovik::json::parse(tovik::json::to_text(
            json{{"jsonrpc", "2.0"}, {"id", c.id}, {"method", "tools/call"}, {"params", c.params}})));
        // Tool calls are answered in the ready state; any earlier one would bring the handshake's
        // refusal instead of the tool's reply.
        McpConnectionState state = McpConnectionState::ready;
        auto line = reply_line_for_mcp_message(message, state);
        ASSERT_TRUE(line.has_value());
        // Together with the comparison at the end of the loop, this ties three texts together: the
        // expected object, the line and the handler's own reply object.
        EXPECT_EQ(*line, tovik::json::to_text(c.reply));
        auto reply = handle_mcp_message(message, state);
        ASSERT_TRUE(reply.has_value());
        EXPECT_EQ(tovik::json::to_text(*reply), *line);
    }
}

// The expected line is spelled out here. The test above uses the writer on both sides, so a change
// in how the writer formats a reply could pass there but not here.
TEST(McpToolReplies, ARefusalIsWrittenWordForWord) {
    const json message = MUST(tovik::json::parse(
        R"({"jsonrpc":"2.0","id":9,"method":"tools/call","params":{"name":"draft_list_workflow",)"
        R"("arguments":{"name":"L","purpose":"P","items":[],"operations":[]}}})"));
    McpConnectionState state = McpConnectionState::ready;
    // The optional is compared directly with the text, and an empty one is unequal to it, so a
    // missing reply fails without a check of its own.
    EXPECT_EQ(reply_line_for_mcp_message(message, state),
              R"({"id":9,"jsonrpc":"2.0","result":{"content":[{"text":"Choose between one and twenty list operations.",)"
              R"("type":"text"}],"isError":true}})");
}

}  // namespace
}  // namespace tovik::agents
