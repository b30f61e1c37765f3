#include <string>

#include "steps/step_config_validation.h"
#include "steps/step_test_support.h"
#include "store/time_and_ids/clock.h"

namespace tovik::steps {
namespace {

using testing::outcome;
using testing::worker_step;

// 2030-01-15T09:30:00Z; wait times are judged against it.
constexpr int64_t k_now = 1894699800000;

struct StepConfigValidationCase {
    const char* name;
    const char* type;
    std::string config;
    const char* expected;  // "passed" or the exact failure sentence
};

void run_step_config_validation_cases(const std::vector<StepConfigValidationCase>& cases) {
    for (const StepConfigValidationCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(outcome(validate_step_config(worker_step(c.type, c.config), k_now)), c.expected);
    }
}

nlohmann::json output_of(const char* type, const std::string& config) {
    auto outcome = validate_step_config(worker_step(type, config), k_now);
    EXPECT_TRUE(outcome) << outcome.error();
    return outcome ? outcome->output : nlohmann::json();
}

TEST(StepConfigValidation, SettingsTextAndType) {
    run_step_config_validation_cases({
        {"empty text", "wait", "", "Step configuration is not valid JSON"},
        {"lone brace, unsupported type", "teleport", "{", "Step configuration is not valid JSON"},
        {"trailing characters", "wait", "{} x", "Step configuration is not valid JSON"},
        {"unknown type", "teleport", "{}", "This step type is not supported"},
        {"capitalised type", "Wait", "{}", "This step type is not supported"},
        {"plan-only type", "extract", "{}", "This step type is not supported"},
        {"settings that are a list", "scroll", "[1]", "passed"},
    });
}

TEST(StepConfigValidation, BrowserSteps) {
    std::string long_selector =
        R"({"signedOutSelector":")" + std::string(1999, 'a') + "\xF0\x9F\x98\x80" + R"("})";
    std::string limit_selector =
        R"({"signedOutSelector":")" + std::string(1998, 'a') + "\xF0\x9F\x98\x80" + R"("})";
    run_step_config_validation_cases({
        {"wait upper bound", "wait", R"({"milliseconds":120000})", "passed"},
        {"wait above", "wait", R"({"milliseconds":120001})", "Wait time must be between 0 and 120 seconds"},
        {"wait negative", "wait", R"({"milliseconds":-1})", "Wait time must be between 0 and 120 seconds"},
        {"wait as a big fraction", "wait", R"({"milliseconds":999999.5})", "passed"},
        {"click blank selector", "click", R"({"selector":"   "})", "Add an element selector to this step"},
        {"click selector a number", "click", R"({"selector":5})", "Add an element selector to this step"},
        {"click password field", "click", R"({"selector":"#password"})", "passed"},
        {"enter text password field", "enter_text", R"({"selector":"input[name=PassWord]"})",
         "Passwords cannot be stored in worker steps. Use a signed-in website session instead."},
        {"extract text read settings", "extract_text", R"({"selector":"h1","maxItems":201})",
         "Choose a whole number between 1 and 200 items per check"},
        {"open page without url", "open_page", "{}", "Add a URL to this Open page step"},
        {"open page url a number", "open_page", R"({"url":5})", "Add a URL to this Open page step"},
        {"open page empty url", "open_page", R"({"url":""})", "The page URL is invalid"},
        {"open page scheme only", "open_page", R"({"url":"http://"})", "The page URL is invalid"},
        {"open page ftp", "open_page", R"({"url":"ftp://example.com/"})",
         "Only http and https pages are supported"},
        {"open page file", "open_page", R"({"url":"file:///etc/passwd"})",
         "Only http and https pages are supported"},
        {"open page credentials", "open_page", R"({"url":"http://user:secret@example.com/"})",
         "Choose a complete website address without embedded credentials. Sign in through the task browser "
         "instead."},
        {"session without signed-out selector", "check_session", "{}",
         "Add a signed-out selector to this session check"},
        {"session two origins", "check_session",
         R"({"signedOutSelector":".login","sessionOrigins":"https://a.example\nhttp://b.example:8080/"})",
         "passed"},
        {"session origin with a path", "check_session",
         R"({"signedOutSelector":".login","sessionOrigins":"https://a.example/account"})",
         "Enter each expected website as an origin such as https://example.com"},
        {"session origin with a query", "check_session",
         R"({"signedOutSelector":".login","sessionOrigins":"https://a.example?x=1"})",
         "Enter each expected website as an origin such as https://example.com"},
        {"session origin with a fragment", "check_session",
         R"({"signedOutSelector":".login","sessionOrigins":"https://a.example#top"})",
         "Enter each expected website as an origin such as https://example.com"},
        {"session origins as a list", "check_session",
         R"({"signedOutSelector":".login","sessionOrigins":["https://a.example"]})",
         "Use text of at most 2000 characters for session selectors and websites"},
        {"session selector at 2000 code units", "check_session", limit_selector, "passed"},
        {"session selector at 2001 code units", "check_session", long_selector,
         "Use text of at most 2000 characters for session selectors and websites"},
        {"signed-in selector without websites", "check_session",
         R"({"signedOutSelector":".login","signedInSelector":"#me","sessionOrigins":"  "})",
         "Add the expected website to confirm a signed-in account"},
    });
}

TEST(StepConfigValidation, PreviewsOfBrowserSteps) {
    EXPECT_EQ(
        output_of("wait", "{}"),
        (nlohmann::json{{"browserActionPerformed", false}, {"milliseconds", 1000}, {"mode", "validation"}}));
    EXPECT_EQ(output_of("wait", R"({"milliseconds":"5000"})")["milliseconds"], 1000);
    EXPECT_EQ(output_of("wait", R"({"milliseconds":1500.0})")["milliseconds"], 1000);
    EXPECT_EQ(output_of("wait", R"({"milliseconds":0})")["milliseconds"], 0);
    EXPECT_EQ(
        output_of("click", R"({"selector":"  .buy  "})"),
        (nlohmann::json{{"browserActionPerformed", false}, {"mode", "validation"}, {"selector", ".buy"}}));
    // The address is answered as written, not as the parser normalises it.
    EXPECT_EQ(output_of("open_page", R"({"url":"HTTPS://Example.COM"})")["validatedUrl"],
              "HTTPS://Example.COM");
    EXPECT_EQ(output_of("check_session", R"({"signedOutSelector":" .login "})")["signedOutSelector"],
              ".login");
    EXPECT_EQ(output_of("scroll", "{}"),
              (nlohmann::json{{"browserActionPerformed", false}, {"mode", "validation"}}));
}

TEST(StepConfigValidation, WaitUntil) {
    run_step_config_validation_cases({
        {"settings a list", "wait_until", "[]", "The wait configuration must be an object."},
        {"mode a number", "wait_until", R"({"waitMode":5})", "Choose a supported wait mode."},
        {"mode unknown", "wait_until", R"({"waitMode":"minutes"})",
         "Choose whether to wait for a duration or until a date and time"},
        {"zero minutes", "wait_until", R"({"durationMinutes":0})",
         "Choose a wait between 1 minute and 1 year"},
        {"a year and a minute", "wait_until", R"({"durationMinutes":525601})",
         "Choose a wait between 1 minute and 1 year"},
        {"fractional minutes", "wait_until", R"({"durationMinutes":1.5})",
         "Choose a whole number of minutes to wait."},
        {"minutes as text", "wait_until", R"({"durationMinutes":"30"})",
         "Choose a whole number of minutes to wait."},
        {"blank date", "wait_until", R"({"waitMode":"date_time","dateTime":"   "})",
         "Choose the date and time to continue"},
        {"unreadable date", "wait_until", R"({"waitMode":"date_time","dateTime":"next tuesday"})",
         "Choose a readable date and time"},
        {"no such day", "wait_until",
         R"({"waitMode":"date_time","dateTime":"2031-02-30T10:00","timezone":"UTC"})",
         "Choose a readable date and time"},
        {"unknown zone", "wait_until",
         R"({"waitMode":"date_time","dateTime":"2030-01-15T09:30","timezone":"Mars/Olympus"})",
         "Choose a recognized time zone"},
        {"skipped local time", "wait_until",
         R"({"waitMode":"date_time","dateTime":"2031-03-09T02:30","timezone":"America/New_York"})",
         "That local time is ambiguous or does not exist"},
        {"repeated local time", "wait_until",
         R"({"waitMode":"date_time","dateTime":"2031-11-02T01:30","timezone":"America/New_York"})",
         "That local time is ambiguous or does not exist"},
        {"exactly now", "wait_until", R"({"waitMode":"date_time","dateTime":"2030-01-15T09:30:00Z"})",
         "Choose a time in the future"},
    });
    EXPECT_EQ(output_of("wait_until", "{}"), (nlohmann::json{{"browserActionPerformed", false},
                                                             {"clockUnit", "milliseconds"},
                                                             {"mode", "validation"},
                                                             {"previewOnly", true},
                                                             {"resumeAt", k_now + 3600000},
                                                             {"validated", true}}));
    EXPECT_EQ(output_of("wait_until", R"({"durationMinutes":525600})")["resumeAt"], k_now + 525600LL * 60000);
    // An explicit offset wins over any zone.
    EXPECT_EQ(output_of("wait_until",
                        R"({"waitMode":"date_time","dateTime":" 2030-01-15 10:30:00.250+01:00 ",
                            "timezone":"Asia/Tokyo"})")["resumeAt"],
              k_now + 250);
    EXPECT_EQ(
        output_of("wait_until",
                  R"({"waitMode":"date_time","dateTime":"2030-01-15T11:30","timezone":"Europe/Berlin"})")
            ["resumeAt"],
        k_now + 3600000);
}

TEST(StepConfigValidation, ItemAndControlSteps) {
    run_step_config_validation_cases({
        {"sort without field", "sort_items", R"({"field":"  "})", "Choose the detail to sort by"},
        {"sort", "sort_items", R"({"field":"price"})", "passed"},
        {"filter without rules", "filter_items", "{}", "Add at least one readable filter rule"},
        {"filter with no rule", "filter_items", R"({"rules":[]})", "Add at least one readable filter rule"},
        {"filter with any rule", "filter_items", R"({"rules":[42]})", "passed"},
        {"deduplicate without details", "deduplicate_items", R"({"matchBy":[]})",
         "Choose at least one detail that identifies the same item"},
        {"deduplicate with an empty detail", "deduplicate_items", R"({"matchBy":[""]})", "passed"},
        {"limit zero", "limit_items", R"({"maximum":0})", "Choose a maximum between 1 and 10,000 items"},
        {"limit negative means the default", "limit_items", R"({"maximum":-5})", "passed"},
        {"limit above", "limit_items", R"({"maximum":10001})", "Choose a maximum between 1 and 10,000 items"},
        {"score without criteria", "score_items", R"({"fields":["title"]})",
         "Add at least one scoring criterion"},
        {"score without fields", "score_items", R"({"criteria":[{}],"fields":[1]})",
         "Choose what to compare and where to look"},
        {"edit without fields", "edit_fields", R"({"fields":[]})", "Add at least one item detail"},
        {"edit unknown missing choice", "edit_fields", R"({"fields":[{}],"missingFields":"drop"})",
         "Choose what should happen when a detail is missing"},
        {"edit unnamed mapping, no items", "edit_fields", R"({"fields":[{}]})", "passed"},
        {"listing kind capitalised", "inspect_listing_details", R"({"kind":"Job"})",
         "Choose whether these are job or marketplace listings"},
        {"merge", "merge_items", R"({"matchBy":["url"],"mergeBehavior":"union"})",
         "Choose how matching items should be combined"},
        {"compare", "compare_items", R"({"matchBy":"selected_fields"})",
         "Choose at least one detail that identifies the same item"},
        {"aggregate", "aggregate_items", R"({"calculation":"average"})", "Add a valid numeric detail."},
        {"condition without rules", "condition", R"({"rules":[]})", "Add at least one condition"},
        {"condition", "condition", R"({"rules":["anything"]})", "passed"},
    });
    EXPECT_EQ(output_of("sort_items", R"({"field":"price"})"),
              (nlohmann::json{{"browserActionPerformed", false}, {"mode", "local"}, {"validated", true}}));
    EXPECT_EQ(output_of("condition", R"({"rules":["x"]})"),
              (nlohmann::json{{"browserActionPerformed", false}, {"mode", "control"}, {"validated", true}}));
}

TEST(StepConfigValidation, QuestionsItemsAndCalls) {
    std::string long_question = R"({"question":")" + std::string(2049, 'q') + R"("})";
    std::string digest(64, 'a');
    std::string call = R"({"target":{"taskId":"task_1","versionId":"v:1","digest":")" + digest +
                       R"("},"inputBindings":[],"waitForResult":true,"failureBehavior":"pause"})";
    run_step_config_validation_cases({
        {"question with another key", "ask_question", R"({"question":"Why?","extra":1})",
         "Enter a question and select a supported answer format."},
        {"question too long", "ask_question", long_question, "Enter a question of up to 2,048 bytes."},
        {"question blank", "ask_question", R"({"question":" "})", "Enter a question of up to 2,048 bytes."},
        {"answer type unknown", "ask_question", R"({"question":"Why?","answerType":"essay"})",
         "Choose text, number, yes or no, date, or a choice list."},
        {"choices repeated", "ask_question",
         R"({"question":"Which?","answerType":"single_choice","choices":["a","a"]})",
         "Give this question between one and 64 distinct, nonempty choices."},
        {"choices differ in case", "ask_question",
         R"({"question":"Which?","answerType":"multiple_choice","choices":["Yes","yes"]})", "passed"},
        {"items missing", "create_items", "{}", "Provide a list of items before running this step."},
        {"items requirement not a flag", "create_items", R"({"requiresUserItems":"yes","items":[]})",
         "The input setup requirement must be true or false."},
        {"call", "call_task", call, "passed"},
        {"call with an empty target", "call_task",
         R"({"target":{"taskId":"","versionId":"","digest":""},"inputBindings":[],"waitForResult":true,
            "failureBehavior":"pause"})",
         "Choose a saved reusable task version before applying this step."},
        {"call with an upper-case digest", "call_task",
         R"({"target":{"taskId":"t","versionId":"v","digest":")" + std::string(64, 'A') +
             R"("},"inputBindings":[],"waitForResult":true,"failureBehavior":"pause"})",
         "A callable task needs its exact SHA-256 version digest."},
        {"call missing its failure behaviour", "call_task",
         R"({"target":{"taskId":"t","versionId":"v","digest":")" + digest +
             R"("},"inputBindings":[],"waitForResult":true})",
         "Choose an exact reusable version and typed input mappings: missing field `failureBehavior`"},
        {"call not waiting", "call_task",
         R"({"target":{"taskId":"t","versionId":"v","digest":")" + digest +
             R"("},"inputBindings":[],"waitForResult":false,"failureBehavior":"pause"})",
         "Reusable tasks must wait for their recorded result before continuing."},
        {"call stopping with a capital", "call_task",
         R"({"target":{"taskId":"t","versionId":"v","digest":")" + digest +
             R"("},"inputBindings":[],"waitForResult":true,"failureBehavior":"Stop"})",
         "Choose pause, continue, or stop if the reusable task fails."},
        {"call with a hyphenated input", "call_task",
         R"({"target":{"taskId":"t","versionId":"v","digest":")" + digest +
             R"("},"inputBindings":[{"input":"first-name","source":{"kind":"literal","value":1}}],
             "waitForResult":true,"failureBehavior":"stop"})",
         "Callable mappings need bounded stable node and port identities."},
        {"call with a bad pointer", "call_task",
         R"({"target":{"taskId":"t","versionId":"v","digest":")" + digest +
             R"("},"inputBindings":[{"input":"a","source":{"kind":"step_output","stepId":"s:1","outputKey":"items",
             "pointer":"/a~2"}}],"waitForResult":true,"failureBehavior":"stop"})",
         "The callable data pointer contains an invalid escape."},
        {"call binding an input twice", "call_task",
         R"({"target":{"taskId":"t","versionId":"v","digest":")" + digest +
             R"("},"inputBindings":[{"input":"a","source":{"kind":"literal","value":1}},
             {"input":"a","source":{"kind":"literal","value":2}}],"waitForResult":true,"failureBehavior":"stop"})",
         "Map each reusable task input only once."},
    });
    EXPECT_EQ(output_of("ask_question", R"({"question":"Why?"})"),
              (nlohmann::json{{"message", "A run will pause here for an answer."},
                              {"previewOnly", true},
                              {"validated", true}}));
    EXPECT_EQ(output_of("create_items", R"({"items":[{"a":1},{"a":2}]})"),
              nlohmann::json::parse(
                  R"({"items":[{"a":1},{"a":2}],"summary":{"providedCount":2,"source":"provided_items"}})"));
    EXPECT_EQ(output_of("call_task", call), (nlohmann::json{{"browserActionPerformed", false},
                                                            {"childRunStarted", false},
                                                            {"mode", "validation"},
                                                            {"validated", true}}));
}

