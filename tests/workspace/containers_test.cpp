// Workspaces, projects, assets and timeline events: their answers, defaults and refusals,
// the touch of the parent, and the orders of their lists.

#include "workspace/workspace_fixture.h"

namespace tovik::workspace {
namespace {

using testing::WorkspaceCommandsTest;

// Compares the first answer as raw text, because nlohmann::json sorts object keys when parsing and
// a parsed record could no longer show the order of its members. Projects are then checked by
// member only.
TEST_F(WorkspaceCommandsTest, ContainersAnswerTrimmedRecordsInColumnOrder) {
    std::string answer = call("create_workspace", R"({"name":"  Home office \t","description":"   "})");
    // The fixture's answers start with "ok:" or "error:". Stopping here on a failure keeps
    // `substr(3)`, which drops the three characters of "ok:", from handing an error to the parser.
    ASSERT_TRUE(answer.starts_with("ok:")) << answer;
    nlohmann::json workspace = nlohmann::json::parse(answer.substr(3));
    const std::string id = workspace.at("id");
    // One time is used for both members of the expected text, so the comparison also proves that a
    // new workspace has equal creation and update times.
    const std::string created = std::to_string(workspace.at("created_at").get<std::int64_t>());
    EXPECT_EQ(answer, "ok:{\"id\":\"" + id + "\",\"name\":\"Home office\",\"description\":null,\"created_at\":" +
                          created + ",\"updated_at\":" + created + "}");
    EXPECT_TRUE(id.starts_with("workspace_")) << id;

    // `expected` may name just some members; those it leaves out are not compared, so the second
    // case checks only type and status.
    struct Case {
        const char* command;
        std::string body;
        const char* prefix;
        nlohmann::json expected;  // the members checked besides id and the times
    } const cases[] = {
        {"create_project", R"({"workspaceId":" )" + id + R"( ","title":" Move ","projectType":null,"status":" "})",
         "project_",
         {{"workspace_id", id}, {"title", "Move"}, {"type", "general"}, {"status", "active"}, {"description", nullptr}}},
        {"create_project",
         R"({"workspaceId":")" + id + R"(","title":"B","projectType":" renovation ","status":"on hold"})", "project_",
         {{"type", "renovation"}, {"status", "on hold"}}},
    };
    // The first body pads the workspace id and title, sends null as type and a blank status: the
    // padding is trimmed, and the other two become "general" and "active". The second shows that
    // given values win over these defaults and that only the ends are trimmed, since "on hold"
    // keeps its inner space.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        nlohmann::json record = ok(c.command, c.body);
        EXPECT_TRUE(record.value("id", "").starts_with(c.prefix));
        EXPECT_EQ(record.at("created_at"), record.at("updated_at"));
        for (const auto& [key, value] : c.expected.items())
            EXPECT_EQ(record.at(key), value) << key;
    }
}

// Creating a child sets its direct parent's updated_at to the child's own creation time. The
// parents are read back through the list commands to see it.
TEST_F(WorkspaceCommandsTest, ChildrenTouchTheirParentAndMissingParentsAreRefused) {
    const std::string workspace = create("create_workspace", R"({"name":"W"})");
    const std::string project = create("create_project", R"({"workspaceId":")" + workspace + R"(","title":"P"})");
    // An argument the command does not know is ignored. The list is read after the project was
    // made, so it already holds the touched time, and it serves below as the reference for the
    // asset.
    nlohmann::json workspaces = ok("list_workspaces", R"({"ignored":true})");
    nlohmann::json projects = ok("list_projects", R"({"workspaceId":")" + workspace + R"("})");
    EXPECT_EQ(workspaces[0].at("updated_at"), projects[0].at("created_at"));

    const std::string asset_body = R"({"projectId":")" + project +
                                   R"(","kind":"file","title":"Plan","metadataJson":" {not json "})";
    // The metadata is trimmed like other text but never parsed: " {not json " is stored as "{not
    // json".
    nlohmann::json asset = ok("create_asset", asset_body);
    EXPECT_EQ(asset.at("metadata_json"), "{not json");
    EXPECT_EQ(asset.at("source"), nullptr);
    EXPECT_EQ(ok("list_projects", R"({"workspaceId":")" + workspace + R"("})")[0].at("updated_at"),
              asset.at("created_at"));
    // An asset does not touch the workspace.
    EXPECT_EQ(ok("list_workspaces")[0].at("updated_at"), workspaces[0].at("updated_at"));

    struct Case {
        const char* command;
        const char* body;
    } const refused[] = {
        {"create_project", R"({"workspaceId":"workspace_none","title":"P"})"},
        {"create_asset", R"({"projectId":"project_none","kind":"k","title":"t"})"},
        {"create_timeline_event", R"({"projectId":"project_none","eventType":"e","title":"t"})"},
    };
    // The parent ids are well formed but match no row, so the refusal is the database's own
    // foreign key message, passed on unchanged.
    for (const Case& c : refused) {
        SCOPED_TRACE(c.command);
        EXPECT_EQ(call(c.command, c.body), "error:FOREIGN KEY constraint failed");
    }
    // Two is the one project plus the one asset made above, with no timeline event. A child left
    // behind by a refused call would raise it.
    EXPECT_EQ(count("SELECT (SELECT COUNT(*) FROM projects) + (SELECT COUNT(*) FROM assets) + "
                    "(SELECT COUNT(*) FROM timeline_events)"),
              2);
    // An unknown parent is not an error when listing, just an empty list. A blank id is refused
    // before that, under its snake_case name and not the projectId the caller sent.
    EXPECT_EQ(call("list_projects", R"({"workspaceId":"workspace_none"})"), "ok:[]");
    EXPECT_EQ(call("list_project_assets", R"({"projectId":" "})"), "error:project_id is required");
}

