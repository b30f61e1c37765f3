// Turning a task's actions into the portable steps of an export.

#include "library/export_conversion.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "records/engine/json_forms.h"

namespace tovik::library {
namespace {

using nlohmann::json;

// The config is passed as text, so a test can also hand over settings that are not JSON. An empty
// label is replaced by "Label " and the id. Fields without a parameter are the same for every
// action, so the numbering expected below has to come from the order of the list.
records::WorkerStep action(const std::string& id, const std::string& type, const std::string& config,
                           bool enabled = true, std::string label = "") {
    return {id, "w1", 0, type, label.empty() ? "Label " + id : label, config, enabled, 1, 1};
}

TEST(ConvertActionsForExport, NumbersTheActionsAndCleansTheirSettings) {
    ExportConversionState state;
    auto steps = convert_actions_for_export(
        {action("a", "open_page", R"({"url":"https://example.com/","sessionId":"s"})"),
         action("b", "extract_links", R"({"selector":"a","maxItems":5})", false)},
        state);
    ASSERT_TRUE(steps) << steps.error();
    // This compares exact text, so key order counts: maxItems comes before selector although the
    // input has them the other way round. Portable ids count from 1 and positions from 0, and a
    // disabled action is numbered like the others.
    EXPECT_EQ(records::write_text(*steps),
              R"([{"portableId":"step-1","position":0,"stepType":"open_page","label":"Label a",)"
              R"("config":{"url":"https://example.com/"},"enabled":true},)"
              R"({"portableId":"step-2","position":1,"stepType":"extract_links","label":"Label b",)"
              R"("config":{"maxItems":5,"selector":"a"},"enabled":false}])");
    EXPECT_EQ(state.action_number, 2);
    // The sessionId itself is gone from the exported settings; what remains is the recorded need
    // for a website session.
    EXPECT_EQ(state.setup_requirements, library::SetupRequirements{"website_session"});
}

TEST(ConvertActionsForExport, RefusesTheFirstActionThatCannotTravel) {
    struct Case {
        const char* name;
        // Runs as the third action after two acceptable ones, which is why messages that give a
        // number say 3. Unreadable settings are reported by label instead. In the last case the
        // path is a key inside "fields", so nested names are checked too.
        records::WorkerStep refused;
        const char* error;
    } const cases[] = {
        {"home path in the label", action("c", "wait", "{}", true, "Save to ~/prices.csv"),
         "Remove the private file reference or credential from the label of action 3."},
        {"settings that are not JSON", action("c", "wait", "{milliseconds:", true, "Prices"),
         "Prices has unreadable settings."},
        {"credential in a value", action("c", "open_page", R"({"url":"https://example.com/?password=hunter2"})"),
         "Action 3 cannot be shared because a value contains a local file reference or credential."},
        {"path as a field name", action("c", "edit_fields", R"({"fields":{"C:\\data":"x"}})"),
         "Action 3 cannot be shared because a field name contains a local file reference or credential."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The state carries the action count, so each case starts with a new one.
        ExportConversionState state;
        auto steps = convert_actions_for_export(
            {action("a", "wait", R"({"milliseconds":10})"), action("b", "wait", "{}"), c.refused}, state);
        // One refused action fails the whole conversion, even though the two before it were fine.
        // The assertion has to come before error() is read, which requires a failed result.
        ASSERT_FALSE(steps);
        EXPECT_EQ(steps.error(), c.error);
    }
}

TEST(ConvertActionsForExport, UserItemsAreCountedAndLeftOutUnlessKept) {
    const std::string three = R"({"items":[{"title":"A"},{"title":"B"},{"title":"C"}]})";
    struct Case {
        const char* name;
        library::InputRecords input_records;
        records::WorkerStep item_list;
        json config;
        // Set only when an enabled list loses its items. A disabled list is emptied as well, but
        // sets neither this flag nor the provided_items requirement.
        bool left_out;
        bool provided_items;
    } const cases[] = {
        {"left out of an enabled list", library::InputRecords::left_out, action("a", "create_items", three),
         {{"items", json::array()}, {"requiresUserItems", true}}, true, true},
        {"left out of a disabled list", library::InputRecords::left_out, action("a", "create_items", three, false),
         {{"items", json::array()}, {"requiresUserItems", true}}, false, false},
        {"kept", library::InputRecords::included, action("a", "create_items", three), json::parse(three), false,
         false},
        {"kept, but the list already asks for items", library::InputRecords::included,
         action("a", "create_items", R"({"items":[],"requiresUserItems":true})"),
         {{"items", json::array()}, {"requiresUserItems", true}}, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Only the handling of input records is chosen here; the other members keep their
        // defaults.
        ExportConversionState state{.input_records = c.input_records};
        // The second action's settings are valid JSON but an array, and the conversion must still
        // succeed.
        auto steps = convert_actions_for_export({c.item_list, action("b", "create_items", "[1,2]")}, state);
        ASSERT_TRUE(steps) << steps.error();
        EXPECT_EQ((*steps)[0].config, c.config);
        // Only the items under `items` count; the second action's settings are not an object.
        EXPECT_EQ(state.user_item_count, c.item_list.config_json == three ? 3 : 0);
        EXPECT_EQ(state.user_items_left_out, c.left_out);
        // The requirement follows the exported settings of an enabled list: it is there when they
        // ask for items, whether the export emptied the list or, as in the last case, it already
        // asked. Kept items need nothing from the recipient.
        EXPECT_EQ(state.setup_requirements.contains("provided_items"), c.provided_items);
    }
}

}  // namespace
}  // namespace tovik::library
