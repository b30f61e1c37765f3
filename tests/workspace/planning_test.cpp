// The records that plan work in a workspace: reminders, checklists and their items,
// templates, integrations, automation rules and saved views.

#include "workspace/workspace_fixture.h"

namespace tovik::workspace {
namespace {

using testing::WorkspaceCommandsTest;

// Sends planning commands through the dispatcher to a real store in a fresh folder and compares
// the JSON answers field by field. Each test starts from one new workspace and one new project,
// whose ids are spliced into raw JSON argument bodies. Create calls supply the ids that later list
// and update calls use, so the steps inside a test depend on their order. Plain SQL steps in where
// a state must be arranged, such as an old update time. Expected orders that hang on generated ids
// are worked out at run time.
class PlanningTest : public WorkspaceCommandsTest {
protected:
    // Ids filled in by SetUp. A failed create leaves an empty string here and records a test
    // failure, but does not stop the test, so later errors may follow from that first one.
    std::string workspace;
    std::string project;

    // The base set-up must run first: it makes the data folder and registers the commands, and the
    // two create calls need both.
    void SetUp() override {
        WorkspaceCommandsTest::SetUp();
        workspace = create("create_workspace", R"({"name":"W"})");
        project = create("create_project", R"({"workspaceId":")" + workspace + R"(","title":"P"})");
    }
    // Takes bare JSON members without braces or a leading comma and puts them after the workspace
    // id. With `"title":"t"` the result is {"workspaceId":"...","title":"t"}; with an empty string
    // no comma is added, so the body stays valid JSON.
    std::string in_workspace(const std::string& members) const {
        return R"({"workspaceId":")" + workspace + "\"" + (members.empty() ? "" : "," + members) + "}";
    }
};

TEST_F(PlanningTest, RemindersDefaultFilterAndChangeState) {
    // A state of blanks counts as not given and becomes "pending", while a negative due time is
    // accepted and kept as sent.
    nlohmann::json reminder = ok("create_reminder", in_workspace(R"("entityType":"asset","entityId":"a1",)"
                                                                 R"("title":" Renew ","dueAt":-3,"state":"  ")"));
    EXPECT_TRUE(reminder.value("id", "").starts_with("reminder_"));
    EXPECT_EQ(reminder.at("state"), "pending");
    EXPECT_EQ(reminder.at("due_at"), -3);
    EXPECT_EQ(reminder.at("project_id"), nullptr);
    // Both times must be the same value at creation; two separate clock readings could differ and
    // fail here.
    EXPECT_EQ(reminder.at("created_at"), reminder.at("updated_at"));
    const std::string in_project = create(
        "create_reminder", in_workspace(R"("projectId":")" + project +
                                        R"(","entityType":"task","entityId":"a1","title":"Call","dueAt":10,)"
                                        R"("state":" snoozed ")"));
    const std::string later = create("create_reminder", in_workspace(R"("entityType":"asset","entityId":"a2",)"
                                                                     R"("title":"Pay","dueAt":10)"));
    // Both reminders are due at 10, so the list falls back on their ids. Those are generated, so
    // the expected order is found by comparing them here.
    const std::string tied = in_project < later ? in_project + " " + later : later + " " + in_project;

    // Each case gives extra filter members and the ids expected, joined by spaces. The reminder
    // due at -3 leads wherever it matches. A blank projectId filters nothing, and entityId "a1"
    // alone finds both an asset's and a task's reminder because the type is left open.
    struct Case {
        std::string filters;
        std::string ids;
    } const lists[] = {
        {"", reminder.at("id").get<std::string>() + " " + tied},
        {R"("projectId":" ")", reminder.at("id").get<std::string>() + " " + tied},
        {R"("projectId":")" + project + "\"", in_project},
        {R"("entityId":"a1")", reminder.at("id").get<std::string>() + " " + in_project},
        {R"("entityType":"asset","entityId":"a2")", later},
    };
    for (const Case& c : lists) {
        SCOPED_TRACE(c.filters);
        EXPECT_EQ(column("list_reminders", in_workspace(c.filters), "id"), c.ids);
    }
    // An unknown workspace gives an empty list, whereas creating a reminder in one fails further
    // down.
    EXPECT_EQ(call("list_reminders", R"({"workspaceId":"workspace_none"})"), "ok:[]");

    // The state is trimmed before it is stored, and the answer is the whole record, so an
    // untouched field such as the title can be checked too.
    nlohmann::json changed = ok("update_reminder_state", R"({"reminderId":")" + later + R"(","state":" done "})");
    EXPECT_EQ(changed.at("state"), "done");
    EXPECT_EQ(changed.at("title"), "Pay");
    EXPECT_EQ(call("update_reminder_state", R"({"reminderId":"reminder_none","state":"done"})"),
              "error:Query returned no rows");
    // No reminder "x" exists either, so this error shows that the blank state is refused before
    // the record is looked up.
    EXPECT_EQ(call("update_reminder_state", R"({"reminderId":"x","state":" "})"), "error:state is required");
    EXPECT_EQ(call("create_reminder", R"({"workspaceId":"workspace_none","entityType":"a","entityId":"b",)"
                                      R"("title":"t","dueAt":1})"),
              "error:FOREIGN KEY constraint failed");
    // Workspace and title are both blank; the error names the workspace, which is checked first.
    EXPECT_EQ(call("create_reminder", R"({"workspaceId":" ","entityType":"a","entityId":"b","title":" ","dueAt":1})"),
              "error:workspace_id is required");
}

