/*
 * Describes each record once, as an ordered list of column names and kinds bound to a table name.
 * The functions on RecordTable use that order for the SELECT list, the INSERT columns and
 * placeholders, the reading of rows and the keys of the JSON answer. A change to a list therefore
 * changes the SQL and the answers together, and the places that build RecordValues by hand must
 * follow it. The column names must also exist in the store's tables.
 */
#include "workspace/record_kinds.h"

namespace tovik::workspace {
namespace {

// The kind steers only how a column is read. insert_record binds by what the value itself holds,
// so a null given for a `text` column is not stopped on this side.
constexpr ColumnKind text = ColumnKind::text;
constexpr ColumnKind optional_text = ColumnKind::optional_text;
constexpr ColumnKind integer = ColumnKind::integer;
constexpr ColumnKind optional_integer = ColumnKind::optional_integer;
constexpr ColumnKind optional_real = ColumnKind::optional_real;

// A column added in the middle shifts the ones after it: every hand-built value list for the
// record has to gain a value at the same position.
constexpr Column k_workspace[] = {
    {"id", text}, {"name", text}, {"description", optional_text}, {"created_at", integer}, {"updated_at", integer}};
// workspace_id is plain text, so a project is read as belonging to a workspace; records that can
// do without one use optional_text.
constexpr Column k_project[] = {{"id", text},
                                {"workspace_id", text},
                                {"title", text},
                                {"type", text},
                                {"status", text},
                                {"description", optional_text},
                                {"created_at", integer},
                                {"updated_at", integer}};
// Columns ending in _json are ordinary text here. The answer carries them as an escaped JSON
// string, not as a nested object: a stored {"a":1} is written as "{\"a\":1}", and the receiver has
// to parse it a second time.
constexpr Column k_asset[] = {{"id", text},
                              {"project_id", text},
                              {"kind", text},
                              {"title", text},
                              {"source", optional_text},
                              {"local_path", optional_text},
                              {"external_url", optional_text},
                              {"metadata_json", optional_text},
                              {"created_at", integer},
                              {"updated_at", integer}};
// event_at is the time of the event and created_at that of the row, so the two can differ. There
// is no updated_at, and a query on this record cannot sort by it through this list.
constexpr Column k_timeline_event[] = {{"id", text},
                                       {"project_id", text},
                                       {"event_type", text},
                                       {"title", text},
                                       {"description", optional_text},
                                       {"event_at", integer},
                                       {"metadata_json", optional_text},
                                       {"created_at", integer}};
// The colour and description may be null; in the answer their keys are still present, with the
// value null.
constexpr Column k_tag[] = {{"id", text},
                            {"name", text},
                            {"color", optional_text},
                            {"description", optional_text},
                            {"created_at", integer},
                            {"updated_at", integer}};
// The row holds only the tag's identifier. Its name and colour belong to tag_record and need a
// join or a second read.
constexpr Column k_entity_tag[] = {
    {"id", text}, {"entity_type", text}, {"entity_id", text}, {"tag_id", text}, {"created_at", integer}};
// create_location fills these eleven columns by position. Latitude and longitude have the same
// kind and stand side by side, so exchanging them in one place only would go unnoticed.
constexpr Column k_location[] = {{"id", text},
                                 {"name", text},
                                 {"city", optional_text},
                                 {"region", optional_text},
                                 {"country", optional_text},
                                 {"timezone", optional_text},
                                 {"latitude", optional_real},
                                 {"longitude", optional_real},
                                 {"metadata_json", optional_text},
                                 {"created_at", integer},
                                 {"updated_at", integer}};
// The four columns between id and created_at identify a tie. add_entity_location spells their
// names out in its conflict clause and its WHERE, so a rename here has to be repeated there.
constexpr Column k_entity_location[] = {{"id", text},
                                        {"entity_type", text},
                                        {"entity_id", text},
                                        {"location_id", text},
                                        {"relationship_type", text},
                                        {"created_at", integer}};
// entity_type stands without an entity_id: a view refers to a kind of entity, not to a single one.
constexpr Column k_saved_view[] = {{"id", text},
                                   {"workspace_id", text},
                                   {"name", text},
                                   {"entity_type", text},
                                   {"query", optional_text},
                                   {"filters_json", optional_text},
                                   {"sort_json", optional_text},
                                   {"created_at", integer},
                                   {"updated_at", integer}};
// is_terminal is an integer because no column kind is boolean. The answer shows a stored 1 as the
// number 1, not as true; the same goes for required, enabled, has_images and has_artifacts in the
// tables below.
constexpr Column k_status_definition[] = {{"id", text},
                                          {"scope", text},
                                          {"value", text},
                                          {"label", text},
                                          {"color", optional_text},
                                          {"sort_order", integer},
                                          {"is_terminal", integer},
                                          {"metadata_json", optional_text},
                                          {"created_at", integer},
                                          {"updated_at", integer}};
// Only updated_at is kept, so the answer cannot tell when the entity first got a status. The label
// and colour stay in status_definition_record, reached through status_definition_id.
constexpr Column k_entity_status[] = {{"id", text},
                                      {"entity_type", text},
                                      {"entity_id", text},
                                      {"status_definition_id", text},
                                      {"note", optional_text},
                                      {"updated_at", integer}};
// list_entity_links names the source and target columns and created_at in its own SQL text, which
// does not follow a rename made here.
constexpr Column k_entity_link[] = {{"id", text},
                                    {"source_type", text},
                                    {"source_id", text},
                                    {"target_type", text},
                                    {"target_id", text},
                                    {"relationship_type", text},
                                    {"metadata_json", optional_text},
                                    {"created_at", integer}};
// local_path, external_url and metadata_json are neighbours of one kind; create_attached_resource
// must pass them in this order.
constexpr Column k_attached_resource[] = {{"id", text},
                                          {"entity_type", text},
                                          {"entity_id", text},
                                          {"resource_type", text},
                                          {"title", text},
                                          {"local_path", optional_text},
                                          {"external_url", optional_text},
                                          {"metadata_json", optional_text},
                                          {"created_at", integer},
                                          {"updated_at", integer}};
// project_id may be null while workspace_id may not, so a reminder can belong to a workspace
// without a project. due_at is a plain integer: this record has no form for a reminder without a
// due time.
constexpr Column k_reminder[] = {{"id", text},
                                 {"workspace_id", text},
                                 {"project_id", optional_text},
                                 {"entity_type", text},
                                 {"entity_id", text},
                                 {"title", text},
                                 {"description", optional_text},
                                 {"due_at", integer},
                                 {"state", text},
                                 {"metadata_json", optional_text},
                                 {"created_at", integer},
                                 {"updated_at", integer}};
// template_id is optional, so a checklist can exist without a template.
constexpr Column k_checklist[] = {{"id", text},
                                  {"workspace_id", text},
                                  {"project_id", optional_text},
                                  {"entity_type", text},
                                  {"entity_id", text},
                                  {"template_id", optional_text},
                                  {"title", text},
                                  {"description", optional_text},
                                  {"created_at", integer},
                                  {"updated_at", integer}};
// completed_at is the only optional_integer column in these tables. Null is kept apart from 0,
// which would be a real time, the epoch itself. state and visual_state are separate columns, and
// nothing here derives one from the other.
constexpr Column k_checklist_item[] = {{"id", text},
                                       {"checklist_id", text},
                                       {"title", text},
                                       {"description", optional_text},
                                       {"sort_order", integer},
                                       {"required", integer},
                                       {"state", text},
                                       {"visual_state", text},
                                       {"completed_at", optional_integer},
                                       {"metadata_json", optional_text},
                                       {"created_at", integer},
                                       {"updated_at", integer}};
// Here workspace_id is optional, unlike in projects or integrations, so code that reads it must be
// ready for null.
constexpr Column k_template[] = {{"id", text},
                                 {"workspace_id", optional_text},
                                 {"name", text},
                                 {"template_type", text},
                                 {"description", optional_text},
                                 {"config_json", optional_text},
                                 {"created_at", integer},
                                 {"updated_at", integer}};
// Has entity_type but no entity_id, since a template is not attached to one entity;
// checklist_record has both.
constexpr Column k_checklist_template[] = {{"id", text},
                                           {"workspace_id", optional_text},
                                           {"name", text},
                                           {"description", optional_text},
                                           {"entity_type", text},
                                           {"metadata_json", optional_text},
                                           {"created_at", integer},
                                           {"updated_at", integer}};
// The columns of checklist_item without state, visual_state and completed_at, and with template_id
// in place of checklist_id. Whoever makes an item from this record must supply those three values
// from elsewhere.
constexpr Column k_checklist_template_item[] = {{"id", text},
                                                {"template_id", text},
                                                {"title", text},
                                                {"description", optional_text},
                                                {"sort_order", integer},
                                                {"required", integer},
                                                {"metadata_json", optional_text},
                                                {"created_at", integer},
                                                {"updated_at", integer}};
// config_json is a column like the others, so each answer made from the full list includes it.
constexpr Column k_integration[] = {{"id", text},
                                    {"workspace_id", text},
                                    {"name", text},
                                    {"kind", text},
                                    {"status", text},
                                    {"config_json", optional_text},
                                    {"created_at", integer},
                                    {"updated_at", integer}};
// A rule needs a workspace but not a project; a null project_id is written as null, not left out.
constexpr Column k_automation_rule[] = {{"id", text},
                                        {"workspace_id", text},
                                        {"project_id", optional_text},
                                        {"name", text},
                                        {"trigger_type", text},
                                        {"action_type", text},
                                        {"enabled", integer},
                                        {"config_json", optional_text},
                                        {"created_at", integer},
                                        {"updated_at", integer}};
// This record has last_updated instead of the usual created_at and updated_at pair, so the common
// ORDER BY on updated_at does not fit it.
constexpr Column k_cached_thread[] = {{"id", text},
                                      {"service", text},
                                      {"remote_thread_id", text},
                                      {"title", text},
                                      {"last_updated", integer},
                                      {"origin_kind", text},
                                      {"project_name", optional_text}};
// created_at is not last here: has_images and has_artifacts follow it, which matters when the
// values are listed by hand. Both content columns may be null.
constexpr Column k_thread_turn[] = {{"id", text},
                                    {"thread_id", text},
                                    {"role", text},
                                    {"content_rendered_html", optional_text},
                                    {"content_raw_json", optional_text},
                                    {"artifact_type", optional_text},
                                    {"artifact_source", optional_text},
                                    {"created_at", integer},
                                    {"has_images", integer},
                                    {"has_artifacts", integer}};
// Rows are read by position and these names are not compared with the result's column names. The
// SELECT that feeds this record must therefore return nine columns in exactly this order and of
// these kinds.
constexpr Column k_thread_selection[] = {{"threadId", text},
                                         {"remoteThreadId", text},
                                         {"selectedBy", text},
                                         {"visibleTailScore", integer},
                                         {"selectedTurns", integer},
                                         {"allTurns", integer},
                                         {"currentBranchTurns", integer},
                                         {"lastSourceNodeId", optional_text},
                                         {"createdAt", integer}};

}  // namespace

// A const object at namespace scope is normally private to its source file. The extern
// declarations in the included header give these external linkage, so a new record needs a
// declaration there too. The column arrays have static storage and stay valid while the program
// runs.
const RecordTable workspace_record{"workspaces", k_workspace};
const RecordTable project_record{"projects", k_project};
const RecordTable asset_record{"assets", k_asset};
const RecordTable timeline_event_record{"timeline_events", k_timeline_event};
const RecordTable tag_record{"tags", k_tag};
const RecordTable entity_tag_record{"entity_tags", k_entity_tag};
// list_entity_locations writes "locations" by hand as qualifier and in its join, so this name and
// that SQL must agree.
const RecordTable location_record{"locations", k_location};
const RecordTable entity_location_record{"entity_locations", k_entity_location};
const RecordTable saved_view_record{"saved_views", k_saved_view};
const RecordTable status_definition_record{"status_definitions", k_status_definition};
const RecordTable entity_status_record{"entity_statuses", k_entity_status};
const RecordTable entity_link_record{"entity_links", k_entity_link};
const RecordTable attached_resource_record{"attached_resources", k_attached_resource};
const RecordTable reminder_record{"reminders", k_reminder};
const RecordTable checklist_record{"checklists", k_checklist};
const RecordTable checklist_item_record{"checklist_items", k_checklist_item};
const RecordTable template_record{"templates", k_template};
const RecordTable checklist_template_record{"checklist_templates", k_checklist_template};
const RecordTable checklist_template_item_record{"checklist_template_items", k_checklist_template_item};
const RecordTable integration_record{"integrations", k_integration};
const RecordTable automation_rule_record{"automation_rules", k_automation_rule};
// The table name differs from the record's name here and in the next two records; SQL written by
// hand must use the table name.
const RecordTable cached_thread_record{"threads", k_cached_thread};
const RecordTable thread_turn_record{"turns", k_thread_turn};
// insert_record would use the camelCase keys as column names, which is why this record is for
// reading only.
const RecordTable thread_selection_record{"sync_audits", k_thread_selection};

}  // namespace tovik::workspace
