#include "workers/readiness/isolated_test_evidence.h"

#include <map>
#include <optional>
#include <vector>

#include <nlohmann/json.hpp>

#include "json/parse.h"
#include "json/value_helpers.h"
#include "records/workers/step_type.h"
#include "store/sqlite/statement.h"

namespace tovik::workers {

namespace {

struct ActionCheck {
    const records::WorkerStep* step = nullptr;
    // Read at the first step run of the action that the test runs hold, since most actions
    // have none: none when the settings are not an object.
    std::optional<nlohmann::json> saved_settings;
    bool settings_read = false;
    std::string outcome = "unchecked";
    std::optional<std::string> run_id;
    std::optional<std::string> other_settings_run_id;
};

bool same_settings(const ActionCheck& check, const std::string& settings_text) {
    if (settings_text == check.step->config_json)
        return true;
    auto settings = json::parse(settings_text);
    return settings && settings->is_object() && *settings == *check.saved_settings;
}

}  // namespace

Result<nlohmann::json> load_isolated_test_evidence(store::Database& connection, std::string_view worker_id,
                                                   std::string_view plan_version_id,
                                                   std::span<const records::WorkerStep> steps,
                                                   const std::set<std::string>& linked_step_ids) {
    std::vector<ActionCheck> checks;
    for (const records::WorkerStep& step : steps) {
        if (!step.is_enabled || step.step_type == records::step_types::call_task || !linked_step_ids.contains(step.id))
            continue;
        ActionCheck check;
        check.step = &step;
        checks.push_back(std::move(check));
    }
    std::map<std::string, size_t, std::less<>> by_id;
    for (size_t i = 0; i < checks.size(); ++i)
        by_id.emplace(checks[i].step->id, i);

    auto statement = TRY(connection.prepare(R"sql(
WITH recent AS (SELECT id,started_at FROM worker_runs WHERE worker_id=?1 AND plan_version_id=?2
  AND execution_mode IN ('test_step','test_from_here') ORDER BY started_at DESC,id DESC LIMIT ?3)
SELECT r.id,s.worker_step_id,s.status,s.step_type_snapshot,COALESCE(s.repair_config_json,s.config_json_snapshot),
CASE WHEN json_valid(s.output_json) AND (json_type(s.output_json,'$.previewOnly')='true'
  OR json_type(s.output_json,'$.dryRun')='true') THEN 1 ELSE 0 END
FROM recent r LEFT JOIN worker_step_runs s ON s.worker_run_id=r.id AND s.status IN ('completed','failed')
  AND EXISTS(SELECT 1 FROM worker_steps w WHERE w.id=s.worker_step_id AND w.worker_id=?1 AND w.is_enabled=1)
ORDER BY r.started_at DESC,r.id DESC,s.position DESC,s.id DESC)sql"));
    TRY(statement.bind_all(worker_id, plan_version_id, 20));
    std::set<std::string> reviewed_runs;
    while (TRY(statement.step())) {
        const store::Row row = statement.row();
        std::string run_id = TRY(row.text(0));
        reviewed_runs.insert(run_id);
        auto step_id = TRY(row.optional_text(1));
        if (!step_id)
            continue;
        auto found = by_id.find(*step_id);
        if (found == by_id.end())
            continue;
        ActionCheck& check = checks[found->second];
        if (!check.settings_read) {
            if (auto settings = json::parse(check.step->config_json); settings && settings->is_object())
                check.saved_settings = std::move(*settings);
            check.settings_read = true;
        }
        if (!check.saved_settings)
            continue;
        auto status = TRY(row.text(2));
        auto step_type = TRY(row.optional_text(3));
        auto settings_text = TRY(row.optional_text(4));
        bool preview = TRY(row.boolean(5));
        if (!step_type || !settings_text)
            continue;
        bool same_text = *settings_text == check.step->config_json;
        if (!same_text) {
            auto settings = json::parse(*settings_text);
            if (!settings || !settings->is_object())
                continue;
        }
        if (*step_type == check.step->step_type && same_settings(check, *settings_text)) {
            if (check.run_id)
                continue;
            check.run_id = run_id;
            check.outcome = status == "failed" ? "failed" : preview ? "previewed" : "passed";
        } else if (!check.other_settings_run_id) {
            check.other_settings_run_id = run_id;
        }
    }

    nlohmann::json listed = nlohmann::json::array();
    int64_t passed = 0, failed = 0, previewed = 0;
    for (const ActionCheck& check : checks) {
        passed += check.outcome == "passed";
        failed += check.outcome == "failed";
        previewed += check.outcome == "previewed";
        // Members set one by one: an initializer list would copy every value it holds.
        nlohmann::json entry = nlohmann::json::object();
        entry["actionId"] = check.step->id;
        entry["label"] = check.step->label;
        entry["outcome"] = check.outcome;
        entry["runId"] = json::text_or_null(check.run_id);
        entry["otherSettingsRunId"] = json::text_or_null(check.other_settings_run_id);
        listed.push_back(std::move(entry));
    }
    nlohmann::json summary{{"windowLimit", 20},
                           {"reviewedRuns", reviewed_runs.size()},
                           {"eligibleActions", checks.size()},
                           {"passed", passed},
                           {"failed", failed},
                           {"previewed", previewed}};
    return nlohmann::json{{"summary", std::move(summary)}, {"checks", std::move(listed)}};
}

}  // namespace tovik::workers