TEST_F(PlanningTest, ChecklistItemsStatesAndOrder) {
    const std::string checklist_template =
        create("create_checklist_template", in_workspace(R"("name":"Move-in","entityType":"project")"));
    // The template gets an item so that the empty list below means something: a checklist made
    // from a template keeps the template's id but does not receive copies of its items.
    ok("create_checklist_template_item", R"({"templateId":")" + checklist_template + R"(","title":"Keys"})");
    nlohmann::json checklist =
        ok("create_checklist", in_workspace(R"("entityType":"project","entityId":"p1","templateId":")" +
                                            checklist_template + R"(","title":"Move-in")"));
    EXPECT_TRUE(checklist.value("id", "").starts_with("checklist_"));
    EXPECT_EQ(checklist.at("template_id"), checklist_template);
    const std::string id = checklist.at("id");
    EXPECT_EQ(call("list_checklist_items", R"({"checklistId":")" + id + R"("})"), "ok:[]");
    EXPECT_EQ(call("create_checklist", in_workspace(R"("entityType":"p","entityId":"1","templateId":"none",)"
                                                    R"("title":"t")")),
              "error:FOREIGN KEY constraint failed");

    // An unfinished body: it ends in a comma, so each use must add at least one member and the
    // closing brace.
    const std::string in_checklist = R"({"checklistId":")" + id + R"(",)";
    nlohmann::json plain = ok("create_checklist_item", in_checklist + R"("title":"Boxes"})");
    EXPECT_TRUE(plain.value("id", "").starts_with("checklist_item_"));
    // What an item holds when just its title is sent. The required flag is answered as the integer
    // 0 or 1, not as a JSON boolean.
    const nlohmann::json defaults{{"sort_order", 0}, {"required", 0}, {"state", "todo"}, {"visual_state", "neutral"},
                                  {"completed_at", nullptr}};
    for (const auto& [key, value] : defaults.items())
        EXPECT_EQ(plain.at(key), value) << key;
    // Creating an item as "done" stamps its completion but leaves the visual state neutral; the
    // update command below is what turns "done" into "check".
    nlohmann::json done = ok("create_checklist_item", in_checklist + R"("title":"Paint","state":"done",)"
                                                                     R"("required":true,"sortOrder":-2})");
    EXPECT_EQ(done.at("visual_state"), "neutral");
    EXPECT_EQ(done.at("required"), 1);
    // The completion time may equal the creation time but must not be later.
    EXPECT_LE(done.at("completed_at").get<std::int64_t>(), done.at("created_at").get<std::int64_t>());
    // States are compared with case, so "Done" is stored as an ordinary state and gets no
    // completion time.
    nlohmann::json capital = ok("create_checklist_item", in_checklist + R"("title":"Clean","state":"Done"})");
    EXPECT_EQ(capital.at("completed_at"), nullptr);
    // Paint has sort order -2 and precedes the two items left at 0, although it was made after
    // Boxes.
    EXPECT_EQ(column("list_checklist_items", R"({"checklistId":")" + id + R"("})", "title"), "Paint Boxes Clean");

    // The cases run in sequence on one item, so each starts from the state the last one left.
    // Going from "done" to "blocked" must therefore clear the completion time. A visual state that
    // is sent wins over the derived one, as with "star"; a blank one counts as absent, and the
    // unlisted state "waiting" then gives "neutral".
    struct Case {
        const char* change;
        const char* visual_state;
        bool completed;
    } const changes[] = {
        {R"("state":"done")", "check", true},       {R"("state":"blocked")", "red", false},
        {R"("state":"in_progress")", "yellow", false}, {R"("state":" todo ")", "neutral", false},
        {R"("state":"done","visualState":"star")", "star", true},
        {R"("state":"waiting","visualState":" ")", "neutral", false},
    };
    const std::string item = plain.at("id");
    for (const Case& c : changes) {
        SCOPED_TRACE(c.change);
        nlohmann::json changed =
            ok("update_checklist_item_state", R"({"checklistItemId":")" + item + R"(",)" + c.change + "}");
        EXPECT_EQ(changed.at("visual_state"), c.visual_state);
        EXPECT_EQ(changed.at("completed_at").is_number(), c.completed);
        EXPECT_EQ(changed.at("title"), "Boxes");
    }
    EXPECT_EQ(call("update_checklist_item_state", R"({"checklistItemId":"none","state":"done"})"),
              "error:Query returned no rows");
    // Items never touch their checklist.
    EXPECT_EQ(ok("list_checklists", in_workspace(R"("entityType":"project")"))[0], checklist);
    EXPECT_EQ(call("list_checklists", in_workspace(R"("entityType":"task")")), "ok:[]");
}

