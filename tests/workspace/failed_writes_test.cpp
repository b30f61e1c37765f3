// A workspace command whose later statement fails (the touch of the parent, or the read of
// the answer after its write) answers that failure and leaves nothing of what it wrote.
// A trigger in the test's store makes each statement fail for real.

#include "workspace/workspace_fixture.h"

namespace tovik::workspace {
namespace {

using testing::WorkspaceCommandsTest;

// The trigger a case installs, under one name so that the next case can drop it.
std::string failing_trigger(const std::string& when, const std::string& action) {
    // Dropping first means at most one failing trigger exists at a time, so a case fails through
    // its own trigger and not one left from the case before. `action` is given without its closing
    // semicolon, which is added here.
    return "DROP TRIGGER IF EXISTS failing_write; CREATE TRIGGER failing_write " + when + " BEGIN " + action + "; END";
}

// An abort in the statement itself.
std::string refused(const std::string& when) { return failing_trigger(when, "SELECT RAISE(ABORT, 'refused here')"); }

// A value the answer's read cannot take, written beside the command's own write.
std::string unreadable(const std::string& when, const std::string& table, const std::string& column = "created_at") {
    // 'later' cannot be converted to a number, so SQLite keeps it as text even in an integer
    // column, and reading it back as an integer fails. The write itself succeeds; NEW.id confines
    // the damage to the row the command has just written.
    return failing_trigger(when, "UPDATE " + table + " SET " + column + " = 'later' WHERE id = NEW.id");
}

// Runs the cases in turn against one store. The rows they need are all created first, while no
// trigger exists, because a trigger would make the setup fail as well.
TEST_F(WorkspaceCommandsTest, ACallWhoseLaterStatementFailsLeavesNothingItWrote) {
    const std::string workspace = create("create_workspace", R"({"name":"W"})");
    const std::string project = create("create_project", R"({"workspaceId":")" + workspace + R"(","title":"P"})");
    const std::string tag = create("create_tag", R"({"name":"first"})");
    const std::string location = create("create_location", R"({"name":"Depot"})");
    const std::string definition =
        create("create_status_definition", R"({"scope":"task","value":"open","label":"Open"})");
    // The entity "a"/"b" exists in no table. Reminders and checklists take an entity's type and id
    // as plain text, so only the workspace has to be real.
    const std::string reminder = create("create_reminder", R"({"workspaceId":")" + workspace +
                                                               R"(","entityType":"a","entityId":"b","title":"t","dueAt":1})");
    const std::string checklist = create("create_checklist", R"({"workspaceId":")" + workspace +
                                                                 R"(","entityType":"a","entityId":"b","title":"c"})");
    const std::string item = create("create_checklist_item", R"({"checklistId":")" + checklist + R"(","title":"i"})");
    // The item is the last link of a chain from workspace to checklist to item, so an empty id
    // here stops the test before cases are built on it.
    ASSERT_FALSE(item.empty());

    // `error` is the exact message without its "error:" prefix. `unchanged` counts new rows for
    // the creating commands, but for the two state updates it counts rows still in their old
    // state. With one pending reminder the count is 1, and it would drop to 0 if the update
    // survived the failed read.
    struct Case {
        const char* name;
        std::string trigger;
        const char* command;
        std::string body;
        const char* error;
        const char* unchanged;  // a count the failed call must leave as it was
    } const cases[] = {
        {"project whose workspace cannot be touched", refused("BEFORE UPDATE ON workspaces"), "create_project",
         R"({"workspaceId":")" + workspace + R"(","title":"Second"})", "refused here",
         "SELECT COUNT(*) FROM projects"},
        {"asset whose project cannot be touched", refused("BEFORE UPDATE ON projects"), "create_asset",
         R"({"projectId":")" + project + R"(","kind":"file","title":"Plan"})", "refused here",
         "SELECT COUNT(*) FROM assets"},
        {"event whose project cannot be touched", refused("BEFORE UPDATE ON projects"), "create_timeline_event",
         R"({"projectId":")" + project + R"(","eventType":"note","title":"Called"})", "refused here",
         "SELECT COUNT(*) FROM timeline_events"},
        {"tag that cannot be read back", unreadable("AFTER INSERT ON tags", "tags"), "create_tag",
         R"({"name":"second"})", "Invalid column type Text at index: 4, name: created_at",
         "SELECT COUNT(*) FROM tags"},
        {"entity tag that cannot be read back", unreadable("AFTER INSERT ON entity_tags", "entity_tags"),
         "add_entity_tag", R"({"entityType":"a","entityId":"b","tagId":")" + tag + R"("})",
         "Invalid column type Text at index: 4, name: created_at", "SELECT COUNT(*) FROM entity_tags"},
        {"entity location that cannot be read back",
         unreadable("AFTER INSERT ON entity_locations", "entity_locations"), "add_entity_location",
         R"({"entityType":"a","entityId":"b","locationId":")" + location + R"("})",
         "Invalid column type Text at index: 5, name: created_at", "SELECT COUNT(*) FROM entity_locations"},
        {"status definition that cannot be read back",
         unreadable("AFTER INSERT ON status_definitions", "status_definitions"), "create_status_definition",
         R"({"scope":"task","value":"done","label":"Done"})",
         "Invalid column type Text at index: 8, name: created_at", "SELECT COUNT(*) FROM status_definitions"},
        {"entity status that cannot be read back", unreadable("AFTER INSERT ON entity_statuses", "entity_statuses", "updated_at"),
         "set_entity_status", R"({"entityType":"a","entityId":"b","statusDefinitionId":")" + definition + R"("})",
         "Invalid column type Text at index: 5, name: updated_at", "SELECT COUNT(*) FROM entity_statuses"},
        {"reminder state that cannot be read back", unreadable("AFTER UPDATE OF state ON reminders", "reminders"),
         "update_reminder_state", R"({"reminderId":")" + reminder + R"(","state":"done"})",
         "Invalid column type Text at index: 10, name: created_at",
         "SELECT COUNT(*) FROM reminders WHERE state = 'pending'"},
        {"checklist item state that cannot be read back",
         unreadable("AFTER UPDATE OF state ON checklist_items", "checklist_items"), "update_checklist_item_state",
         R"({"checklistItemId":")" + item + R"(","state":"done"})",
         "Invalid column type Text at index: 10, name: created_at",
         "SELECT COUNT(*) FROM checklist_items WHERE state = 'todo' AND completed_at IS NULL"},
    };
    // The order within a case matters: install the trigger, take the counts and lists, make the
    // call, then compare. The trigger fires on writes only, so the reading in between is not
    // disturbed.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        execute(c.trigger);
        // Taken afresh for each case and not written as a fixed number, so the setup above can
        // gain rows without changing the expectations. For tags it is 1, and a surviving insert
        // would make it 2.
        const std::int64_t before = count(c.unchanged);
        const std::string workspaces_before = ok("list_workspaces").dump();
        const std::string projects_before = ok("list_projects", R"({"workspaceId":")" + workspace + R"("})").dump();
        // The whole message is compared. For an unreadable row it names the column's type, index
        // and name, which shows that the failure came from reading the answer and not from the
        // write.
        EXPECT_EQ(call(c.command, c.body), std::string("error:") + c.error);
        EXPECT_EQ(count(c.unchanged), before);
        // A refused touch leaves the parent's time as it was, too.
        EXPECT_EQ(ok("list_workspaces").dump(), workspaces_before);
        // Comparing the whole list as text catches a changed updated_at as well as an added or
        // missing project. For the refused asset and event this covers the parent itself; for the
        // refused project, the workspace list above does.
        EXPECT_EQ(ok("list_projects", R"({"workspaceId":")" + workspace + R"("})").dump(), projects_before);
    }
}

}  // namespace
}  // namespace tovik::workspace
