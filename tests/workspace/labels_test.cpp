// What can be put on any entity: tags, locations, statuses, links and attached resources.
// The upserts keep the first id and creation time; the lists keep their orders.

#include "workspace/workspace_fixture.h"

namespace tovik::workspace {
namespace {

using testing::WorkspaceCommandsTest;

// A tag is identified by its trimmed name, and a tie by entity and tag together. Repeating either
// creation answers the existing row and adds no second one.
TEST_F(WorkspaceCommandsTest, TagsUpsertByNameAndTieToEntitiesOnce) {
    nlohmann::json first = ok("create_tag", R"({"name":"  urgent ","color":"red","description":"Do now"})");
    EXPECT_TRUE(first.value("id", "").starts_with("tag_"));
    EXPECT_EQ(first.at("name"), "urgent");
    // The name matches the first tag once that one is trimmed, so this call updates it. A blank
    // colour counts as not given and keeps "red", while the new description replaces the old one.
    nlohmann::json second = ok("create_tag", R"({"name":"urgent","color":"  ","description":"Soon"})");
    EXPECT_EQ(second.at("id"), first.at("id"));
    EXPECT_EQ(second.at("created_at"), first.at("created_at"));
    EXPECT_EQ(second.at("color"), "red");
    EXPECT_EQ(second.at("description"), "Soon");
    // Not strictly greater, because both calls can fall within the same tick of the clock.
    EXPECT_GE(second.at("updated_at").get<std::int64_t>(), first.at("updated_at").get<std::int64_t>());
    ok("create_tag", R"({"name":"Urgent"})");
    ok("create_tag", R"({"name":"b"})");
    // Names differ by case, so "Urgent" is a third tag. The order compares bytes: capital U comes
    // before b, and b before lowercase u. Sorting without regard to case would put b first.
    EXPECT_EQ(column("list_tags", "{}", "name"), "Urgent b urgent");
    EXPECT_EQ(count("SELECT COUNT(*) FROM tags"), 3);

    const std::string tag = first.at("id");
    const std::string tie = R"({"entityType":" project ","entityId":"p1","tagId":")" + tag + R"("})";
    nlohmann::json added = ok("add_entity_tag", tie);
    EXPECT_TRUE(added.value("id", "").starts_with("entity_tag_"));
    EXPECT_EQ(added.at("entity_type"), "project");
    // The second answer equals the first in all members, id and creation time included, so a
    // caller can repeat the call without checking for the tie.
    EXPECT_EQ(ok("add_entity_tag", tie), added);
    EXPECT_EQ(count("SELECT COUNT(*) FROM entity_tags"), 1);
    EXPECT_EQ(column("list_entity_tags", R"({"entityType":"project","entityId":"p1"})", "name"), "urgent");
    // The project "p1" was never created, yet tying to it works; only the tag has to exist. The
    // entity's type and id are plain text with no row behind them.
    EXPECT_EQ(call("add_entity_tag", R"({"entityType":"project","entityId":"p1","tagId":"tag_none"})"),
              "error:FOREIGN KEY constraint failed");

    EXPECT_EQ(call("remove_entity_tag", tie), "ok:null");
    // Removing a tie that is already gone succeeds as well. Only the tie is deleted: the tag count
    // below is still 3.
    EXPECT_EQ(call("remove_entity_tag", tie), "ok:null");
    EXPECT_EQ(call("list_entity_tags", R"({"entityType":"project","entityId":"p1"})"), "ok:[]");
    EXPECT_EQ(count("SELECT COUNT(*) FROM tags"), 3);
    // A blank id is refused and not treated as a tie that happens to be missing.
    EXPECT_EQ(call("remove_entity_tag", R"({"entityType":"project","entityId":"p1","tagId":" "})"),
              "error:tag_id is required");
}

// Locations are not merged by name, unlike tags. A tie is identified by entity, location and
// relationship type, so one location can be tied to an entity more than once.
TEST_F(WorkspaceCommandsTest, LocationsKeepCoordinatesAndTieUnderRelationshipTypes) {
    // Coordinates are stored as given, with no range check: latitude 123.4 is kept, and the whole
    // number -500 comes back as the real -500.0. The blank city becomes null, and the metadata
    // need not be JSON.
    std::string answer = call("create_location", R"({"name":"Depot","latitude":123.4,"longitude":-500,)"
                                                 R"("city":" ","metadataJson":"not json"})");
    ASSERT_TRUE(answer.starts_with("ok:")) << answer;
    EXPECT_NE(answer.find(R"("city":null,"region":null,"country":null,"timezone":null,"latitude":123.4,)"
                          R"("longitude":-500.0,"metadata_json":"not json")"),
              std::string::npos)
        << answer;
    // A second "Depot" becomes a row of its own, which the list size of 2 further down confirms.
    // One coordinate may be given without the other.
    nlohmann::json half = ok("create_location", R"({"name":"Depot","latitude":7})");
    EXPECT_EQ(half.at("latitude"), 7.0);
    EXPECT_EQ(half.at("longitude"), nullptr);
    const std::string depot = half.at("id");

    const std::string base = R"({"entityType":"asset","entityId":"a1","locationId":")" + depot + R"(")";
    nlohmann::json related = ok("add_entity_location", base + R"(,"relationshipType":"  "})");
    EXPECT_EQ(related.at("relationship_type"), "related");
    EXPECT_TRUE(related.value("id", "").starts_with("entity_location_"));
    // A missing relationship type falls to "related" just as the blank one did, so this call meets
    // the existing tie and answers it.
    EXPECT_EQ(ok("add_entity_location", base + "}"), related);
    ok("add_entity_location", base + R"(,"relationshipType":"stored_at"})");
    EXPECT_EQ(count("SELECT COUNT(*) FROM entity_locations"), 2);
    // The list has one entry per tie and shows the location's id, so a location tied as "related"
    // and as "stored_at" appears twice.
    EXPECT_EQ(column("list_entity_locations", R"({"entityType":"asset","entityId":"a1"})", "id"), depot + " " + depot);
    EXPECT_EQ(call("add_entity_location", R"({"entityType":"asset","entityId":"a1","locationId":"location_none"})"),
              "error:FOREIGN KEY constraint failed");
    EXPECT_EQ(ok("list_locations").size(), 2u);
    EXPECT_EQ(call("list_entity_locations", R"({"entityType":"asset","entityId":"a2"})"), "ok:[]");
}

// A definition is identified by scope and value and is updated when created again. An entity holds
// at most one status, so setting another replaces it in the same row.
TEST_F(WorkspaceCommandsTest, StatusDefinitionsAndTheOneStatusOfAnEntity) {
    nlohmann::json first = ok("create_status_definition", R"({"scope":" task ","value":"done","label":"Done",)"
                                                          R"("color":"green","sortOrder":5,"isTerminal":true,)"
                                                          R"("metadataJson":"{\"a\":1}"})");
    EXPECT_TRUE(first.value("id", "").starts_with("status_"));
    // Sent as true, answered as the integer 1; callers must not expect a JSON boolean back.
    EXPECT_EQ(first.at("is_terminal"), 1);
    // Members left out are not all treated alike: colour goes to null, sort order and is_terminal
    // go to 0, while the metadata of the first call is kept.
    nlohmann::json again = ok("create_status_definition", R"({"scope":"task","value":"done","label":"Finished"})");
    EXPECT_EQ(again.at("id"), first.at("id"));
    EXPECT_EQ(again.at("created_at"), first.at("created_at"));
    EXPECT_EQ(again.at("label"), "Finished");
    EXPECT_EQ(again.at("color"), nullptr);
    EXPECT_EQ(again.at("sort_order"), 0);
    EXPECT_EQ(again.at("is_terminal"), 0);
    EXPECT_EQ(again.at("metadata_json"), "{\"a\":1}");

    ok("create_status_definition", R"({"scope":"task","value":"todo","label":"B","sortOrder":-1})");
    ok("create_status_definition", R"({"scope":"task","value":"later","label":"A","sortOrder":0})");
    EXPECT_EQ(column("list_status_definitions", R"({"scope":" task "})", "value"), "todo later done");
    EXPECT_EQ(call("list_status_definitions", R"({"scope":"Task"})"), "ok:[]");
    // A number written with a decimal point is refused for an integer argument even when it is
    // whole: 2.0 is not accepted as 2.
    EXPECT_EQ(call("create_status_definition", R"({"scope":"task","value":"x","label":"x","sortOrder":2.0})"),
              "error:invalid args `sortOrder` for command `create_status_definition`: invalid type: floating point "
              "`2.0`, expected i64");

    const std::string entity = R"("entityType":"project","entityId":"p1")";
    // An entity without a status answers null and not an error.
    EXPECT_EQ(call("get_entity_status", "{" + entity + "}"), "ok:null");
    const std::string done = first.at("id");
    nlohmann::json set = ok("set_entity_status", "{" + entity + R"(,"statusDefinitionId":")" + done +
                                                     R"(","note":"checked"})");
    EXPECT_TRUE(set.value("id", "").starts_with("entity_status_"));
    EXPECT_EQ(set.at("note"), "checked");
    const std::string todo = ok("list_status_definitions", R"({"scope":"task"})")[0].at("id");
    // The entity's row is reused, so the id stays while the definition changes. The note is
    // replaced too: leaving it out clears "checked" to null.
    nlohmann::json reset = ok("set_entity_status", "{" + entity + R"(,"statusDefinitionId":")" + todo + R"("})");
    EXPECT_EQ(reset.at("id"), set.at("id"));
    EXPECT_EQ(reset.at("status_definition_id"), todo);
    EXPECT_EQ(reset.at("note"), nullptr);
    EXPECT_EQ(ok("get_entity_status", "{" + entity + "}"), reset);
    EXPECT_EQ(call("set_entity_status", "{" + entity + R"(,"statusDefinitionId":"status_none"})"),
              "error:FOREIGN KEY constraint failed");
    // The refused call must leave the earlier status in place; the same record as before is still
    // answered.
    EXPECT_EQ(ok("get_entity_status", "{" + entity + "}"), reset);
    EXPECT_EQ(count("SELECT COUNT(*) FROM entity_statuses"), 1);
}