TEST_F(PlanningTest, TemplatesGlobalFirstAndChecklistTemplatesWithoutItems) {
    // A blank workspace id makes a global template, stored with a null workspace.
    nlohmann::json global = ok("create_template", R"({"workspaceId":" ","name":"z","templateType":"b"})");
    EXPECT_EQ(global.at("workspace_id"), nullptr);
    EXPECT_TRUE(global.value("id", "").starts_with("template_"));
    // The configuration is not valid JSON and is still accepted, so callers cannot count on the
    // command to check it.
    ok("create_template", in_workspace(R"("name":"a","templateType":"b","configJson":" {x ")"));
    ok("create_template", in_workspace(R"("name":"b","templateType":"B")"));
    // SQL gives this second workspace a fixed id. The insert lists no columns, so it must be
    // changed if the table gains or loses one.
    execute("INSERT INTO workspaces VALUES ('w_other', 'Other', NULL, 1, 1);");
    ok("create_template", R"({"workspaceId":"w_other","name":"o","templateType":"a"})");
    // The id is trimmed before it is matched. The global "z" leads despite its name, then come "b"
    // of type "B" and "a" of type "b".
    EXPECT_EQ(column("list_templates", R"({"workspaceId":" )" + workspace + R"( "})", "name"), "z b a");
    // Bound ones of every workspace together, by type in byte order ("B" < "a" < "b"), then name.
    EXPECT_EQ(column("list_templates", "{}", "name"), "z b o a");
    // Global templates are listed even for a workspace that does not exist.
    EXPECT_EQ(column("list_templates", R"({"workspaceId":"workspace_none"})", "name"), "z");
    EXPECT_EQ(call("create_template", R"({"name":" ","templateType":" "})"), "error:name is required");
    EXPECT_EQ(call("create_template", R"({"workspaceId":"workspace_none","name":"n","templateType":"t"})"),
              "error:FOREIGN KEY constraint failed");

    nlohmann::json bound = ok("create_checklist_template", in_workspace(R"("name":"b","entityType":"asset")"));
    ok("create_checklist_template", R"({"name":"a","entityType":"project"})");
    nlohmann::json item =
        ok("create_checklist_template_item", R"({"templateId":")" + bound.at("id").get<std::string>() +
                                                 R"(","title":"Check","required":true,"sortOrder":-4})");
    EXPECT_TRUE(item.value("id", "").starts_with("checklist_template_item_"));
    EXPECT_EQ(item.at("required"), 1);
    EXPECT_EQ(item.at("sort_order"), -4);
    EXPECT_EQ(column("list_checklist_templates", in_workspace(""), "name"), "a b");
    // The bound template equals its answer from creation although an item was added since, so the
    // list neither embeds items nor shows a change.
    EXPECT_EQ(ok("list_checklist_templates", in_workspace(""))[1], bound);
    EXPECT_EQ(call("create_checklist_template_item", R"({"templateId":"none","title":"t"})"),
              "error:FOREIGN KEY constraint failed");
    EXPECT_EQ(call("create_checklist_template", R"({"name":" ","entityType":" "})"), "error:name is required");
}

