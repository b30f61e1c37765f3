// The catalogue commands answered through the dispatcher, checked against the counts,
// orders and rows that the catalogues are defined by.

#include <map>
#include <set>

#include "steps/step_test_support.h"

namespace tovik::steps {
namespace {

using testing::Answer;
using testing::call_command;

// GoogleTest constructs a new fixture object for each test, so each one dispatches through its own
// command table.
class CatalogueCommands : public ::testing::Test {
protected:
    ipc::CommandTable table = testing::step_commands();

    // A null body stands for a call without one. The check is an EXPECT because ASSERT macros need
    // a function returning void; after a failed command the test therefore goes on with whatever
    // value the answer holds.
    nlohmann::json answer_of(const char* command, const char* body = nullptr) {
        Answer answer = call_command(table, command, body);
        EXPECT_TRUE(answer.ok) << answer.error;
        return answer.value;
    }
};

// How many entries hold each value of one key.
std::map<std::string, int> tally(const nlohmann::json& list, const char* key) {
    // Strings are counted under their own text, while other values are counted under their JSON
    // text: true becomes "true", 1 becomes "1" and null becomes "null". Dumping strings as well
    // would put quotes into the map keys. An entry without the key makes at() throw.
    std::map<std::string, int> counts;
    for (const nlohmann::json& entry : list)
        ++counts[entry.at(key).is_string() ? entry.at(key).get<std::string>() : entry.at(key).dump()];
    return counts;
}

// Returns a reference into the list, so the list must outlive the result; callers keep it in a
// local variable. The first match wins. Plan step types are identified by "displayType", which is
// why the key can be chosen.
const nlohmann::json& by_id(const nlohmann::json& list, const std::string& id, const char* key = "id") {
    for (const nlohmann::json& entry : list)
        if (entry.at(key) == id)
            return entry;
    ADD_FAILURE() << "no entry " << id;
    // Static storage keeps the returned reference valid after the function ends. The value is
    // null, and looking up a key in a const null value throws, so a caller that indexes the result
    // stops there, after the failure has been recorded.
    static const nlohmann::json none;
    return none;
}

TEST_F(CatalogueCommands, TaskCapabilitiesHaveTheirCountsAndSideEffects) {
    nlohmann::json capabilities = answer_of("list_task_capabilities");
    // An ASSERT, since front() and back() below need a list that isn't empty.
    ASSERT_EQ(capabilities.size(), 56u);
    EXPECT_EQ(capabilities.front()["id"], "browser.open_page");
    EXPECT_EQ(capabilities.back()["id"], "local.store_publication");
    // Each tally must account for the whole list: 37 + 3 + 16 = 56 here, and 38 + 9 + 8 + 1 = 56
    // for the approval behaviours. Adding a capability means changing one number in both, besides
    // the sizes.
    EXPECT_EQ(tally(capabilities, "availabilityState"),
              (std::map<std::string, int>{{"ready", 37}, {"requires_setup", 3}, {"planned", 16}}));
    EXPECT_EQ(
        tally(capabilities, "approvalBehavior"),
        (std::map<std::string, int>{{"none", 38}, {"configurable", 9}, {"always_ask", 8}, {"required", 1}}));
    std::set<std::string> external;
    std::set<std::string> ids;
    for (const nlohmann::json& capability : capabilities) {
        // Fixes the number of keys per entry, so a field added to the record fails here even if no
        // other expectation mentions it.
        ASSERT_EQ(capability.size(), 8u);
        ids.insert(capability["id"].get<std::string>());
        if (capability["hasExternalSideEffects"] == true)
            external.insert(capability["id"].get<std::string>());
    }
    // The set drops duplicates, so 56 distinct ids out of 56 entries proves that no id repeats.
    EXPECT_EQ(ids.size(), 56u);
    // Compared as sets, so catalogue order plays no part. A capability that gains or loses its
    // side-effect flag has to be added to or removed from these eight.
    EXPECT_EQ(external,
              (std::set<std::string>{"browser.interact", "social.schedule_post", "browser.send_message",
                                     "browser.submit_form", "email.send", "calendar.create_event",
                                     "spreadsheet.update", "social.publish"}));
    // Comparing parsed objects ignores key order and the line breaks in the literal, but a
    // missing, extra or changed field fails. Key order has a test of its own.
    EXPECT_EQ(by_id(capabilities, "browser.interact"),
              nlohmann::json::parse(R"({"id":"browser.interact","name":"Use a website",
                "description":"Click or enter non-secret text after one-time approval.","availabilityState":"ready",
                "executor":"browser","requiredConnectionType":null,"hasExternalSideEffects":true,
                "approvalBehavior":"always_ask"})"));
    EXPECT_EQ(by_id(capabilities, "email.send"),
              nlohmann::json::parse(R"({"id":"email.send","name":"Send email",
                "description":"Send through a connected email account.","availabilityState":"planned",
                "executor":"email","requiredConnectionType":"email_account","hasExternalSideEffects":true,
                "approvalBehavior":"configurable"})"));
    EXPECT_EQ(by_id(capabilities, "approval.request")["executor"], "control");
}

// The catalogue lists are written by their records' text writers: keys in declared order.
TEST_F(CatalogueCommands, CatalogueListsKeepTheirDeclaredKeyOrder) {
    // Parsed from the raw answer text into ordered_json, which keeps keys as they were written.
    // The plain nlohmann::json used by answer_of sorts them, so a change of order would go
    // unnoticed there.
    auto capabilities = nlohmann::ordered_json::parse(call_command(table, "list_task_capabilities", nullptr).text);
    std::vector<std::string> keys;
    for (const auto& [key, value] : capabilities[0].items())
        keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"id", "name", "description", "availabilityState", "executor",
                                              "requiredConnectionType", "hasExternalSideEffects",
                                              "approvalBehavior"}));
    // Only the start of the text is compared, which is enough to tell declared order from sorted
    // order. Sorted keys would put "allowedFollowUpActions" before "id" in an action contract,
    // "actionContractId" before "displayType" in a step type, and "addable" before "id" in a node
    // contract.
    const std::pair<const char*, const char*> leads[] = {
        {"list_action_contracts", R"([{"id":)"},
        {"list_plan_step_types", R"([{"displayType":)"},
        {"list_node_type_contracts", R"([{"id":)"},
    };
    for (const auto& [command, lead] : leads) {
        SCOPED_TRACE(command);
        EXPECT_TRUE(call_command(table, command, nullptr).text.starts_with(lead));
    }
}