TEST(StepConfigValidation, SaveResult) {
    run_step_config_validation_cases({
        {"monitor mode capitalised", "save_result", R"({"monitorMode":"Changes"})",
         "Choose whether to save changed links or all matching links."},
        {"monitor mode null", "save_result", R"({"monitorMode":null})",
         "Choose whether to save changed links or all matching links."},
        {"monitor of another kind", "save_result",
         R"({"monitorMode":"changes","resultKind":"rental_listing"})",
         "Choose a separate Save step for link monitoring."},
        {"kind without monitor", "save_result", R"({"resultKind":"news_story"})", "passed"},
    });
    auto monitor = validate_step_config(
        worker_step("save_result", R"({"monitorMode":"changes","resultKind":null})"), k_now);
    ASSERT_TRUE(monitor);
    EXPECT_EQ(monitor->output, (nlohmann::json{{"browserActionPerformed", false}, {"mode", "validation"}}));
    EXPECT_FALSE(monitor->saved_result);

    auto plain = validate_step_config(worker_step("save_result", "{}"), k_now);
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->output, (nlohmann::json{{"mode", "local-persistence"}, {"saved", true}}));
    ASSERT_TRUE(plain->saved_result);
    EXPECT_EQ(plain->saved_result->title, "Saved result");
    EXPECT_EQ(plain->saved_result->content, "");
    EXPECT_FALSE(plain->saved_result->source_url);

    auto written = validate_step_config(
        worker_step("save_result", R"({"title":"   ","content":" Body ","sourceUrl":" not parsed "})"),
        k_now);
    ASSERT_TRUE(written && written->saved_result);
    EXPECT_EQ(written->saved_result->title, "");
    EXPECT_EQ(written->saved_result->content, "Body");
    EXPECT_EQ(written->saved_result->source_url, " not parsed ");
}