TEST_F(PlanningTest, IntegrationsRulesAndSavedViews) {
    nlohmann::json integration = ok("create_integration", in_workspace(R"("name":"mail","kind":"smtp")"));
    EXPECT_EQ(integration.at("status"), "available");
    EXPECT_TRUE(integration.value("id", "").starts_with("integration_"));
    ok("create_integration", in_workspace(R"("name":"Mail","kind":"imap","status":" paused ")"));
    // "Mail", the paused one, comes before "mail", which agrees with byte order, where capitals
    // precede small letters.
    EXPECT_EQ(column("list_integrations", in_workspace(""), "status"), "paused available");
    // Listing integrations needs a workspace, unlike listing templates, where it may be left out.
    EXPECT_EQ(call("list_integrations", R"({"workspaceId":" "})"), "error:workspace_id is required");

    nlohmann::json on = ok("create_automation_rule", in_workspace(R"("projectId":" ","name":"r1",)"
                                                                  R"("triggerType":"t","actionType":"a")"));
    EXPECT_EQ(on.at("enabled"), 1);
    EXPECT_EQ(on.at("project_id"), nullptr);
    EXPECT_TRUE(on.value("id", "").starts_with("rule_"));
    create("create_automation_rule", in_workspace(R"("name":"r2","triggerType":"t",)"
                                                                          R"("actionType":"a","enabled":false)"));
    // Makes the enabled rule the older of the two by update time. It must still be listed first,
    // so a newer update does not lift a disabled rule above an enabled one.
    execute("UPDATE automation_rules SET updated_at = 1 WHERE id = '" + on.at("id").get<std::string>() + "'");
    EXPECT_EQ(column("list_automation_rules", in_workspace(""), "enabled"), "1 0");
    EXPECT_EQ(call("create_automation_rule", in_workspace(R"("projectId":"none","name":"r","triggerType":"t",)"
                                                          R"("actionType":"a")")),
              "error:FOREIGN KEY constraint failed");
    // Creating rules, whether enabled, disabled or refused, must not record a run.
    EXPECT_EQ(count("SELECT COUNT(*) FROM automation_runs"), 0);

    // Used twice below to show that equal names are allowed. The blank query becomes null, while
    // the broken filter text is kept exactly as sent.
    const std::string view = R"("name":"Open","entityType":"task","query":"  ","filtersJson":"{bad")";
    nlohmann::json first = ok("create_saved_view", in_workspace(view));
    nlohmann::json second = ok("create_saved_view", in_workspace(view));
    EXPECT_TRUE(first.value("id", "").starts_with("view_"));
    EXPECT_EQ(first.at("query"), nullptr);
    EXPECT_EQ(first.at("filters_json"), "{bad");
    const std::string a = first.at("id"), b = second.at("id");
    // With all their sent fields equal, the two views are ordered by id, so the expected text
    // depends on which generated id is smaller.
    EXPECT_EQ(column("list_saved_views", in_workspace(""), "id"), a < b ? a + " " + b : b + " " + a);
    EXPECT_EQ(call("create_saved_view", R"({"workspaceId":"none","name":"n","entityType":"t"})"),
              "error:FOREIGN KEY constraint failed");
}

}  // namespace
}  // namespace tovik::workspace