TEST_F(CatalogueCommands, ActionContractsHaveTheirApprovalsPipelinesAndSetup) {
    nlohmann::json contracts = answer_of("list_action_contracts");
    ASSERT_EQ(contracts.size(), 11u);
    std::vector<std::string> order;
    for (const nlohmann::json& contract : contracts) {
        // The conversion from JSON to std::string is implicit and throws if the id isn't a string.
        order.push_back(contract["id"]);
        EXPECT_EQ(contract.size(), 11u);
        EXPECT_EQ(contract["mutuallyExclusiveWith"], nlohmann::json::array());
        // Preparing a message ends in a stored draft to review, so "persist" and "review" take the
        // places that "execute" and "observe" have in the other ten pipelines. Stage order counts,
        // because JSON arrays compare element by element.
        nlohmann::json expected_pipeline =
            contract["id"] == "prepare_message"
                ? nlohmann::json{"generate", "validate", "persist", "review", "continue"}
                : nlohmann::json{"generate", "validate", "execute", "observe", "continue"};
        EXPECT_EQ(contract["pipeline"], expected_pipeline) << contract["id"];
    }
    // Fixes the listing order as well as the set of ids, so moving a contract fails even when its
    // content is unchanged.
    EXPECT_EQ(order,
              (std::vector<std::string>{"compare_options", "prepare_message", "ask_seller", "send_message",
                                        "send_email", "generate_report", "notify", "save_results",
                                        "update_spreadsheet", "create_calendar_event", "request_approval"}));
    // One row per contract with its two flags and required setup. A braced string such as
    // {"website_session"} builds a one-element array. The empty case is spelled array(), because
    // empty braces would give null, which doesn't equal an empty array.
    struct Flags {
        const char* id;
        bool approval;
        bool strategy;
        nlohmann::json setup;
    } const rows[] = {
        {"prepare_message", true, true, nlohmann::json::array()},
        {"ask_seller", true, true, {"website_session"}},
        {"send_message", false, true, {"website_session"}},
        {"send_email", false, true, {"email_account"}},
        {"generate_report", false, false, {"text_provider"}},
        {"update_spreadsheet", true, false, {"spreadsheet"}},
        {"create_calendar_event", true, false, {"calendar_account"}},
        {"notify", false, false, nlohmann::json::array()},
        {"request_approval", false, false, nlohmann::json::array()},
    };
    // Rows are looked up by id, so their order here is free. For example, "send_message" must not
    // require approval permanently but must support a message strategy and need a website session,
    // while "ask_seller" differs from it only in requiring approval.
    for (const Flags& row : rows) {
        SCOPED_TRACE(row.id);
        const nlohmann::json& contract = by_id(contracts, row.id);
        EXPECT_EQ(contract["permanentlyRequiresApproval"], row.approval);
        EXPECT_EQ(contract["supportsMessageStrategy"], row.strategy);
        EXPECT_EQ(contract["requiredSetup"], row.setup);
    }
    // The extra parentheses keep the commas inside the braces from splitting the macro's
    // arguments; the preprocessor doesn't treat braces as grouping.
    EXPECT_EQ(by_id(contracts, "compare_options")["allowedFollowUpActions"],
              (nlohmann::json{"save_results", "generate_report", "notify", "ask_seller"}));
    EXPECT_EQ(by_id(contracts, "ask_seller")["completionBehavior"],
              "Sends an approved question and observes whether a reply arrives.");
}

