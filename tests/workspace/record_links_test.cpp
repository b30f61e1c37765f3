// The references between workspace records. Nothing cascades: a record that another names
// cannot be deleted while it is named, the one remove command takes away only the tie it
// names, and no reference is ever left pointing at nothing.

#include "workspace/workspace_fixture.h"

namespace tovik::workspace {
namespace {

using testing::WorkspaceCommandsTest;

// Builds a small web of records through the commands, then tries to delete the named ones with
// plain SQL, so that the refusal comes from the store's foreign keys and not from a command's own
// checks. The deletes come before the tag is taken off its entity, because the tag must still be
// named when its turn comes. Afterwards the remaining ties are searched for ids without a row and
// counted, to show that nothing was removed along the way.
TEST_F(WorkspaceCommandsTest, NamedRecordsCannotBeDeletedAndNoReferenceDangles) {
    const std::string workspace = create("create_workspace", R"({"name":"W"})");
    // A bare member without braces, so that bodies can join it with others; the braces are added
    // at each use.
    const std::string in_workspace = R"("workspaceId":")" + workspace + "\"";
    const std::string project = create("create_project", "{" + in_workspace + R"(,"title":"P"})");
    const std::string in_project = R"("projectId":")" + project + "\"";
    const std::string tag = create("create_tag", R"({"name":"t"})");
    const std::string location = create("create_location", R"({"name":"l"})");
    const std::string status =
        create("create_status_definition", R"({"scope":"s","value":"v","label":"L"})");
    const std::string checklist_template =
        create("create_checklist_template", "{" + in_workspace + R"(,"name":"c","entityType":"e"})");
    // Names three records at once, its workspace, project and template, and is itself named by the
    // item made below.
    const std::string checklist = create("create_checklist", "{" + in_workspace + "," + in_project +
                                                                 R"(,"entityType":"e","entityId":"1","templateId":")" +
                                                                 checklist_template + R"(","title":"c"})");
    // The type and id pair that the tag, location, status and reminder calls share; it points at
    // the project.
    const std::string entity = R"("entityType":"project","entityId":")" + project + "\"";
    ok("create_asset", "{" + in_project + R"(,"kind":"k","title":"a"})");
    ok("create_timeline_event", "{" + in_project + R"(,"eventType":"e","title":"e"})");
    ok("add_entity_tag", "{" + entity + R"(,"tagId":")" + tag + R"("})");
    ok("add_entity_location", "{" + entity + R"(,"locationId":")" + location + R"("})");
    ok("set_entity_status", "{" + entity + R"(,"statusDefinitionId":")" + status + R"("})");
    ok("create_checklist_item", R"({"checklistId":")" + checklist + R"(","title":"i"})");
    ok("create_checklist_template_item", R"({"templateId":")" + checklist_template + R"(","title":"i"})");
    ok("create_reminder", "{" + in_workspace + "," + in_project + "," + entity + R"(,"title":"r","dueAt":1})");
    ok("create_automation_rule", "{" + in_workspace + "," + in_project +
                                     R"(,"name":"r","triggerType":"t","actionType":"a"})");
    ok("create_saved_view", "{" + in_workspace + R"(,"name":"v","entityType":"e"})");
    ok("create_integration", "{" + in_workspace + R"(,"name":"i","kind":"k"})");
    ok("create_template", "{" + in_workspace + R"(,"name":"t","templateType":"t"})");
    ok("upsert_cached_thread_metadata", R"({"service":"s","remoteThreadId":"r","title":"t"})");
    // The turn is added by SQL and takes its thread id from the one row in the table, which saves
    // working out the derived id. It is what keeps that thread from being deleted.
    execute("INSERT INTO turns (id, thread_id, role, created_at) SELECT 'turn', id, 'user', 1 FROM threads;");

    // Tables with the id to delete. The empty id for threads means a delete without a condition,
    // which comes to the same thing because the table holds one row.
    const std::pair<const char*, std::string> named[] = {
        {"workspaces", workspace}, {"projects", project}, {"tags", tag}, {"locations", location},
        {"status_definitions", status}, {"checklist_templates", checklist_template}, {"checklists", checklist},
        {"threads", ""},
    };
    store::Database db = connect();
    for (const auto& [table, id] : named) {
        SCOPED_TRACE(table);
        const std::string where = id.empty() ? "" : " WHERE id = '" + id + "'";
        EXPECT_EQ(db.execute(std::string("DELETE FROM ") + table + where).error(), "FOREIGN KEY constraint failed");
        // The count runs on its own connection, so it sees what the file holds after the refused
        // delete: the single row made above.
        EXPECT_EQ(count(std::string("SELECT COUNT(*) FROM ") + table), 1);
    }

    // Taking the tag off its entity removes the tie alone; the tag may then go.
    ok("remove_entity_tag", "{" + entity + R"(,"tagId":")" + tag + R"("})");
    EXPECT_EQ(count("SELECT COUNT(*) FROM entity_tags"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM tags"), 1);
    // The same delete that was refused in the loop now goes through, since no tie names the tag
    // any more.
    MUST(db.execute("DELETE FROM tags"));

    // Every reference of every workspace table names a row.
    EXPECT_EQ(count("SELECT COUNT(*) FROM pragma_foreign_key_check"), 0);
    const char* ties[][2] = {
        {"entity_tags", "tag_id NOT IN (SELECT id FROM tags)"},
        {"entity_locations", "location_id NOT IN (SELECT id FROM locations)"},
        {"entity_statuses", "status_definition_id NOT IN (SELECT id FROM status_definitions)"},
        {"checklist_items", "checklist_id NOT IN (SELECT id FROM checklists)"},
        {"checklist_template_items", "template_id NOT IN (SELECT id FROM checklist_templates)"},
    };
    for (const auto& [table, orphan] : ties) {
        SCOPED_TRACE(table);
        EXPECT_EQ(count(std::string("SELECT COUNT(*) FROM ") + table + " WHERE " + orphan), 0);
    }
    // One row in each of the four tables gives 4. Without this, the zero counts above would also
    // pass if the ties had been lost.
    EXPECT_EQ(count("SELECT (SELECT COUNT(*) FROM entity_locations) + (SELECT COUNT(*) FROM entity_statuses) + "
                    "(SELECT COUNT(*) FROM checklist_items) + (SELECT COUNT(*) FROM checklist_template_items)"),
              4);
}

}  // namespace
}  // namespace tovik::workspace