TEST_F(WorkspaceCommandsTest, ListOrders) {
    const std::string workspace = create("create_workspace", R"({"name":"W"})");
    const std::string project = create("create_project", R"({"workspaceId":")" + workspace + R"(","title":"P"})");
    // The text ends inside the open title string, so each event below appends its title, the
    // closing quote and any further members.
    const std::string event_base = R"({"projectId":")" + project + R"(","eventType":"note","title":")";
    // Without eventAt the event takes its creation time, which puts it ahead of the small fixed
    // times below.
    nlohmann::json now_event = ok("create_timeline_event", event_base + R"(now"})");
    EXPECT_EQ(now_event.at("event_at"), now_event.at("created_at"));
    EXPECT_TRUE(now_event.value("id", "").starts_with("event_"));
    // Zero is a real event time and does not count as missing. If it were replaced by the current
    // time, this event would move up beside "now"; the -5 below checks the same for negative
    // times.
    ok("create_timeline_event", event_base + R"(zero","eventAt":0})");
    ok("create_timeline_event", event_base + R"(past","eventAt":-5})");
    ok("create_timeline_event", event_base + R"(tie a","eventAt":100})");
    ok("create_timeline_event", event_base + R"(tie b","eventAt":100})");
    // By event time, latest first; equal times by id descending.
    nlohmann::json events = ok("list_timeline_events", R"({"projectId":")" + project + R"("})");
    ASSERT_EQ(events.size(), 5u);
    EXPECT_EQ(events[0].at("title"), "now");
    // The two events at 100 have generated ids, so which title comes first cannot be known in
    // advance. The test checks only that the greater id leads.
    EXPECT_GT(events[1].at("id").get<std::string>(), events[2].at("id").get<std::string>());
    EXPECT_EQ(events[1].at("event_at"), 100);
    EXPECT_EQ(events[3].at("title"), "zero");
    EXPECT_EQ(events[4].at("title"), "past");

    // Workspaces and projects by updated_at, latest first, ties by id descending.
    execute("INSERT INTO workspaces VALUES ('w_a', 'A', NULL, 1, 50), ('w_b', 'B', NULL, 1, 50), "
            "('w_c', 'C', NULL, 1, 10);"
            "INSERT INTO projects (id, workspace_id, title, created_at, updated_at) VALUES "
            "('p_a', 'w_a', 'A', 1, 7), ('p_b', 'w_a', 'B', 1, 9), ('p_c', 'w_a', 'C', 1, 9);");
    // The workspace made by the command carries the current time and comes first. Then w_b and w_a
    // tie at 50 and fall to the greater id, and w_c follows with 10.
    EXPECT_EQ(column("list_workspaces", "{}", "id"), workspace + " w_b w_a w_c");
    // p_c and p_b tie at 9, p_a has 7. The project made by the command belongs to the other
    // workspace and must not appear.
    EXPECT_EQ(column("list_projects", R"({"workspaceId":"w_a"})", "id"), "p_c p_b p_a");
}

}  // namespace
}  // namespace tovik::workspace