TEST_F(CatalogueCommands, PlanStepTypesHaveTheirFlagsAndReferences) {
    nlohmann::json types = answer_of("list_plan_step_types");
    ASSERT_EQ(types.size(), 54u);
    EXPECT_EQ(types.front()["displayType"], "search_collect");
    EXPECT_EQ(types.back()["displayType"], "analytics_report");
    // Booleans are counted under their JSON text, so "true" is the key to read. Out of 54 types,
    // 20 are singletons and 34 are not. If no entry were true, the map's operator[] would give 0
    // and the expectation would fail with that number.
    EXPECT_EQ(tally(types, "singleton")["true"], 20);
    EXPECT_EQ(tally(types, "insertable")["true"], 29);
    EXPECT_EQ(tally(types, "productionReady")["true"], 42);
    // Comparing the whole map, rather than one count, also rules out a second version value.
    EXPECT_EQ(tally(types, "version"), (std::map<std::string, int>{{"1", 54}}));

    // Ids are gathered from the other two commands' answers, so the references below are tested
    // against what those commands really list, not against a copy kept here.
    std::set<std::string> capability_ids;
    for (const nlohmann::json& capability : answer_of("list_task_capabilities"))
        capability_ids.insert(capability["id"]);
    std::set<std::string> contract_ids;
    for (const nlohmann::json& contract : answer_of("list_action_contracts"))
        contract_ids.insert(contract["id"]);
    std::set<std::string> named_contracts;
    for (const nlohmann::json& type : types) {
        EXPECT_EQ(type.size(), 13u);
        EXPECT_TRUE(capability_ids.contains(type["capabilityId"])) << type["displayType"];
        // A type may have no action contract, shown as null, but its capability reference is
        // mandatory and is tested for each entry above.
        if (!type["actionContractId"].is_null()) {
            EXPECT_TRUE(contract_ids.contains(type["actionContractId"])) << type["displayType"];
            named_contracts.insert(type["actionContractId"]);
        }
    }
    // Every contract but "ask_seller" governs some type.
    contract_ids.erase("ask_seller");
    // Ten of the eleven contract ids remain after the erase. Equality works in both directions: a
    // contract that no type names fails, and so does a type that starts to name "ask_seller".
    EXPECT_EQ(named_contracts, contract_ids);

    EXPECT_EQ(types.front(), nlohmann::json::parse(R"({"displayType":"search_collect","version":1,
        "title":"Search a source","description":"Open a supported source and make its current information available.",
        "capabilityId":"browser.open_page","actionContractId":null,"requiredOutputs":[],"producesOutputs":["web_page"],
        "supportedEdits":["source"],"setupRequirements":["browser_session"],"singleton":false,"insertable":false,
        "productionReady":true})"));
    // Step types have no "id" lookup here, so the key to search by is passed explicitly.
    const nlohmann::json& request = by_id(types, "request_information", "displayType");
    EXPECT_EQ(request["capabilityId"], "content.prepare_message");
    EXPECT_EQ(request["actionContractId"], "prepare_message");
    // Braces around a single string make a one-element array, not a plain string, matching the
    // list form of this field.
    EXPECT_EQ(request["producesOutputs"], nlohmann::json{"clarification_answer"});
    EXPECT_EQ(by_id(types, "assemble_social_post", "displayType")["requiredOutputs"],
              (nlohmann::json{"approved_marketing_drafts", "approved_campaign_image"}));
    EXPECT_EQ(by_id(types, "website_action", "displayType")["capabilityId"], "browser.extract_information");
    const nlohmann::json& custom = by_id(types, "custom_action", "displayType");
    EXPECT_EQ(custom["supportedEdits"], (nlohmann::json{"function", "settings"}));
    // A type without outputs must carry an empty array; null would not compare equal.
    EXPECT_EQ(custom["producesOutputs"], nlohmann::json::array());
}

