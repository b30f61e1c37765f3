// Agent task drafts (page readers and list workflows with their list operations) read
// from the document text, and the arguments of the shared-question tools.
#include <gtest/gtest.h>

#include "records/runs/agent_drafts.h"
#include "records/group_two_rows.h"
#include "records/runs/shared_question_tools.h"

namespace tovik::records {
namespace {

// The reader's text without the position that follows it: draft failures are judged by
// their wording here, and the caller replaces them anyway.
std::string draft_outcome(std::string_view text) {
    auto read = read_agent_draft_document(text);
    if (read)
        return reads;
    std::string message = read.error();
    // The last occurrence is taken because a message can quote text from the draft, which may hold
    // the same words. What follows is cut to the end; a message without a position stays whole.
    if (auto at = message.rfind(" at line "); at != std::string::npos)
        message.erase(at);
    return message;
}

// Hands the text to the draft reader without parsing it first, so a row can hold text that is not
// a single JSON value, such as a draft followed by ` {}`. EXPECT_EQ lets the remaining rows run
// after a mismatch, and the trace names the row that failed.
void expect_draft_rows(const std::vector<Row>& rows) {
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(draft_outcome(row.json), row.expected);
    }
}

// A complete draft with one page and no `operations`. Its last character is the brace of the outer
// object, which lets a row cut one character and append a key.
const std::string reader_doc =
    R"({"format":"tovik.page-reader.v1","reader":{"name":"N","purpose":"P","pages":[{"url":"u","collect":"links","selector":"a","limit":10}]}})";
const std::string reader_body = R"({"name":"N","purpose":"P","pages":[]})";

// Wraps one page, in object or array form, in an otherwise valid draft, so that a failure comes
// from the page itself. The closing `]}}` ends the page list, the reader and the draft.
std::string page_doc(const std::string& page) {
    return R"({"format":"tovik.page-reader.v1","reader":{"name":"N","purpose":"P","pages":[)" + page + "]}}";
}

std::string workflow_doc(const std::string& operation) {
    return R"({"format":"tovik.list-workflow.v1","workflow":{"name":"N","purpose":"P","items":[],"operations":[)" +
           operation + "]}}";
}

TEST(GroupTwoAgentDrafts, GenericCases) {
    expect_generic_cases<PageReader>(R"({"name":"N","purpose":"P","pages":[]})");
    // 65535 is the largest limit a page can hold, one below the value refused in the page rows.
    expect_generic_cases<ReaderPage>(
        R"({"url":"u","collect":"text","selector":"p","limit":65535,"operations":[{"kind":"limit","maximum":1}]})");
    expect_generic_cases<ListWorkflow>(
        R"({"name":"N","purpose":"P","items":[1,"a"],"operations":[{"kind":"sort","field":"f","direction":"d"}]})");
    expect_tagged_generic_cases<ListOperation>(R"({"kind":"filter","field":"f","operator":"contains","value":"v"})");
    expect_generic_cases<SharedQuestionRead>(R"({"code":"c"})");
    expect_generic_cases<SharedQuestionSuggest>(R"({"code":"c","answer":{"a":[1,2]}})");
}

TEST(GroupTwoAgentDrafts, DocumentEnvelope) {
    auto read = read_agent_draft_document(reader_doc);
    ASSERT_TRUE(read.has_value()) << read.error();
    // `page` refers into `read`, which must outlive it, and the assertion above has to pass before
    // the result is opened.
    const auto& page = std::get<PageReaderDocument>(*read).reader.pages.at(0);
    EXPECT_EQ(page.limit, 10u);
    EXPECT_TRUE(page.operations.empty());
    const std::string written = write_text(*read);
    // Three spellings of the same draft: the member before `format`, nested arrays with a page of
    // 4 values, and blanks around a draft with an explicit empty `operations`. Comparing the
    // written text shows that key order, form and an omitted operations list leave no trace in the
    // record.
    for (const char* same :
         {R"({"reader":{"name":"N","purpose":"P","pages":[{"url":"u","collect":"links","selector":"a","limit":10}]},"format":"tovik.page-reader.v1"})",
          R"(["tovik.page-reader.v1",["N","P",[["u","links","a",10]]]])",
          R"( {"format":"tovik.page-reader.v1","reader":{"name":"N","purpose":"P","pages":[{"url":"u","collect":"links","selector":"a","limit":10,"operations":[]}]}} )"}) {
        SCOPED_TRACE(same);
        auto other = read_agent_draft_document(same);
        ASSERT_TRUE(other.has_value()) << other.error();
        EXPECT_EQ(write_text(*other), written);
    }
    // `format` picks the one member the envelope may carry, so a page reader refuses `workflow`
    // even beside a valid `reader`. A number is no tag here, and a repeated key fails instead of
    // one value replacing the other. Array lengths leave the tag out, so a tag, a reader and a 1
    // count as 2. A JSON string holding a draft is not opened and parsed again. `operations` is
    // required for a workflow, though a page may omit it.
    expect_draft_rows({
        {"note beside the reader", reader_doc.substr(0, reader_doc.size() - 1) + R"(,"note":"x"})",
         "unknown field `note`, expected `reader`"},
        {"workflow member", R"({"format":"tovik.page-reader.v1","workflow":)" + reader_body + "}",
         "unknown field `workflow`, expected `reader`"},
        {"both members", R"({"format":"tovik.page-reader.v1","reader":)" + reader_body + R"(,"workflow":{}})",
         "unknown field `workflow`, expected `reader`"},
        {"no format", R"({"reader":)" + reader_body + "}", "missing field `format`"},
        {"numeric format", R"({"format":0,"reader":)" + reader_body + "}",
         "invalid type: integer `0`, expected variant identifier"},
        {"other version", R"({"format":"tovik.page-reader.v2","reader":)" + reader_body + "}",
         "unknown variant `tovik.page-reader.v2`, expected `tovik.page-reader.v1` or `tovik.list-workflow.v1`"},
        {"format twice", R"({"format":"tovik.page-reader.v1","format":"tovik.list-workflow.v1","reader":)" +
                             reader_body + "}",
         "duplicate field `format`"},
        {"member twice", R"({"format":"tovik.page-reader.v1","reader":)" + reader_body + R"(,"reader":)" +
                             reader_body + "}",
         "duplicate field `reader`"},
        {"no member", R"({"format":"tovik.page-reader.v1"})", "missing field `reader`"},
        {"empty array", "[]", "missing field `format`"},
        {"array of the tag", R"(["tovik.list-workflow.v1"])",
         "invalid length 0, expected struct variant Document::List with 1 element"},
        {"array too long", R"(["tovik.page-reader.v1",["N","P",[]],1])", "invalid length 2, expected 1 element in sequence"},
        {"quoted draft", "\"" + std::string("{}") + "\"", "invalid type: string \"{}\", expected internally tagged enum Document"},
        {"second value", reader_doc + " {}", "trailing characters"},
        {"workflow without operations", R"({"format":"tovik.list-workflow.v1","workflow":{"name":"N","purpose":"P","items":[]}})",
         "missing field `operations`"},
    });
}

TEST(GroupTwoAgentDrafts, PagesAndItems) {
    // Reading checks types and the 16-bit range, not meaning: a limit of 0 and a collect word of
    // `anything` pass, while 65536 is one too many. `operations` may be left off even in array
    // form, so 4 values read; a sixth is refused.
    expect_draft_rows({
        {"zero limit and any collect", page_doc(R"({"url":"u","collect":"anything","selector":"a","limit":0})"), reads},
        {"limit too large", page_doc(R"({"url":"u","collect":"links","selector":"a","limit":65536})"),
         "invalid value: integer `65536`, expected u16"},
        {"limit as text", page_doc(R"({"url":"u","collect":"links","selector":"a","limit":"10"})"),
         "invalid type: string \"10\", expected u16"},
        {"fractional limit", page_doc(R"({"url":"u","collect":"links","selector":"a","limit":10.5})"),
         "invalid type: floating point `10.5`, expected u16"},
        {"note on a page", page_doc(R"({"url":"u","collect":"links","selector":"a","limit":1,"note":"x"})"),
         "unknown field `note`, expected one of `url`, `collect`, `selector`, `limit`, `operations`"},
        {"page of six values", page_doc(R"(["u","links","a",1,[],1])"), "invalid length 6, expected 5 elements in sequence"},
        {"page of four values", page_doc(R"(["u","links","a",1])"), reads},
    });
    // Items are kept as free JSON: an object, a number, null and an array share one list and come
    // back unchanged in the same order.
    auto workflow = read_agent_draft_document(
        R"({"format":"tovik.list-workflow.v1","workflow":{"name":"N","purpose":"P","items":[{"title":"a"},5,null,[1]],"operations":[]}})");
    ASSERT_TRUE(workflow.has_value()) << workflow.error();
    EXPECT_EQ(write_text(std::get<ListWorkflowDocument>(*workflow).workflow.items),
              R"([{"title":"a"},5,null,[1]])");

    // The draft's own object or array is the first of at most 127 levels.
    auto nested = [](size_t depth) {
        return R"({"format":"tovik.list-workflow.v1","workflow":{"name":"N","purpose":"P","items":[)" +
               std::string(depth, '[') + std::string(depth, ']') + R"(],"operations":[]}})";
    };
    // The draft object, `workflow` and `items` take levels 1 to 3, so 124 nested arrays reach
    // level 127 and read, while 125 reach 128 and fail. Another wrapper around the items would
    // shift both numbers.
    EXPECT_EQ(draft_outcome(nested(124)), reads);
    EXPECT_EQ(draft_outcome(nested(125)), "recursion limit exceeded");
}

TEST(GroupTwoAgentDrafts, ListOperations) {
    auto limit = read_agent_draft_document(workflow_doc(R"({"kind":"limit","maximum":25})"));
    ASSERT_TRUE(limit.has_value()) << limit.error();
    const std::string limit_text = write_text(*limit);
    // `kind` may also be a number, counted from 0 in the order filter, sort, deduplicate, limit,
    // so 3 picks limit. Changing that order would change which operation a number picks.
    for (const char* same : {R"({"maximum":25,"kind":"limit"})", R"(["limit",25])", R"({"kind":3,"maximum":25})"}) {
        SCOPED_TRACE(same);
        auto other = read_agent_draft_document(workflow_doc(same));
        ASSERT_TRUE(other.has_value()) << other.error();
        EXPECT_EQ(write_text(*other), limit_text);
    }
    // An index past the end is a bad value, but a negative number is no index at all and fails by
    // type. With `max`, the unknown key is reported and not the missing `maximum`. Words and lists
    // are not judged: `sideways` as a direction and an empty `fields` both read.
    expect_draft_rows({
        {"index beyond", workflow_doc(R"({"kind":4,"maximum":25})"),
         "invalid value: integer `4`, expected variant index 0 <= i < 4"},
        {"negative index", workflow_doc(R"({"kind":-1,"maximum":25})"),
         "invalid type: integer `-1`, expected variant identifier"},
        {"capital tag", workflow_doc(R"({"kind":"Limit","maximum":25})"),
         "unknown variant `Limit`, expected one of `filter`, `sort`, `deduplicate`, `limit`"},
        {"zero maximum", workflow_doc(R"({"kind":"limit","maximum":0})"), reads},
        {"maximum too large", workflow_doc(R"({"kind":"limit","maximum":65536})"),
         "invalid value: integer `65536`, expected u16"},
        {"maximum as text", workflow_doc(R"({"kind":"limit","maximum":"25"})"),
         "invalid type: string \"25\", expected u16"},
        {"fractional maximum", workflow_doc(R"({"kind":"limit","maximum":2.5})"),
         "invalid type: floating point `2.5`, expected u16"},
        {"key max", workflow_doc(R"({"kind":"limit","max":25})"), "unknown field `max`, expected `maximum`"},
        {"any direction", workflow_doc(R"({"kind":"sort","field":"title","direction":"sideways"})"), reads},
        {"no fields", workflow_doc(R"({"kind":"deduplicate","fields":[],"keep":"first"})"), reads},
        {"fields as text", workflow_doc(R"({"kind":"deduplicate","fields":"url","keep":"first"})"),
         "invalid type: string \"url\", expected a sequence"},
        {"note on a filter", workflow_doc(R"({"kind":"filter","field":"text","operator":"contains","value":"x","note":"y"})"),
         "unknown field `note`, expected one of `field`, `operator`, `value`"},
        {"sort without direction", workflow_doc(R"({"kind":"sort","field":"title"})"), "missing field `direction`"},
        {"untagged", workflow_doc(R"({"field":"title","direction":"ascending"})"), "missing field `kind`"},
        {"short sort", workflow_doc(R"(["sort","title"])"),
         "invalid length 1, expected struct variant ListOperation::Sort with 2 elements"},
        {"long limit", workflow_doc(R"(["limit",5,6])"), "invalid length 2, expected 1 element in sequence"},
        {"tag alone", workflow_doc(R"("limit")"),
         "invalid type: string \"limit\", expected internally tagged enum ListOperation"},
    });
}

TEST(GroupTwoAgentDrafts, SharedQuestionArguments) {
    // Any text is taken as a code, whatever its length, but a key the record does not know is
    // refused.
    expect_value_rows<SharedQuestionRead>({
        {"object", R"({"code":"c"})", reads},
        {"array", R"(["c"])", reads},
        {"answer beside", R"({"code":"c","answer":1})", "unknown field `answer`, expected `code`"},
        {"any code form", R"({"code":"not-43-characters"})", reads},
    });
    // The answer must be given, and null counts as given. A short array names the record
    // `Suggest`, which is not the C++ name; a long one names no record.
    expect_value_rows<SharedQuestionSuggest>({
        {"null answer", R"({"code":"c","answer":null})", reads},
        {"no answer", R"({"code":"c"})", "missing field `answer`"},
        {"numeric code", R"({"code":5,"answer":"x"})", "invalid type: integer `5`, expected a string"},
        {"note", R"({"code":"c","answer":"x","note":"y"})", "unknown field `note`, expected `code` or `answer`"},
        {"one element", R"(["c"])", "invalid length 1, expected struct Suggest with 2 elements"},
        {"three elements", R"(["c","x","y"])", "invalid length 3, expected fewer elements in array"},
    });
    // The array and object forms must give the same record, judged by its written text.
    EXPECT_EQ(write_text(value_of<SharedQuestionSuggest>(R"(["c",{"a":[1,2]}])")),
              write_text(value_of<SharedQuestionSuggest>(R"({"code":"c","answer":{"a":[1,2]}})")));
    // A null answer is held as a JSON null, so it stays apart from an answer that was left out,
    // which does not read.
    EXPECT_TRUE(value_of<SharedQuestionSuggest>(R"({"code":"c","answer":null})").answer.is_null());
}

}  // namespace
}  // namespace tovik::records