// Links are neither merged nor made unique, and an entity sees those in which it is the source as
// well as those in which it is the target.
TEST_F(WorkspaceCommandsTest, LinksListBothDirectionsAndResourcesTheirEntity) {
    const std::string a_to_b =
        R"({"sourceType":"project","sourceId":"A","targetType":"asset","targetId":"B","relationshipType":"uses"})";
    const std::string first = create("create_entity_link", a_to_b);
    const std::string second = create("create_entity_link", a_to_b);
    EXPECT_NE(first, second);
    EXPECT_TRUE(first.starts_with("link_"));
    // Entity A is both ends of this link, so it matches in both directions but must be listed only
    // once.
    const std::string self = create("create_entity_link", R"({"sourceType":"project","sourceId":"A",)"
                                                          R"("targetType":"project","targetId":"A",)"
                                                          R"("relationshipType":"self"})");
    // Creation times are set by hand because links made in quick succession could share a time or
    // not. Now `first` is older, and the other two tie at 2.
    execute("UPDATE entity_links SET created_at = 1 WHERE id = '" + first + "';"
            "UPDATE entity_links SET created_at = 2 WHERE id IN ('" + second + "', '" + self + "');");
    // Ties go to the greater id. The ids are generated, so the expected order is worked out here
    // from the ids themselves.
    const std::string tied = second > self ? second + " " + self : self + " " + second;
    EXPECT_EQ(column("list_entity_links", R"({"entityType":" project ","entityId":"A"})", "id"), tied + " " + first);
    // Seen from the target, both copies of the first link appear with "A" as their source. The
    // link from A to itself has nothing to do with B and stays out.
    EXPECT_EQ(column("list_entity_links", R"({"entityType":"asset","entityId":"B"})", "source_id"), "A A");
    EXPECT_EQ(call("list_entity_links", R"({"entityType":"Project","entityId":"A"})"), "ok:[]");
    // Three members are blank but only the first is reported, so the order in which they are
    // checked is part of the answer.
    EXPECT_EQ(call("create_entity_link", R"({"sourceType":" ","sourceId":"A","targetType":" ","targetId":"B",)"
                                         R"("relationshipType":" "})"),
              "error:source_type is required");

    // A blank path and a missing address both become null, so a resource may point nowhere. The
    // broken metadata is stored as it is.
    nlohmann::json resource = ok("create_attached_resource", R"({"entityType":"project","entityId":"A",)"
                                                             R"("resourceType":"doc","title":"Spec sheet",)"
                                                             R"("localPath":"  ","metadataJson":"{bad"})");
    EXPECT_TRUE(resource.value("id", "").starts_with("resource_"));
    EXPECT_EQ(resource.at("local_path"), nullptr);
    EXPECT_EQ(resource.at("external_url"), nullptr);
    EXPECT_EQ(resource.at("metadata_json"), "{bad");
    EXPECT_EQ(resource.at("created_at"), resource.at("updated_at"));
    EXPECT_EQ(column("list_attached_resources", R"({"entityType":"project","entityId":"A"})", "title"),
              "Spec sheet");
    // The same id under another type is another entity: "A" has a resource as a project and none
    // as an asset.
    EXPECT_EQ(call("list_attached_resources", R"({"entityType":"asset","entityId":"A"})"), "ok:[]");
}

}  // namespace
}  // namespace tovik::workspace
