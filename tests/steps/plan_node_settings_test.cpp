/*
 * Runs step settings through validate_plan_node_settings and compares the outcome with the exact
 * sentence a user would read. Most tests are tables: each row names a step type, its settings as
 * JSON text and the expected sentence, and one runner builds the step and checks it. Many rows sit
 * on either side of a limit, or break two rules at once to show which is reported first. Because
 * whole sentences are compared, rewording a message or reordering the checks means changing the
 * rows here. The last test calls the list and blank-value helpers directly.
 */
#include <string>

#include "steps/plan_node_settings.h"
#include "steps/step_test_support.h"

namespace tovik::steps {
namespace {

using testing::outcome;
using testing::plan_step;

// One row of a table. A row that leaves out the last field describes a step backed by a single
// worker step.
struct PlanNodeSettingsCase {
    const char* name;
    const char* type;
    // Owned text, because some rows join literals with generated runs of characters and a plain
    // pointer would outlive the temporary result.
    std::string configuration;
    const char* expected;  // "passed" or the exact failure sentence
    // Sets how many worker step ids the plan step gets. A value of 2 stands for a grouped step,
    // which cannot hold a saved browser target.
    size_t worker_steps = 1;
};

// Repeats a whole text, which std::string's count constructor cannot do for a letter that takes
// more than one byte.
std::string repeated(std::string_view text, size_t times) {
    std::string out;
    for (size_t i = 0; i < times; ++i)
        out += text;
    return out;
}

// The trace puts the row's name into a failure message, so names should stay distinct within a
// table. Settings that are not valid JSON throw during parsing, which ends the whole test and not
// just the row.
void run_plan_node_settings_cases(const std::vector<PlanNodeSettingsCase>& cases) {
    for (const PlanNodeSettingsCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The title "Find deals" matters: some messages quote it, so changing it here breaks the
        // rows that expect it.
        records::ResponsibilityPlanStep node =
            plan_step(c.type, nlohmann::json::parse(c.configuration), "Find deals");
        // Fills the list with copies of the same id, so only the length of the list differs
        // between rows.
        node.worker_step_ids.assign(c.worker_steps, "step");
        // A passing check becomes the word "passed" and a failing one becomes its message, which
        // lets one text comparison cover both.
        EXPECT_EQ(outcome(validate_plan_node_settings(node)), c.expected);
    }
}

// Shared by the three rows that find a secret key in the settings. The literals join into one
// sentence, so each needs its trailing space.
constexpr const char* k_credentials =
    "Task nodes cannot contain passwords, API keys, tokens, sessions, or credential references. Choose a "
    "secure "
    "connection instead.";

// Covers the checks that are not tied to one step type's own settings: the browser target, the
// need for an object, the scan for secrets, retries and the recovery choice. A type without rules
// of its own, such as marketing_review, accepts unknown settings.
TEST(PlanNodeSettings, TargetsStructureSecretsAndRecovery) {
    // The browserTarget key is refused on a search step even when its value is null, and on an
    // extract step that has two worker steps. The secret scan looks at key names and not at
    // values: a nested key "Password" fails, while the text value "password" passes. It also
    // reaches into lists and ignores case and punctuation, so "Api-Key" is found inside an object
    // in a list. A secret inside the target gets the target's own message, not the general one.
    run_plan_node_settings_cases({
        {"target on a search step", "search_collect", R"({"browserTarget":null})",
         "A saved browser target must belong to one website action."},
        {"target on a grouped extract", "extract", R"({"browserTarget":{"selector":"a"}})",
         "A saved browser target must belong to one website action.", 2},
        {"target of spaces", "extract", R"({"browserTarget":{"selector":"   "}})",
         "Choose a valid, bounded browser target."},
        {"target with a password", "website_action",
         R"({"browserTarget":{"selector":"a","x":{"Password":1}}})",
         "A browser target cannot contain credentials."},
        {"good target", "website_action", R"({"browserTarget":{"selector":"a","text":"password"}})",
         "passed"},
        {"settings a list", "notify", "[]", "\u201CFind deals\u201D needs structured settings."},
        {"key deep in a list", "notify", R"({"a":[{"b":{"Api-Key":"x"}}]})", k_credentials},
        {"session id key", "notify", R"({"session_id":1})", k_credentials},
        // Keys that end in a secret word are caught as well; see the store's key scan.
        {"access token key", "notify", R"({"accessToken":"x"})", k_credentials},
        {"retry six times", "notify", R"({"retryMaximumAttempts":6})",
         "Choose a maximum retry attempts between 1 and 5."},
        {"retry five times", "notify", R"({"retryMaximumAttempts":5})", "passed"},
        {"unknown recovery", "notify", R"({"onFailure":"stop"})", "Choose a valid recovery choice."},
        {"type without rules", "marketing_review", R"({"anything":1})", "passed"},
    });
}

// Filter rules and conditions look alike but are checked differently. A filter accepts plain text
// as a rule, while a condition must be an object, and the two use different messages for the same
// kind of mistake.
TEST(PlanNodeSettings, RulesAndConditions) {
    // One byte over the limit for a text rule. Together with the 500-byte text below, it pins the
    // limit exactly.
    std::string long_rule = R"({"rules":[")" + std::string(501, 'r') + R"("]})";
    std::string limit_rule = R"({"rules":[")" + std::string(500, 'r') + R"("]})";
    // A field name of 201 bytes, refused for a filter step.
    std::string long_field =
        R"({"rules":[{"field":")" + std::string(201, 'f') + R"(","operator":"exists"}]})";
    // The same settings as long_field, kept apart because the condition step accepts them. Sharing
    // one limit between both step types would break that row.
    std::string long_condition =
        R"({"rules":[{"field":")" + std::string(201, 'f') + R"(","operator":"exists"}]})";
    // Builds a list with one rule more than the 50 allowed.
    std::string fifty_one = R"({"rules":[)";
    // The comma goes before every entry except the first, which keeps the JSON valid: "r","r" and
    // so on.
    for (int i = 0; i < 51; ++i)
        fifty_one += std::string(i ? "," : "") + R"("r")";
    fifty_one += "]}";
    // What counts as a value decides several rows. The operator "exists" needs none, 0 and false
    // are real values, and a text of spaces is blank. Rules that are missing, or an object where a
    // list belongs, are reported as having no rules at all. Operators match in exact case, so
    // "Equals" is unsupported. The last rows hold a valid rule, so the check gets past the rules
    // and reports the scope or no-match choice.
    run_plan_node_settings_cases({
        {"filter without rules", "filter_items", "{}", "Add at least one filter rule"},
        {"filter with 51 rules", "filter_items", fifty_one, "Choose between 1 and 50 filter rules"},
        {"filter text of 501 bytes", "filter_items", long_rule, "Each filter rule needs a readable value"},
        {"filter text of 500 bytes", "filter_items", limit_rule, "passed"},
        {"filter text of spaces", "filter_items", R"({"rules":["  "]})",
         "Each filter rule needs a readable value"},
        {"filter number", "filter_items", R"({"rules":[5]})", "Each filter rule needs structured settings"},
        {"filter exists without value", "filter_items",
         R"({"rules":[{"field":"title","operator":"exists"}]})", "passed"},
        {"filter equals blank", "filter_items",
         R"({"rules":[{"field":"title","operator":"equals","value":"  "}]})",
         "Each filter comparison needs a value"},
        {"filter equals zero", "filter_items", R"({"rules":[{"field":"n","operator":"equals","value":0}]})",
         "passed"},
        {"filter equals false", "filter_items",
         R"({"rules":[{"field":"n","operator":"equals","value":false}]})", "passed"},
        {"filter field of 201 bytes", "filter_items", long_field, "Each filter rule needs a named detail"},
        {"filter operator capitalised", "filter_items",
         R"({"rules":[{"field":"n","operator":"Equals","value":1}]})",
         "Choose a supported filter comparison"},
        {"filter match mode", "filter_items", R"({"rules":["x"],"matchMode":"some"})",
         "Choose a valid filter matching."},
        {"condition without rules", "condition", R"({"rules":{}})", "Add at least one condition"},
        {"condition field of 201 bytes", "condition", long_condition, "passed"},
        {"condition a text", "condition", R"({"rules":["x"]})", "Each condition needs structured settings"},
        {"condition without operator", "condition", R"({"rules":[{"field":"x"}]})",
         "Complete each condition using a named detail and comparison"},
        {"condition without value", "condition", R"({"rules":[{"field":"x","operator":"at_least"}]})",
         "Each condition needs a value"},
        {"condition scope", "condition",
         R"({"rules":[{"field":"x","operator":"exists"}],"itemScope":"some"})",
         "Choose a valid item matching."},
        {"condition no-match", "condition",
         R"({"rules":[{"field":"x","operator":"exists"}],"whenNoMatch":"finish"})",
         "Choose a valid no-match behavior."},
    });
}

// Covers the steps that work on lists of items. Rows for scoring leave out later settings on
// purpose: a criterion without terms is reported although the fields are missing too, which shows
// that criteria are checked before fields.
TEST(PlanNodeSettings, ItemSteps) {
    // A limit may be written as 3.0 because its value is whole, while 2.5 gets a message of its
    // own and 0 gets the range message. Name limits count bytes: "é" takes two in UTF-8, so 80
    // letters make 160 bytes and pass, while 81 make 162 and fail. Plain text criteria are
    // accepted only when criteriaSource is exactly "candidate_profile". Edited names are trimmed
    // before comparison, so "Price" and " Price " clash but "price" does not. Source step ids are
    // not trimmed, so "a" and " a" are different groups.
    run_plan_node_settings_cases({
        {"sort without field", "sort_items", "{}", "Add a valid sorting detail."},
        {"sort direction", "sort_items", R"({"field":"price","direction":"up"})",
         "Choose a valid sorting direction."},
        {"limit above", "limit_items", R"({"maximum":10001})", "Choose an item limit between 1 and 10000."},
        // A limit is a count of items: a fraction would be read as no limit when the step runs.
        {"limit of one", "limit_items", R"({"maximum":1})", "passed"},
        {"limit of 10,000", "limit_items", R"({"maximum":10000})", "passed"},
        {"limit zero", "limit_items", R"({"maximum":0})", "Choose an item limit between 1 and 10000."},
        {"limit with a fraction", "limit_items", R"({"maximum":2.5})",
         "Choose a whole-number item limit between 1 and 10000."},
        {"limit written as a whole double", "limit_items", R"({"maximum":3.0})", "passed"},
        {"score without criteria", "score_items", R"({"fields":["title"]})",
         "Add at least one scoring criterion"},
        {"criterion not an object", "score_items", R"({"criteria":["x"]})", "Add a valid criterion name."},
        {"profile criteria are texts", "score_items",
         R"({"criteriaSource":"candidate_profile","criteria":["Welding","CAD"],"fields":["title"]})", "passed"},
        {"profile criterion blank", "score_items",
         R"({"criteriaSource":"candidate_profile","criteria":[" "],"fields":["title"]})",
         "Add a valid criterion name."},
        {"profile criteria in other case are not the profile's", "score_items",
         R"({"criteriaSource":"Candidate_Profile","criteria":["Welding"],"fields":["title"]})",
         "Add a valid criterion name."},
        // A criterion's name holds 160 bytes and each of its words 240, the bounds the pages
        // read from the step forms module.
        {"criterion name of 160 bytes", "score_items",
         R"({"criteria":[{"label":")" + std::string(160, 'n') + R"(","terms":["r"]}],"fields":["title"]})", "passed"},
        {"criterion name of 161 bytes", "score_items",
         R"({"criteria":[{"label":")" + std::string(161, 'n') + R"(","terms":["r"]}],"fields":["title"]})",
         "Add a valid criterion name."},
        {"criterion name of 80 two-byte letters", "score_items",
         R"({"criteria":[{"label":")" + repeated("é", 80) + R"(","terms":["r"]}],"fields":["title"]})", "passed"},
        {"criterion name of 81 two-byte letters", "score_items",
         R"({"criteria":[{"label":")" + repeated("é", 81) + R"(","terms":["r"]}],"fields":["title"]})",
         "Add a valid criterion name."},
        {"criterion term of 241 bytes", "score_items",
         R"({"criteria":[{"label":"R","terms":[")" + std::string(241, 't') + R"("]}],"fields":["title"]})",
         "Choose up to 25 valid criterion term."},
        {"criterion without terms", "score_items", R"({"criteria":[{"label":"Remote"}]})",
         "Add at least one criterion term."},
        {"criterion weight", "score_items", R"({"criteria":[{"label":"R","terms":["r"],"weight":101}]})",
         "Choose a criterion weight between 1 and 100."},
        {"score without fields", "score_items", R"({"criteria":[{"label":"R","terms":["r"]}]})",
         "Add at least one detail to compare."},
        {"edit not a list", "edit_fields", R"({"fields":"title"})", "Add at least one item detail"},
        {"edit entry a text", "edit_fields", R"({"fields":["title"]})",
         "Each item detail needs structured settings"},
        {"edit without name", "edit_fields", R"({"fields":[{"source":"title"}]})",
         "Give every item detail a clear name"},
        {"edit without source or value", "edit_fields", R"({"fields":[{"name":" Price "}]})",
         "Choose where \u201CPrice\u201D comes from or add a fixed value"},
        {"edit names repeated", "edit_fields",
         R"({"fields":[{"name":"Price","source":"price"},{"name":" Price ","source":"cost"}]})",
         "Use \u201CPrice\u201D only once"},
        {"edit names differ in case", "edit_fields",
         R"({"fields":[{"name":"Price","source":"price"},{"name":"price","source":"cost"}]})", "passed"},
        {"merge same group", "merge_items",
         R"({"firstSourceStepId":"a","secondSourceStepId":"a","matchBy":["url"]})",
         "Choose two different item groups to combine"},
        {"merge groups differ by a space", "merge_items",
         R"({"firstSourceStepId":"a","secondSourceStepId":" a","matchBy":["url"]})", "passed"},
        {"merge without second", "merge_items", R"({"firstSourceStepId":"a"})",
         "Add a valid second item group."},
        {"deduplicate entry too long", "deduplicate_items",
         R"({"matchBy":[")" + std::string(241, 'k') + R"("]})", "Choose up to 20 valid matching detail."},
        {"compare selected without details", "compare_items", R"({"matchBy":"selected_fields"})",
         "Add at least one matching detail."},
        {"compare watch list a text", "compare_items", R"({"changedFields":"price"})",
         "Choose valid changes to watch."},
        {"listing detail too long", "inspect_listing_details",
         R"({"kind":"job","location":")" + std::string(301, 'l') + R"("})",
         "Listing details must be 300 characters or fewer"},
        {"listing kind", "inspect_listing_details", R"({"kind":"rental"})", "Choose a valid listing kind."},
        {"aggregate", "aggregate_items", R"({"calculation":"sum"})", "Add a valid numeric detail."},
        {"provided items", "create_items", R"({"items":{}})",
         "Provide a list of items before running this step."},
        {"question", "ask_question", R"({"question":""})", "Enter a question of up to 2,048 bytes."},
        {"repeated group", "repeat_items", R"({"bodySteps":[]})",
         "Add between 1 and 20 steps to the repeated group."},
    });
}

// Covers steps that wait, read a source, contact others or spend money. Automatic delivery,
// publishing and calendar rows show that acting without asking needs explicit rules, and that
// empty rules do not count as such.
TEST(PlanNodeSettings, WaitsSourcesMessagesAndSpending) {
    // One byte over the 240 allowed for an entry. The message still speaks of up to 50 terms, so
    // the same sentence covers a bad entry as well as a long list.
    std::string entry_241 = R"({"includeTerms":[")" + std::string(241, 't') + R"("]})";
    // A wait mode that is not text falls back to "duration", so the row with 5 fails on its zero
    // minutes and not on the mode. The same empty automaticRules fail under "automatic" and pass
    // under "always_ask". Spending limits are compared only when the longer period has one: a
    // weekly 0 means no limit, so a daily 50 passes beside it, while 50 against 40 fails. With 50,
    // 40 and 30 the daily and weekly pair is reported first. The request limit has a range but is
    // not compared with the daily one.
    run_plan_node_settings_cases({
        {"wait mode a number", "wait_until", R"({"waitMode":5,"durationMinutes":0})",
         "Choose a wait duration between 1 and 525600."},
        {"wait mode unknown", "wait_until", R"({"waitMode":"later"})",
         "Choose whether to wait for a duration or until a date and time"},
        {"date too long", "wait_until",
         R"({"waitMode":"date_time","dateTime":")" + std::string(81, '1') + R"("})",
         "Add a valid date and time."},
        {"lower-case zone", "wait_until", R"({"timezone":"america/los_angeles"})",
         "Choose a recognized time zone"},
        {"zone", "wait_until", R"({"timezone":"America/Los_Angeles"})", "passed"},
        {"source not an address", "search_collect", R"({"sourceUrl":"example.com"})",
         "Enter a complete website address beginning with http:// or https://"},
        {"source ftp", "search_collect", R"({"sourceUrl":"ftp://example.com"})",
         "Only http and https websites are supported"},
        {"included term too long", "search_collect", entry_241, "Choose up to 50 valid included terms."},
        {"email automatic without rules", "send_email",
         R"({"deliveryPolicy":"automatic","automaticRules":{},"account":"a","recipients":["r"],"subject":"s"})",
         "\u201CFind deals\u201D needs explicit rules for its account, recipients, and permitted content "
         "before "
         "automatic delivery can be enabled."},
        {"email asking first", "send_email",
         R"({"deliveryPolicy":"always_ask","automaticRules":{},"account":"a","recipients":["r"],"subject":"s"})",
         "passed"},
        {"email without recipients", "send_email", R"({"account":"a","subject":"s"})",
         "Add at least one recipient."},
        {"email too many recipients", "send_email",
         R"({"account":"a","recipients":[)" +
             [] {
                 // Builds 101 recipients inside the row, one over the limit of 100. The lambda is
                 // called on the spot and returns a std::string, so the pieces around it can be
                 // joined with +.
                 std::string list;
                 for (int i = 0; i < 101; ++i)
                     list += std::string(i ? "," : "") + R"("r")";
                 return list;
             }() +
             R"(],"subject":"s"})",
         "Choose up to 100 valid recipient."},
        {"message without recipient", "send_message", R"({"account":"a"})", "Add a valid recipient."},
        {"accounts a text", "publish_social", R"({"accounts":"mine"})", "Choose valid social account."},
        {"accounts missing", "publish_social", "{}", "Add at least one social account."},
        {"automatic publishing", "publish_social",
         R"({"accounts":["a"],"publicationPolicy":"approved_rules","publicationRules":[]})",
         "Automatic publishing needs explicit accounts, approved content versions, and campaign rules."},
        {"calendar event length", "create_calendar_event", R"({"calendar":"c","title":"t","duration":4})",
         "Choose an event length between 5 and 1440."},
        {"automatic calendar", "create_calendar_event",
         R"({"calendar":"c","title":"t","approvalPolicy":"automatic"})",
         "Automatic calendar events need explicit calendars, time boundaries, and guest rules."},
        {"spreadsheet without columns", "update_spreadsheet", R"({"spreadsheet":"s","sheet":"t"})",
         "Add at least one column."},
        {"drafts per run", "prepare_message", R"({"maxDraftsPerRun":13})",
         "Choose a message limit between 1 and 12."},
        {"variants", "marketing_drafts", R"({"variants":7})", "Choose a version count between 1 and 6."},
        {"ideas", "content_plan", R"({"ideasPerRun":0})", "Choose an idea count between 1 and 12."},
        {"day without week", "image_generation", R"({"maxDailyCostUsd":50,"max7DayCostUsd":0})", "passed"},
        {"day above week", "image_generation", R"({"maxDailyCostUsd":50,"max7DayCostUsd":40})",
         "The 24-hour spending limit cannot exceed the 7-day limit."},
        {"day above week above month", "video_generation",
         R"({"maxDailyCostUsd":50,"max7DayCostUsd":40,"max30DayCostUsd":30})",
         "The 24-hour spending limit cannot exceed the 7-day limit."},
        {"week above month", "campaign_image", R"({"max7DayCostUsd":40,"max30DayCostUsd":30})",
         "The 7-day spending limit cannot exceed the 30-day limit."},
        {"request limit not compared", "campaign_image", R"({"maxRequestCostUsd":500,"maxDailyCostUsd":10})",
         "passed"},
        {"request limit too high", "campaign_image", R"({"maxRequestCostUsd":100001})",
         "Choose a per-request spending limit between 0 and 100000."},
        {"call", "call_task", "{}",
         "Choose an exact reusable version and typed input mappings: missing field `target`"},
    });
}

// The two list readers differ only in whether the list may be left out. check_text_list_setting
// allows that, while require_text_list_setting asks for at least one entry.
TEST(PlanNodeSettings, TextListReadersAndBlankValues) {
    // Each key holds one shape a list setting can take: no entries, an entry of spaces, an entry
    // that is not text, and null.
    nlohmann::json settings = nlohmann::json::parse(R"({"empty":[],"blank":[" "],"number":[1],"none":null})");
    // An empty list, null and an absent key all count as nothing chosen, which is allowed here.
    EXPECT_TRUE(check_text_list_setting(settings, "empty", 3, "tags"));
    EXPECT_TRUE(check_text_list_setting(settings, "none", 3, "tags"));
    EXPECT_TRUE(check_text_list_setting(settings, "missing", 3, "tags"));
    // A list that is present must hold usable text. One blank or numeric entry fails the whole
    // list, even though its length is within the limit of 3.
    EXPECT_EQ(check_text_list_setting(settings, "blank", 3, "tags").error(), "Choose up to 3 valid tags.");
    EXPECT_EQ(check_text_list_setting(settings, "number", 3, "tags").error(), "Choose up to 3 valid tags.");
    // The name passed in is placed into the message unchanged, so callers choose its singular or
    // plural form: "tag" gives "Add at least one tag."
    EXPECT_EQ(require_text_list_setting(settings, "empty", 3, "tag").error(), "Add at least one tag.");
    EXPECT_EQ(require_text_list_setting(settings, "none", 3, "tag").error(), "Add at least one tag.");

    // Blank means null, empty text or text made of spaces only.
    for (const char* blank : {"null", R"("")", R"("  ")"})
        EXPECT_TRUE(is_blank_setting_value(nlohmann::json::parse(blank))) << blank;
    // Zero, false and even an empty list or object count as values. Treating them as blank would
    // refuse a rule such as "equals 0", which the filter rows above accept.
    for (const char* value : {"0", "false", "[]", "{}", R"(" x ")"})
        EXPECT_TRUE(has_setting_value(nlohmann::json::parse(value))) << value;
}

}  // namespace
}  // namespace tovik::steps