TEST_F(CatalogueCommands, NodeTypeContractsJoinTypesToCapabilities) {
    nlohmann::json contracts = answer_of("list_node_type_contracts");
    // Equal to the number of plan step types, since each contract is built for one of them.
    ASSERT_EQ(contracts.size(), 54u);
    // Each row sets what a node type may do beside whether it can run. The columns vary
    // independently: "image_generation" is "ready" yet "configuration_only", and
    // "schedule_social_post" can be swapped in although it needs setup and can't be added.
    // Approval options are arrays, so their order is part of the expectation.
    struct Row {
        const char* id;
        const char* executor;
        const char* side_effect;
        nlohmann::json options;
        const char* availability;
        const char* support;
        bool addable;
        bool swappable;
    } const rows[] = {
        {"search_collect",
         "browser",
         "read_only",
         {"automatic", "ask_first"},
         "ready",
         "executable",
         false,
         true},
        {"capture_record",
         "local",
         "local_write",
         {"automatic", "ask_first"},
         "ready",
         "executable",
         true,
         true},
        {"prepare_message", "ai_skill", "read_only", {"always_ask"}, "ready", "executable", false, true},
        {"send_message",
         "browser",
         "external_write",
         {"always_ask", "approved_rules", "automatic"},
         "requires_setup",
         "configuration_only",
         false,
         false},
        {"select_resume_evidence",
         "ai_skill",
         "read_only",
         {"always_ask", "approved_rules", "automatic"},
         "ready",
         "executable",
         false,
         true},
        {"wait_approval", "control", "read_only", {"always_ask"}, "ready", "executable", false, true},
        {"call_task", "control", "read_only", {"automatic", "ask_first"}, "ready", "executable", true, true},
        {"submit_form",
         "browser",
         "external_write",
         {"always_ask"},
         "requires_setup",
         "configuration_only",
         false,
         false},
        {"schedule_social_post",
         "social",
         "external_write",
         {"always_ask", "approved_rules", "automatic"},
         "requires_setup",
         "requires_setup",
         false,
         true},
        {"image_generation",
         "image_generation",
         "read_only",
         {"always_ask"},
         "ready",
         "configuration_only",
         false,
         false},
        {"summarize_text",
         "ai_skill",
         "read_only",
         {"automatic", "ask_first"},
         "planned",
         "configuration_only",
         false,
         false},
    };
    // SCOPED_TRACE adds the row's id to each failure, as the expectations alone would not tell
    // which of the rows was being compared.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.id);
        const nlohmann::json& contract = by_id(contracts, row.id);
        EXPECT_EQ(contract["executor"], row.executor);
        EXPECT_EQ(contract["sideEffectLevel"], row.side_effect);
        EXPECT_EQ(contract["approvalOptions"], row.options);
        EXPECT_EQ(contract["availability"], row.availability);
        EXPECT_EQ(contract["executionSupport"], row.support);
        EXPECT_EQ(contract["addable"], row.addable);
        EXPECT_EQ(contract["swappable"], row.swappable);
    }
    const nlohmann::json& custom = by_id(contracts, "custom_action");
    EXPECT_EQ(custom["family"], "browser");
    EXPECT_EQ(custom["role"], "custom");
    EXPECT_EQ(custom["capabilityIds"], nlohmann::json{"browser.open_page"});
    EXPECT_EQ(custom["editableFields"], (nlohmann::json{"function", "settings"}));
    // The field is a list, yet each contract holds exactly one capability in it. A consumer's view
    // of the shape stays an array even for that single value.
    for (const nlohmann::json& contract : contracts)
        EXPECT_EQ(contract["capabilityIds"].size(), 1u) << contract["id"];
}

