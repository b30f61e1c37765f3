// Writing an activated plan into the worker's executable steps.

#include "workers/plans/plan_materialization.h"

#include <gtest/gtest.h>

#include "workers/plan_store_support.h"
#include "store/sqlite/transaction.h"
#include "workers/plans/plan_validation.h"

namespace tovik::workers {
namespace {

using testing::custom_step;
using testing::plan_of;
using testing::plan_step;

// The fixture gives worker w1 three stored steps. The plan below binds "open" and "links" by id
// and leaves "old" unbound, so one materialization has rows to update, rows to create and a row to
// retire.
class PlanMaterialization : public testing::PlanStore {
protected:
    void SetUp() override {
        add_worker({.id = "w1"});
        // The address is stored twice, as url and as source.url. A new sourceUrl in the plan has
        // to replace both, or the two would name different pages.
        add_step("open", "w1", 0, "open_page", R"({"url":"https://example.com/","source":{"url":"https://example.com/"}})");
        add_step("links", "w1", 1, "extract_links", R"({"selector":"a"})");
        // This row starts enabled and no plan step lists its id. It is expected to stay in the
        // table, switched off and moved behind the planned rows.
        add_step("old", "w1", 2, "wait", "{}", true, "No longer planned");
    }

    // The first two steps carry the ids of stored rows and are written into them. The last two
    // carry none, so rows have to be created for them. Tests change their own copy, and index the
    // steps in this order: search 0, collect 1, keep 2, shot 3.
    records::ResponsibilityPlanDefinition plan() {
        auto search = plan_step("search", "search_collect");
        search.worker_step_ids = {"open"};
        search.configuration = {{"sourceUrl", "https://shop.example/new"}};
        auto collect = plan_step("collect", "extract");
        collect.worker_step_ids = {"links"};
        // 200 is the highest limit accepted. The explicit null for readySelector is a setting of
        // its own: it reaches the row as null rather than being dropped.
        collect.configuration = {{"maxItems", 200}, {"readySelector", nullptr}};
        return plan_of({search, collect, plan_step("keep", "filter_items"), custom_step("shot", "capture_screenshot")});
    }

    // Gives the worker's rows as one text in position order, such as "4 wait No longer planned 0
    // {}" for the retired row. In SQLite a NULL in one of the joined columns makes that row's text
    // NULL, and group_concat then leaves the row out, so a missing row here can also mean a NULL
    // column.
    std::string rows() {
        return text("SELECT group_concat(row, ' | ') FROM (SELECT position||' '||step_type||' '||label||' '||"
                    "is_enabled||' '||config_json AS row FROM worker_steps WHERE worker_id='w1' ORDER BY position)");
    }
};

// Covers the four effects of a single call: rows created for keep and shot, plan settings written
// into open and links, the unplanned wait switched off, and positions numbered 0 to 4 without
// gaps.
TEST_F(PlanMaterialization, CreatesPushesDownSwitchesOffAndRenumbers) {
    auto candidate = plan();
    // A switched-off plan step still gets a row, with is_enabled 0. That row goes behind the
    // enabled ones: shot comes after keep in the plan, yet shot gets position 2 and keep gets 3.
    candidate.steps[2].enabled = false;
    candidate.steps[2].optional = true;
    ASSERT_TRUE(validate_worker_plan(candidate, PlannedSteps::refuse));
    ASSERT_TRUE(materialize_plan_steps(db, "w1", candidate, {}));

    // The ids of the created rows are written back into the caller's plan, one for each of these
    // two steps. The candidate is therefore changed by the call, and those ids are how its steps
    // are tied to their rows afterwards.
    ASSERT_EQ(candidate.steps[2].worker_step_ids.size(), 1u);
    ASSERT_EQ(candidate.steps[3].worker_step_ids.size(), 1u);
    // The test sets no summary itself. The text follows from maxItems, here 200.
    EXPECT_EQ(candidate.steps[1].configuration_summary, "Up to 200 items");
    // Plan settings are merged into the stored ones rather than replacing them: links keeps its
    // selector "a" beside the new maxItems and readySelector. Both copies of the address in open
    // change together. Bound rows keep their label, while the created rows are labelled shot and
    // keep.
    EXPECT_EQ(rows(),
              R"(0 open_page Step 1 {"source":{"url":"https://shop.example/new"},"url":"https://shop.example/new"} | )"
              R"(1 extract_links Step 1 {"maxItems":200,"readySelector":null,"selector":"a"} | )"
              R"(2 capture_screenshot shot 1 {} | )"
              R"(3 filter_items keep 0 {"matchMode":"all","rules":[{"field":"title","operator":"exists","value":""}]} | )"
              R"(4 wait No longer planned 0 {})");
}

// These plans go straight to materialize_plan_steps without validate_worker_plan, so the refusals
// and their exact messages come from the writing step itself.
TEST_F(PlanMaterialization, RefusesSettingsItCannotWrite) {
    struct Case {
        const char* name;
        std::function<void(records::ResponsibilityPlanDefinition&)> change;
        const char* expected;
    };
    const Case cases[] = {
        {"relative address", [](auto& p) { p.steps[0].configuration["sourceUrl"] = "shop.example"; },
         "Enter a complete website address beginning with http:// or https://"},
        {"other scheme", [](auto& p) { p.steps[0].configuration["sourceUrl"] = "ftp://shop.example/"; },
         "Only http and https websites are supported"},
        {"too many items", [](auto& p) { p.steps[1].configuration["maxItems"] = 201; },
         "Choose between 1 and 200 items per check"},
        {"no items", [](auto& p) { p.steps[1].configuration["maxItems"] = 0; },
         "Choose between 1 and 200 items per check"},
        {"target on a page step", [](auto& p) { p.steps[0].configuration["browserTarget"] = {{"selector", "#x"}}; },
         "This action cannot use a selected browser target."},
        {"custom node without a function", [](auto& p) { p.steps[3].configuration.erase("functionType"); },
         "Choose a supported function for the custom node"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh plan for each case keeps one case's broken setting out of the next.
        auto candidate = plan();
        c.change(candidate);
        // The caller's transaction, rolled back as activation rolls it back.
        auto transaction = MUST(store::Transaction::begin(db, store::TransactionKind::Immediate));
        // Whatever a refused call has already written goes away with the transaction at the end of
        // the pass, so the next case starts from the rows of SetUp.
        auto written = materialize_plan_steps(db, "w1", candidate, {});
        ASSERT_FALSE(written);
        EXPECT_EQ(written.error(), c.expected);
    }

    // A search without an address leaves the stored address alone; a fractional limit is
    // not written, so the settings then differ from the plan and the identity check refuses.
    auto unaddressed = plan();
    unaddressed.steps[0].configuration.erase("sourceUrl");
    // The order is filled in by hand from the index because this plan does not go through
    // validate_worker_plan.
    for (size_t index = 0; index < unaddressed.steps.size(); ++index)
        unaddressed.steps[index].order = static_cast<int64_t>(index);
    // Copied before the call below, so this plan does not receive the row ids that the call writes
    // into the other one for keep and shot.
    auto fractional = unaddressed;
    ASSERT_TRUE(materialize_plan_steps(db, "w1", unaddressed, {}));
    EXPECT_EQ(text("SELECT json_extract(config_json,'$.url') FROM worker_steps WHERE id='open'"), "https://example.com/");
    // The call above left 200 in the links row. Since 12.5 is not written, the row still says 200
    // while the plan says 12.5, and that difference is what the refusal reports.
    fractional.steps[1].configuration["maxItems"] = 12.5;
    EXPECT_EQ(materialize_plan_steps(db, "w1", fractional, {}).error(),
              "collect has action settings that differ from its applied plan. Review and apply the task before "
              "running or sharing it.");
    EXPECT_EQ(number("SELECT json_extract(config_json,'$.maxItems') FROM worker_steps WHERE id='links'"), 200);
}

// A step that opens another page than before takes the steps that read its page along: the
// source page they check for is the new one, for a source step's readers (their actions'
// settings) and for custom actions (their settings in the plan), through a wait between
// them; a reader that checks for another page, or reads a page of its own, keeps it.
TEST_F(PlanMaterialization, ReadersOfAChangedPageExpectTheNewOne) {
    sql("UPDATE worker_steps SET config_json=?1 WHERE id='links'",
        std::string(R"({"selector":"a","expectedPageUrl":"https://example.com/"})"));
    auto search = plan_step("search", "search_collect");
    search.worker_step_ids = {"open"};
    // The earlier plan names the address that the open row holds and that links expects. A reader
    // follows a change when its expected page matches this old address.
    search.configuration = {{"sourceUrl", "https://example.com/"}};
    auto collect = plan_step("collect", "extract");
    collect.worker_step_ids = {"links"};
    collect.configuration = {{"maxItems", 200}};
    auto before = plan_of({search, collect});
    // This link is what makes collect a reader of the page that search opens.
    before.connections = {testing::link("search", "web_page", "collect")};

    auto changed = before;
    changed.steps[0].configuration["sourceUrl"] = "https://news.example/front";
    for (size_t index = 0; index < changed.steps.size(); ++index)
        changed.steps[index].order = static_cast<int64_t>(index);
    // The last argument is the steps of the earlier plan. Comparing them with the new ones shows
    // that the page went from example.com to news.example.
    ASSERT_TRUE(materialize_plan_steps(db, "w1", changed, before.steps));
    // collect has no expectedPageUrl in its plan settings, so the new address is seen in the
    // stored row alone. For the custom actions further down it is seen in the plan as well.
    EXPECT_EQ(text("SELECT json_extract(config_json,'$.expectedPageUrl') FROM worker_steps WHERE id='links'"),
              "https://news.example/front");
    EXPECT_EQ(text("SELECT json_extract(config_json,'$.url') FROM worker_steps WHERE id='open'"),
              "https://news.example/front");

    // Custom actions: open, wait, then two readers, one of them bound to another page.
    auto open = testing::custom_step("open2", "open_page", nlohmann::json{{"url", "https://example.com/a"}});
    auto pause = testing::custom_step("pause2", "wait");
    // The expected page carries "#top" while open2 opens the address without it. The two still
    // count as the same page, and the replacement is the new address as a whole, without the
    // fragment.
    auto read = testing::custom_step(
        "read2", "extract_links", nlohmann::json{{"selector", "a"}, {"expectedPageUrl", "https://example.com/a#top"}});
    // Page b is not the one open2 opened before, so this reader keeps its address although it
    // hangs on the same wait.
    auto other = testing::custom_step(
        "other2", "extract_text", nlohmann::json{{"selector", "h1"}, {"expectedPageUrl", "https://example.com/b"}});
    auto custom_before = plan_of({open, pause, read, other});
    // No link goes from open2 to a reader directly. The opener has to be found through pause2,
    // which passes the page on: open2, pause2, read2.
    custom_before.connections = {testing::link("open2", "web_page", "pause2"), testing::link("pause2", "web_page", "read2"),
                                 testing::link("pause2", "web_page", "other2")};
    auto custom_after = custom_before;
    // A custom action keeps its address in functionConfig.url, not in sourceUrl as the search step
    // does.
    custom_after.steps[0].configuration["functionConfig"]["url"] = "https://example.org/list";
    for (size_t index = 0; index < custom_after.steps.size(); ++index)
        custom_after.steps[index].order = static_cast<int64_t>(index);
    ASSERT_TRUE(materialize_plan_steps(db, "w1", custom_after, custom_before.steps));
    EXPECT_EQ(custom_after.steps[2].configuration["functionConfig"]["expectedPageUrl"], "https://example.org/list");
    EXPECT_EQ(custom_after.steps[3].configuration["functionConfig"]["expectedPageUrl"], "https://example.com/b");
    // The row was created by this call, so its id is taken from the plan step. Plan and row have
    // to agree, as the identity check compares them.
    EXPECT_EQ(text("SELECT json_extract(config_json,'$.expectedPageUrl') FROM worker_steps WHERE id='" +
                   custom_after.steps[2].worker_step_ids.at(0) + "'"),
              "https://example.org/list");

    // Without an earlier plan (a first activation) nothing is followed.
    auto first = custom_before;
    first.steps[0].configuration["functionConfig"]["url"] = "https://example.org/other";
    for (size_t index = 0; index < first.steps.size(); ++index)
        first.steps[index].order = static_cast<int64_t>(index);
    // With no earlier steps there is no old address to match against, so read2 keeps its expected
    // page, "#top" included, even though open2 now opens something else.
    ASSERT_TRUE(materialize_plan_steps(db, "w1", first, {}));
    EXPECT_EQ(first.steps[2].configuration["functionConfig"]["expectedPageUrl"], "https://example.com/a#top");
}

// Here no address changes. The readers are linked to a different opener instead, and an expected
// page that matched the former opener has to become the address of the new one.
TEST_F(PlanMaterialization, AReaderBridgedToAnotherOpenerExpectsItsPage) {
    const std::string news = "https://news.example/front";
    const std::string shop = "https://shop.example/deals";
    auto reader = [](std::string id, const std::string& page) {
        return testing::custom_step(std::move(id), "extract_links",
                                    nlohmann::json{{"selector", "a"}, {"expectedPageUrl", page}});
    };
    // The steps are indexed below as news 0, headlines 1, shop 2, deals 3 and clicked 4.
    auto before = plan_of({testing::custom_step("news", "open_page", nlohmann::json{{"url", news}}), reader("headlines", news),
                           testing::custom_step("shop", "open_page", nlohmann::json{{"url", shop}}), reader("deals", shop),
                           reader("clicked", "https://shop.example/basket")});
    // clicked is linked to shop but expects the basket page, which differs from the address shop
    // opens.
    before.connections = {testing::link("news", "web_page", "headlines"), testing::link("shop", "web_page", "deals"),
                          testing::link("shop", "web_page", "clicked")};
    // The shop switched off: its readers read the news page now.
    auto after = before;
    after.steps[2].enabled = false;
    after.connections = {testing::link("news", "web_page", "headlines"), testing::link("news", "web_page", "deals"),
                         testing::link("news", "web_page", "clicked")};
    for (size_t index = 0; index < after.steps.size(); ++index)
        after.steps[index].order = static_cast<int64_t>(index);
    ASSERT_TRUE(materialize_plan_steps(db, "w1", after, before.steps));
    // headlines had the news page before and keeps it. deals matched its former opener, shop, and
    // therefore moves from shop.example/deals to news.example/front.
    EXPECT_EQ(after.steps[1].configuration["functionConfig"]["expectedPageUrl"], news);
    EXPECT_EQ(after.steps[3].configuration["functionConfig"]["expectedPageUrl"], news);
    // A page that no step opens (one a click leads to) stays expected.
    EXPECT_EQ(after.steps[4].configuration["functionConfig"]["expectedPageUrl"], "https://shop.example/basket");
}

// The target's selector moves from browserTarget in the plan to the top level of the click row's
// settings. The same kind of setting on an open_page step is refused in the test above.
TEST_F(PlanMaterialization, APageTargetGoesIntoAClickStep) {
    add_step("press", "w1", 3, "click", "{}");
    auto act = plan_step("act", "website_action");
    act.worker_step_ids = {"press"};
    act.approval_policy = "ask_first";
    act.configuration = {{"browserTarget", {{"selector", "#buy"}}}};
    auto search = plan_step("search", "search_collect");
    // No sourceUrl is given, which is allowed: the address already stored in the open row stays.
    search.worker_step_ids = {"open"};
    auto candidate = plan_of({search, act});
    candidate.steps[1].order = 1;
    auto written = materialize_plan_steps(db, "w1", candidate, {});
    // The message is streamed only when the assertion fails, so error() is not called on a
    // successful result.
    ASSERT_TRUE(written) << written.error();
    EXPECT_EQ(text("SELECT json_extract(config_json,'$.selector') FROM worker_steps WHERE id='press'"), "#buy");
}

}  // namespace
}  // namespace tovik::workers
