/*
 * Resolves the plan version behind a request overview and builds a JSON report around it from
 * several separate lookups. The entry point checks that the tables exist, finds the version
 * through the run or else through the worker, then hands the parsed definition to linked_step and
 * the version's ids to change_events. The run id alone drives the lookups of decisions and
 * execution target. Store errors are not passed on: they turn into null, a reason text, or a list
 * that is empty or cut short, so a caller can't tell them from missing data.
 */
#include "ai/inspector_plan_diagnostics.h"

#include <limits>

#include <nlohmann/json.hpp>

#include "ai/inspector_values.h"
#include "json/parse.h"
#include "store/sqlite/query.h"

namespace tovik::ai {

namespace {

// The two template fields are optional because their columns may be NULL; the entry point then
// looks for them inside plan_json.
struct PlanVersion {
    std::string id;
    std::string worker_id;
    std::int64_t version_number = 0;
    std::string plan_json;
    std::optional<std::string> template_id;
    std::optional<std::int64_t> template_version;
    std::string source;
};

// Reads by position, so both version queries in load_responsibility_plan_diagnostics must select
// the same seven columns in this order. One column that fails to read fails the whole row.
Result<PlanVersion> read_plan_version(const store::Row& row) {
    return PlanVersion{TRY(row.text(0)),          TRY(row.text(1)),          TRY(row.integer(2)), TRY(row.text(3)),
                       TRY(row.optional_text(4)), TRY(row.optional_integer(5)), TRY(row.text(6))};
}

// Returns a copy of the first step whose recipeStageIds holds the stage as an exact string. With
// step A listing "s1" and step B listing "s1" and "s2", stage "s1" gives A and "s2" gives B.
// Members of another type are passed over, so one odd step doesn't hide the ones after it.
nlohmann::json linked_step(const nlohmann::json& definition, const std::optional<std::string>& stage) {
    if (!stage || !definition.is_object())
        return nullptr;
    auto steps = definition.find("steps");
    // The {"unreadable": true} object made for a plan that doesn't parse has no steps and leaves
    // here.
    if (steps == definition.end() || !steps->is_array())
        return nullptr;
    for (const auto& step : *steps) {
        if (!step.is_object())
            continue;
        auto stages = step.find("recipeStageIds");
        if (stages == step.end() || !stages->is_array())
            continue;
        // The type test has to come first, because get_ref throws on an element that isn't a
        // string.
        for (const auto& element : *stages)
            if (element.is_string() && element.get_ref<const std::string&>() == *stage)
                return step;
    }
    return nullptr;
}

nlohmann::json execution_decisions(store::Database& connection, const std::string& run_id) {
    nlohmann::json decisions = nlohmann::json::array();
    // Ordering by id as well gives decisions with the same created_at a fixed order.
    auto statement = connection.prepare(
        "SELECT plan_step_id,decision,reason,created_at FROM plan_execution_decisions WHERE worker_run_id=?1 ORDER BY "
        "created_at,id");
    if (!statement || !statement->bind_all(run_id))
        return decisions;
    while (true) {
        auto stepped = statement->step();
        // The end of the rows and a step error both stop the loop; decisions read before an error
        // are kept.
        if (!stepped || !*stepped)
            break;
        const store::Row row = statement->row();
        auto step_id = row.text(0);
        auto decision = row.text(1);
        auto reason = row.text(2);
        auto created = row.integer(3);
        // A row with a column that fails to read is left out, and the loop goes on with the next
        // row.
        if (step_id && decision && reason && created)
            decisions.push_back(
                {{"planStepId", *step_id}, {"decision", *decision}, {"reason", *reason}, {"createdAt", *created}});
    }
    return decisions;
}

nlohmann::json execution_target(store::Database& connection, const std::string& run_id) {
    // One column speaks for the whole group. If worker_runs had it but lacked another column named
    // below, the second query would fail and the result would also be null.
    auto present = store::query_bool(
        connection, "SELECT EXISTS(SELECT 1 FROM pragma_table_info('worker_runs') WHERE name='resolved_execution_location')");
    if (!present || !*present)
        return nullptr;
    auto target = store::query_row(
        connection,
        "SELECT requested_execution_location,resolved_execution_location,execution_host_type,execution_host_id,"
        "execution_target_validation_json,handoff_state,cancellation_state,capability_resolution_json,"
        "connection_resolution_json FROM worker_runs WHERE id=?1",
        [](const store::Row& row) -> Result<nlohmann::json> {
            auto host_id = TRY(row.optional_text(3));
            return nlohmann::json{
                {"requestedLocation", TRY(row.text(0))},
                {"resolvedLocation", TRY(row.text(1))},
                {"hostType", TRY(row.text(2))},
                {"hostId", text_or_null(host_id)},
                {"validation", decoded_or(TRY(row.optional_text(4)), nlohmann::json::object())},
                {"handoffState", TRY(row.text(5))},
                {"cancellationState", TRY(row.text(6))},
                {"capabilityResolution", decoded_or(TRY(row.optional_text(7)), nlohmann::json::object())},
                {"connectionResolution", decoded_or(TRY(row.optional_text(8)), nlohmann::json::object())},
            };
        },
        run_id);
    if (!target || !*target)
        return nullptr;
    // Two layers are unwrapped here: the Result and the optional row inside it.
    return std::move(**target);
}

// Events of the worker that name no plan version are included beside those of this version, so
// they appear in the report of each version of that worker. Events tied to another version are
// left out.
nlohmann::json change_events(store::Database& connection, const PlanVersion& version) {
    nlohmann::json events = nlohmann::json::array();
    auto statement = connection.prepare(
        "SELECT step_id,event_type,metadata_json,created_at FROM plan_change_events WHERE worker_id=?1 AND "
        "(plan_version_id=?2 OR plan_version_id IS NULL) ORDER BY created_at,id");
    if (!statement || !statement->bind_all(version.worker_id, version.id))
        return events;
    while (true) {
        auto stepped = statement->step();
        if (!stepped || !*stepped)
            break;
        const store::Row row = statement->row();
        auto step_id = row.optional_text(0);
        auto event = row.text(1);
        auto metadata = row.optional_text(2);
        auto created = row.integer(3);
        // step_id and metadata are Results around optionals, so this test rejects only read
        // errors. A NULL step id passes and becomes null in the JSON.
        if (step_id && event && metadata && created)
            events.push_back({{"stepId", *step_id ? nlohmann::json(**step_id) : nlohmann::json()},
                              {"event", *event},
                              {"metadata", decoded_or(*metadata, nlohmann::json::object())},
                              {"createdAt", *created}});
    }
    return events;
}

}  // namespace

nlohmann::json load_responsibility_plan_diagnostics(store::Database& connection, const nlohmann::json& overview) {
    // Checked up front so that a database without these tables gets its own reason. Without the
    // check, the version query would fail and the request would be reported as not linked to a
    // plan.
    auto tables = store::query_bool(
        connection,
        "SELECT EXISTS(SELECT 1 FROM sqlite_master WHERE type='table' AND name='responsibility_plan_versions') AND "
        "EXISTS(SELECT 1 FROM sqlite_master WHERE type='table' AND name='plan_execution_decisions')");
    if (!tables || !*tables)
        return {{"available", false}, {"reason", "This database predates responsibility-plan diagnostics."}};
    const auto run_id = text_member(overview, "runId");
    // The overview keeps the worker's id under "responsibility"; it is matched against workers.id
    // below.
    const auto worker_id = text_member(overview, "responsibility");
    const auto stage = text_member(overview, "stage");
    // Starts as a success without a row, so a request with neither id ends in the "not linked"
    // answer. A run id decides alone: if the run has no plan version, the worker's active one is
    // not tried, as it need not be the version the run used.
    Result<std::optional<PlanVersion>> version = std::optional<PlanVersion>{};
    if (run_id)
        version = store::query_row(connection,
                                   "SELECT p.id,p.worker_id,p.version_number,p.plan_json,p.template_id,"
                                   "p.template_version,p.source FROM worker_runs r JOIN responsibility_plan_versions p "
                                   "ON p.id=r.plan_version_id WHERE r.id=?1",
                                   read_plan_version, *run_id);
    else if (worker_id)
        version = store::query_row(connection,
                                   "SELECT p.id,p.worker_id,p.version_number,p.plan_json,p.template_id,"
                                   "p.template_version,p.source FROM workers w JOIN responsibility_plan_versions p "
                                   "ON p.id=w.active_plan_version_id WHERE w.id=?1",
                                   read_plan_version, *worker_id);
    if (!version || !*version)
        return {{"available", false}, {"reason", "This request is not linked to a responsibility plan."}};
    const PlanVersion& plan = **version;

    auto parsed = tovik::json::parse(plan.plan_json);
    // A plan that doesn't parse still gives a full report, because the id, number, source and
    // events come from columns and other tables.
    const nlohmann::json definition = parsed ? std::move(*parsed) : nlohmann::json{{"unreadable", true}};
    nlohmann::json template_id = nullptr;
    // The column wins over the definition's own templateId, which is read only when the column is
    // NULL.
    if (plan.template_id)
        template_id = *plan.template_id;
    else if (auto text = text_member(definition, "templateId"))
        template_id = *text;
    nlohmann::json template_version = nullptr;
    if (plan.template_version) {
        template_version = *plan.template_version;
    } else if (definition.is_object() && definition.contains("templateVersion")) {
        // definition is const, and the const operator[] requires an existing key, hence the
        // contains test above.
        const auto& value = definition["templateVersion"];
        // Takes only integers that fit a signed 64-bit value. 3 is kept; 9223372036854775808 is
        // held as unsigned, is one above the maximum and leaves null, as does 3.0, which is a
        // float.
        if (value.is_number_integer() &&
            (!value.is_number_unsigned() ||
             value.get<std::uint64_t>() <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())))
            template_version = value.get<std::int64_t>();
    }
    // Without a run id the decisions are an empty array and the target is null, even when the
    // worker led to a plan. A set requestStageId with a null linkedStep means that no step in the
    // definition lists that stage.
    return {
        {"available", true},
        {"planVersionId", plan.id},
        {"versionNumber", plan.version_number},
        {"templateId", std::move(template_id)},
        {"templateVersion", std::move(template_version)},
        {"source", plan.source},
        {"runId", run_id ? nlohmann::json(*run_id) : nlohmann::json()},
        {"requestStageId", stage ? nlohmann::json(*stage) : nlohmann::json()},
        {"linkedStep", linked_step(definition, stage)},
        {"definition", definition},
        {"executionDecisions", run_id ? execution_decisions(connection, *run_id) : nlohmann::json::array()},
        {"executionTarget", run_id ? execution_target(connection, *run_id) : nlohmann::json()},
        {"changeEvents", change_events(connection, plan)},
    };
}

}  // namespace tovik::ai