TEST_F(CatalogueCommands, NodeCatalogueCarriesKindsActionsFieldsAndContracts) {
    nlohmann::json catalog = answer_of("list_node_catalog");
    // A body that the command has no use for must neither fail nor change the answer.
    EXPECT_EQ(catalog, answer_of("list_node_catalog", R"({"ignored":true})"));
    // nlohmann::json treats 2 and 2.0 as equal, so the type is tested apart from the value.
    ASSERT_TRUE(catalog["version"].is_number_integer());
    EXPECT_EQ(catalog["version"], 2);
    // The catalogue embeds the same contracts that the separate command returns; a change to one
    // that misses the other fails here.
    EXPECT_EQ(catalog["contracts"], answer_of("list_node_type_contracts"));

    std::vector<std::string> kinds;
    for (const nlohmann::json& kind : catalog["nodeTypes"])
        kinds.push_back(kind["id"]);
    EXPECT_EQ(kinds, (std::vector<std::string>{"trigger", "browser", "ai", "data", "media", "communication",
                                               "logic"}));
    // Index 6 is the last of the seven kinds listed above. Nested braces become an object because
    // each inner pair starts with a string.
    EXPECT_EQ(catalog["nodeTypes"][6],
              (nlohmann::json{{"id", "logic"},
                              {"label", "Decisions"},
                              {"description", "Approve, branch, retry, pause, or recover."}}));

    const nlohmann::json& actions = catalog["actions"];
    ASSERT_EQ(actions.size(), 44u);
    std::vector<std::string> order;
    for (const nlohmann::json& action : actions)
        order.push_back(action["id"]);
    // The order isn't simply grouped by kind: "communication.website_message" stands among the ai
    // actions, and "data.spreadsheet_update" follows the communication ones. Sorting or regrouping
    // the catalogue would fail here.
    EXPECT_EQ(order, (std::vector<std::string>{"browser.open",
                                               "browser.wait",
                                               "browser.scroll",
                                               "browser.session",
                                               "browser.extract_text",
                                               "browser.extract_links",
                                               "browser.click",
                                               "browser.enter_text",
                                               "browser.submit_form",
                                               "ai.summarize",
                                               "ai.classify",
                                               "ai.extract_structured",
                                               "ai.report",
                                               "ai.grounded_message",
                                               "communication.website_message",
                                               "ai.missing_information",
                                               "ai.brand_brief",
                                               "ai.content_plan",
                                               "ai.marketing_draft",
                                               "data.save",
                                               "data.filter",
                                               "data.score",
                                               "data.inspect_listing_details",
                                               "data.sort",
                                               "data.limit",
                                               "data.deduplicate",
                                               "data.edit_fields",
                                               "data.aggregate",
                                               "data.merge",
                                               "data.compare",
                                               "media.screenshot",
                                               "media.generate_image",
                                               "media.generate_video",
                                               "media.use_upload",
                                               "communication.notify",
                                               "communication.social_publish",
                                               "communication.publish_social",
                                               "communication.email",
                                               "communication.calendar_event",
                                               "data.spreadsheet_update",
                                               "logic.approval",
                                               "logic.condition",
                                               "logic.retry",
                                               "trigger.schedule"}));
    // These four tallies each add up to the 44 actions, for instance 9 + 9 + 12 + 4 + 6 + 3 + 1
    // for the kinds. A new action changes one count in each.
    EXPECT_EQ(tally(actions, "nodeKind"), (std::map<std::string, int>{{"browser", 9},
                                                                      {"ai", 9},
                                                                      {"data", 12},
                                                                      {"media", 4},
                                                                      {"communication", 6},
                                                                      {"logic", 3},
                                                                      {"trigger", 1}}));
    EXPECT_EQ(tally(actions, "availability"),
              (std::map<std::string, int>{{"ready", 33}, {"planned", 8}, {"requires_setup", 3}}));
    EXPECT_EQ(
        tally(actions, "approvalBehavior"),
        (std::map<std::string, int>{{"none", 28}, {"always_ask", 10}, {"configurable", 5}, {"required", 1}}));
    // Executor and kind are separate properties: ten actions use the browser executor while nine
    // have the browser kind, so at least one action of another kind runs there.
    EXPECT_EQ(tally(actions, "executor"), (std::map<std::string, int>{{"browser", 10},
                                                                      {"local", 14},
                                                                      {"ai_skill", 9},
                                                                      {"control", 3},
                                                                      {"scheduler", 1},
                                                                      {"image_generation", 1},
                                                                      {"video_generation", 1},
                                                                      {"social_connector", 2},
                                                                      {"email_connector", 1},
                                                                      {"calendar_connector", 1},
                                                                      {"spreadsheet_connector", 1}}));

    std::set<std::string> capability_ids;
    for (const nlohmann::json& capability : answer_of("list_task_capabilities"))
        capability_ids.insert(capability["id"]);
    // These totals are gathered across all actions in the loop and compared after it, while rules
    // about a single action or field are tested inside it.
    std::map<std::string, int> controls;
    std::map<std::string, int> classes;
    int fields = 0;
    for (const nlohmann::json& action : actions) {
        SCOPED_TRACE(action["id"].get<std::string>());
        EXPECT_EQ(action.size(), 12u);
        // The id's prefix must agree with the kind: "browser.open" starts with "browser" plus a
        // dot. The dot matters, as it stops a kind from matching a longer prefix.
        EXPECT_TRUE(action["id"].get<std::string>().starts_with(action["nodeKind"].get<std::string>() + "."));
        EXPECT_TRUE(capability_ids.contains(action["capabilityId"]));
        // Three fields move together. A custom-buildable action has a function type and the
        // display type "custom_action"; any other has a null function type and a different or null
        // display type. "browser.submit_form" shows the second case, with null and "submit_form".
        bool custom = action["customBuildable"] == true;
        EXPECT_EQ(action["functionType"].is_null(), !custom);
        EXPECT_EQ(action["displayType"] == "custom_action", custom);
        for (const nlohmann::json& field : action["fields"]) {
            ++fields;
            ++controls[field["control"]];
            // Builds one label from two flags, so required and advanced are counted in
            // combination. A field with required false and advanced true becomes
            // "optional+advanced"; with both true it becomes "required+advanced".
            ++classes[std::string(field["required"] == true ? "required" : "optional") +
                      (field["advanced"] == true ? "+advanced" : "")];
            EXPECT_EQ(field.size(), 7u);
            size_t options = field["options"].size();
            // The comparison binds tighter than the conditional operator: a "choice" needs two to
            // five options, and each other control must have none. That includes "multi_choice",
            // whose options list must be empty too.
            EXPECT_TRUE(field["control"] == "choice" ? options >= 2 && options <= 5 : options == 0)
                << field["key"];
            // This field has to be identical wherever it occurs, down to its key and label. It is
            // also optional and advanced, so its 11 occurrences make up part of the 28 counted
            // under "optional+advanced".
            if (field["control"] == "model_route") {
                EXPECT_EQ(field, nlohmann::json::parse(R"({"key":"providerRoute","label":"Model and account",
                    "control":"model_route","required":false,"advanced":true,"placeholder":null,"options":[]})"));
            }
        }
    }
    // The grand total ties the two maps below together: 81 + 28 + 20 + 3 = 132, and the control
    // counts add up to the same number. Adding a field means raising the total, one class and one
    // control.
    EXPECT_EQ(fields, 132);
    EXPECT_EQ(classes,
              (std::map<std::string, int>{
                  {"required", 81}, {"optional+advanced", 28}, {"optional", 20}, {"required+advanced", 3}}));
    // Controls are counted by exact spelling, so "field_mapping" and "field_mappings" are separate
    // entries, as are "toggle" and "boolean".
    EXPECT_EQ(controls, (std::map<std::string, int>{{"choice", 34},
                                                    {"text", 22},
                                                    {"chips", 12},
                                                    {"model_route", 11},
                                                    {"number", 8},
                                                    {"element_picker", 7},
                                                    {"long_text", 5},
                                                    {"url", 4},
                                                    {"connection", 4},
                                                    {"schedule", 4},
                                                    {"duration", 2},
                                                    {"field_mapping", 2},
                                                    {"multi_choice", 2},
                                                    {"step_source", 2},
                                                    {"money", 2},
                                                    {"connections", 2},
                                                    {"toggle", 1},
                                                    {"boolean", 1},
                                                    {"artifact_reference", 1},
                                                    {"rule_builder", 1},
                                                    {"filter_rules", 1},
                                                    {"criteria_builder", 1},
                                                    {"field_mappings", 1},
                                                    {"media_format", 1},
                                                    {"media_upload", 1}}));

    // An action without settings still has a fields array, only empty, which lets the loop above
    // run over it without a special case.
    EXPECT_EQ(by_id(actions, "media.screenshot")["fields"], nlohmann::json::array());
    EXPECT_TRUE(by_id(actions, "logic.retry")["displayType"].is_null());
    EXPECT_TRUE(by_id(actions, "trigger.schedule")["displayType"].is_null());
    // One full action with its fields, compared as a whole. Fields sit in an array, so their order
    // counts as well, unlike the order of keys within each object.
    EXPECT_EQ(by_id(actions, "browser.submit_form"),
              nlohmann::json::parse(
                  R"({"id":"browser.submit_form","nodeKind":"browser","label":"Submit a website form",
                "description":"Submit one validated form through a connected website session.","executor":"browser",
                "capabilityId":"browser.submit_form","availability":"requires_setup","customBuildable":false,
                "functionType":null,"displayType":"submit_form","approvalBehavior":"configurable","fields":[
                {"key":"form","label":"Which form?","control":"element_picker","required":true,"advanced":false,
                 "placeholder":null,"options":[]},
                {"key":"fieldMapping","label":"Information to enter","control":"field_mapping","required":true,
                 "advanced":false,"placeholder":null,"options":[]},
                {"key":"submissionPolicy","label":"Before submitting","control":"choice","required":true,
                 "advanced":false,"placeholder":null,"options":["always_ask","approved_rules"]}]})"));
    // The same key may be defined differently by different actions.
    EXPECT_EQ(by_id(actions, "browser.extract_text")["fields"][2]["placeholder"], "200");
    // Placeholders are strings even where they show a number. Fields are reached by position, so
    // putting a new one in front shifts the index used here.
    EXPECT_EQ(by_id(actions, "browser.extract_links")["fields"][5]["placeholder"], "50");
    EXPECT_EQ(by_id(actions, "data.compare")["fields"][0]["options"],
              (nlohmann::json{"canonical_url", "title", "selected_fields"}));
    EXPECT_EQ(by_id(actions, "data.merge")["fields"][2]["control"], "chips");
}

TEST_F(CatalogueCommands, EveryCallBuildsTheSameAnswer) {
    // The node catalogue is absent from this list because its own test makes the same comparison.
    for (const char* command : {"list_task_capabilities", "list_action_contracts", "list_plan_step_types",
                                "list_node_type_contracts"}) {
        SCOPED_TRACE(command);
        // Each command runs twice on one table, first without a body and then with one it doesn't
        // need. Equal answers show that neither the earlier call nor the body affects the result.
        EXPECT_EQ(answer_of(command), answer_of(command, R"({"anything":[1,2]})"));
    }
}

}  // namespace
}  // namespace tovik::steps