TEST(StepConfigValidation, RepeatedGroups) {
    auto group = [](std::string body, std::string extra = "") {
        return R"({"bodySteps":)" + body + extra + "}";
    };
    const std::string open = R"({"id":"open-item","label":"Open item link","stepType":"open_page",
        "config":{"url":"{{item.url}}"}})";
    const std::string read = R"({"id":"read-item","label":"Read page heading","stepType":"extract_text",
        "config":{"selector":"h1","maxItems":1}})";
    std::string twenty = "[";
    for (int i = 0; i < 21; ++i)
        twenty += std::string(i ? "," : "") + R"({"id":"s)" + std::to_string(i) +
                  R"(","label":"Wait","stepType":"wait","config":{}})";
    std::string twenty_one = twenty + "]";
    auto keep = [](std::string maximum) {
        return R"([{"id":"k","label":"Keep some","stepType":"limit_items","config":{"maximum":)" + maximum +
               R"(},"incoming":[{"fromStepId":"$item","inputKey":"items","outputKey":"items"}]}])";
    };
    std::string twenty_only = twenty.substr(0, twenty.rfind(",{")) + "]";
    run_step_config_validation_cases({
        {"default group", "repeat_items",
         group("[" + open + "," + read + "]", R"(,"outputFromStepId":"read-item")"), "passed"},
        {"not an object", "repeat_items", "[]", "The repeated group needs structured settings."},
        {"no body", "repeat_items", "{}", "Add the steps to repeat for each item."},
        {"empty body", "repeat_items", group("[]"), "Add between 1 and 20 steps to the repeated group."},
        {"twenty steps", "repeat_items", group(twenty_only), "passed"},
        {"twenty-one steps", "repeat_items", group(twenty_one),
         "Add between 1 and 20 steps to the repeated group."},
        {"limit as a fraction", "repeat_items", group("[" + read + "]", R"(,"maximumItems":5.0)"),
         "The repeat limit must be a whole number between 1 and 100."},
        {"limit 101", "repeat_items", group("[" + read + "]", R"(,"maximumItems":101)"),
         "The repeat limit must be a whole number between 1 and 100."},
        {"unknown failure choice", "repeat_items", group("[" + read + "]", R"(,"onItemFailure":"retry")"),
         "Choose a valid item failure choice."},
        {"misshapen body step", "repeat_items", group(R"([{"id":"a","label":"A","stepType":"wait"}])"),
         "Each repeated step needs an id, stepType, label, config, and optional incoming connections."},
        {"repeated id", "repeat_items", group("[" + read + "," + read + "]"),
         "Give every repeated step a unique short id using letters, numbers, hyphens or underscores."},
        {"id with a dot", "repeat_items",
         group(R"([{"id":"a.b","label":"A","stepType":"wait","config":{}}])"),
         "Give every repeated step a unique short id using letters, numbers, hyphens or underscores."},
        {"nested group", "repeat_items",
         group(R"([{"id":"a","label":"A","stepType":"repeat_items","config":{}}])"),
         "repeat_items cannot run inside a repeated group yet. Nested groups, task calls, branching and "
         "cross-run "
         "comparisons need their own execution scope."},
        {"blank label", "repeat_items", group(R"([{"id":"a","label":" ","stepType":"wait","config":{}}])"),
         "Every repeated step needs a readable label and structured settings."},
        {"item step without a connection", "repeat_items",
         group(R"([{"id":"f","label":"Keep good ones","stepType":"filter_items","config":{"rules":["x"]}}])"),
         "Keep good ones needs an explicit items connection, such as $item or an earlier repeated step."},
        {"item step fed by the item", "repeat_items",
         group(R"([{"id":"f","label":"Keep","stepType":"filter_items","config":{"rules":["x"]},
                   "incoming":[{"fromStepId":"$item","inputKey":"items","outputKey":"items"}]}])"),
         "passed"},
        {"fed by a later step", "repeat_items",
         group(R"([{"id":"f","label":"Keep","stepType":"filter_items","config":{"rules":["x"]},
                   "incoming":[{"fromStepId":"read-item","inputKey":"items","outputKey":"items"}]},)" +
               read + "]"),
         "Keep must use an earlier repeated step that produces items."},
        {"two connections", "repeat_items",
         group(R"([{"id":"w","label":"Wait","stepType":"wait","config":{},"incoming":[{},{}]}])"),
         "A repeated step can have only one item source connection."},
        {"binding without its end", "repeat_items",
         group(R"([{"id":"o","label":"Open","stepType":"open_page","config":{"url":"{{item.url"}}])"),
         "An item binding is missing its closing }}."},
        {"binding to items", "repeat_items",
         group(R"([{"id":"o","label":"Open","stepType":"open_page","config":{"url":"{{ items.url }}"}}])"),
         "Use {{item}}, {{item.field}}, or {{index}} for repeated-step bindings."},
        {"secret in a body step", "repeat_items",
         group(R"([{"id":"w","label":"Wait","stepType":"wait","config":{"password":"x"}}])"),
         "Repeated steps cannot store passwords, tokens, API keys or credentials."},
        {"body step fails its own check", "repeat_items",
         group(R"([{"id":"o","label":"Open","stepType":"open_page","config":{"url":"ftp://x"}}])"),
         "Open: Only http and https pages are supported"},
        // A limit inside a group is a whole number from 1 to 10,000, as outside one.
        {"a limit of 2.5 items", "repeat_items", group(keep("2.5")),
         "Keep some: Choose a whole-number item limit between 1 and 10000."},
        {"a limit of no items", "repeat_items", group(keep("0")),
         "Keep some: Choose an item limit between 1 and 10000."},
        {"a limit of 10001 items", "repeat_items", group(keep("10001")),
         "Keep some: Choose an item limit between 1 and 10000."},
        {"a limit of 10000 items", "repeat_items", group(keep("10000")), "passed"},
        {"unknown output step", "repeat_items", group("[" + read + "]", R"(,"outputFromStepId":"nope")"),
         "Choose a repeated step whose output will be returned for each item."},
        {"private origin", "repeat_items",
         group("[" + read + "]", R"(,"allowedWebsiteOrigins":["https://intranet.local"])"),
         "Declared website permissions require public addresses, without local or private destinations."},
        {"origin with a path", "repeat_items",
         group("[" + read + "]", R"(,"allowedWebsiteOrigins":["https://shop.example.com/"])"),
         "Use unique exact website origins, such as https://example.com, without paths, wildcards or "
         "credentials."},
    });
}

// What a check answers without reading the clock may be kept for the same settings (the
// task page keeps its readiness findings so); only a wait until a time depends on it.
TEST(StepConfigValidation, OnlyAWaitUntilATimeReadsTheClock) {
    const struct {
        const char* type;
        const char* config;
        bool reads_clock;
    } cases[] = {
        {"wait", R"({"milliseconds":100})", false},
        {"open_page", R"({"url":"https://example.com/"})", false},
        {"wait_until", R"({"waitMode":"duration","durationMinutes":5})", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        const std::uint64_t reads = store::clock_reads_on_this_thread();
        EXPECT_TRUE(validate_step_config(worker_step(c.type, c.config)));
        EXPECT_EQ(store::clock_reads_on_this_thread() != reads, c.reads_clock);
    }
}

}  // namespace
}  // namespace tovik::steps
