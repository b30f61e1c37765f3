/*
 * Copies one criteria value into the two places where a worker keeps step settings: the rows of
 * worker_steps and the JSON text of the plan version the worker points at as active. Both passes
 * pick steps with the same predicate and receive the same on/off flag, worked out once, so
 * matching steps get equal values in both places. The table rows go first, and a failure there
 * returns before the plan is read.
 */
#include "steps/candidate_profile_criteria.h"

#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "json/parse.h"
#include "json/writer.h"
#include "records/engine/json_forms.h"
#include "records/workers/plan_definition.h"
#include "records/workers/step_type.h"
#include "steps/forms/item_step_forms.h"
#include "store/sqlite/statement.h"

namespace tovik::steps {

namespace step_types = records::step_types;

// The settings may be any JSON value, so the object test comes before the key lookup. A missing
// key, a null or a number under the key gives false and not an error.
bool takes_profile_criteria(const nlohmann::json& settings) {
    if (!settings.is_object())
        return false;
    auto source = settings.find(settings::score_items_criteria_source.key);
    return source != settings.end() && source->is_string() && *source == "candidate_profile";
}

namespace {

// The query can narrow by worker and step type only. The criteria source sits inside the JSON
// text, so each row is parsed and tested here, and a row that does not match keeps its old
// updated_at.
Result<> update_worker_steps(store::Database& connection, std::string_view worker_id,
                             const nlohmann::json& criteria, bool enabled, int64_t now) {
    auto select = TRY(connection.prepare(
        "SELECT id,config_json FROM worker_steps WHERE worker_id=?1 AND step_type='score_items'"));
    TRY(select.bind_all(worker_id));
    // Every row is read before the first update.
    std::vector<std::pair<std::string, std::string>> rows = TRY(
        store::list_rows(select, [](const store::Row& row) -> Result<std::pair<std::string, std::string>> {
            return std::pair{TRY(row.text(0)), TRY(row.text(1))};
        }));
    for (auto& [id, config_json] : rows) {
        // Text that does not parse becomes an empty object, which fails the test below, so the
        // stored text is left as it was.
        nlohmann::json settings = json::parse_json_or_empty_object(config_json);
        if (!takes_profile_criteria(settings))
            continue;
        // Replaces the whole criteria value, or adds the key when it is absent; the other settings
        // are written back with it.
        settings["criteria"] = criteria;
        auto update = TRY(connection.prepare(
            "UPDATE worker_steps SET config_json=?2,is_enabled=?3,updated_at=?4 WHERE id=?1"));
        // Values bind by parameter number, so the id comes first although ?1 stands last in the
        // SQL.
        TRY(update.bind_all(id, json::to_text(settings), enabled, now));
        TRY(update.run());
    }
    return {};
}

// The plan is stored as one JSON document, so changing a single step means reading the whole plan
// and writing it back.
Result<> update_active_plan(store::Database& connection, std::string_view worker_id,
                            const nlohmann::json& criteria, bool enabled) {
    auto select = TRY(
        connection.prepare("SELECT p.id,p.plan_json FROM workers w JOIN responsibility_plan_versions p ON "
                           "p.id=w.active_plan_version_id WHERE w.id=?1"));
    TRY(select.bind_all(worker_id));
    // The inner join gives no row when the worker does not exist or its active version matches no
    // plan. That counts as success with nothing to change.
    if (!TRY(select.step()))
        return {};
    std::string version_id = TRY(select.row().text(0));
    auto plan = records::read_from_text<records::ResponsibilityPlanDefinition>(TRY(select.row().text(1)));
    if (!plan)
        return {};
    bool changed = false;
    for (records::ResponsibilityPlanStep& step : plan->steps) {
        if (step.display_type != step_types::score_items || !takes_profile_criteria(step.configuration))
            continue;
        step.configuration["criteria"] = criteria;
        step.enabled = enabled;
        changed = true;
    }
    // Without a matching step the plan row is not rewritten, so its text stays exactly as stored.
    if (!changed)
        return {};
    auto update = TRY(connection.prepare("UPDATE responsibility_plan_versions SET plan_json=?2 WHERE id=?1"));
    TRY(update.bind_all(version_id, records::serialize_plan_definition(*plan)));
    return update.run();
}

}  // namespace

Result<> apply_candidate_profile_criteria(store::Database& connection, std::string_view worker_id,
                                          const nlohmann::json& criteria, int64_t now) {
    // An empty array, null or an object gives false, yet the value is still written: with [] the
    // matching steps end up holding [] and switched off.
    bool enabled = criteria.is_array() && !criteria.empty();
    TRY(update_worker_steps(connection, worker_id, criteria, enabled, now));
    return update_active_plan(connection, worker_id, criteria, enabled);
}

}  // namespace tovik::steps
