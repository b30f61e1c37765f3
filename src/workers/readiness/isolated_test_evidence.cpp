/*
 * Matches recent finished test steps against the actions of a plan version and gives each action
 * one outcome. It first builds an ActionCheck for each eligible step, then walks the test rows
 * from newest to oldest and fills those checks, and last turns them into the evidence and its
 * totals. The walk relies on the row order of the query: the first matching row decides an action
 * and later ones are passed over.
 */
#include "workers/readiness/isolated_test_evidence.h"

#include <map>
#include <optional>
#include <vector>

#include <nlohmann/json.hpp>

#include "json/parse.h"
#include "records/workers/step_type.h"
#include "store/sqlite/statement.h"

namespace tovik::workers {

namespace {

// How many of the newest test runs of the version are looked at.
constexpr int64_t k_test_run_window = 20;

// The state of one action while the rows are walked. `step` points into the caller's `steps`, and
// `outcome` stays "unchecked" unless a row with the same type and settings turns up.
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

// Equal text is enough; otherwise the parsed values are compared, so {"a":1,"b":2} matches
// {"b":2,"a":1}. Requires `saved_settings` to be set, as it is dereferenced without a test.
bool same_settings(const ActionCheck& check, const std::string& settings_text) {
    if (settings_text == check.step->config_json)
        return true;
    auto settings = json::parse(settings_text);
    return settings && settings->is_object() && *settings == *check.saved_settings;
}

}  // namespace

Result<records::IsolatedTestEvidence> load_isolated_test_evidence(store::Database& connection,
                                                                  std::string_view worker_id,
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

    // The LEFT JOIN keeps a test run that has no finished step as a row with a null step id, so it
    // still counts as reviewed. Within a run the later positions come first. Settings repaired
    // during the run take the place of the snapshot, because they are what is compared with the
    // saved ones.
    auto statement = TRY(connection.prepare(R"sql(
WITH recent AS (SELECT id,started_at FROM worker_runs WHERE worker_id=?1 AND plan_version_id=?2
  AND execution_mode IN ('test_step','test_from_here') ORDER BY started_at DESC,id DESC LIMIT ?3)
SELECT r.id,s.worker_step_id,s.status,s.step_type_snapshot,COALESCE(s.repair_config_json,s.config_json_snapshot),
CASE WHEN json_valid(s.output_json) AND (json_type(s.output_json,'$.previewOnly')='true'
  OR json_type(s.output_json,'$.dryRun')='true') THEN 1 ELSE 0 END
FROM recent r LEFT JOIN worker_step_runs s ON s.worker_run_id=r.id AND s.status IN ('completed','failed')
  AND EXISTS(SELECT 1 FROM worker_steps w WHERE w.id=s.worker_step_id AND w.worker_id=?1 AND w.is_enabled=1)
ORDER BY r.started_at DESC,r.id DESC,s.position DESC,s.id DESC)sql"));
    TRY(statement.bind_all(worker_id, plan_version_id, k_test_run_window));
    std::set<std::string> reviewed_runs;
    while (TRY(statement.step())) {
        const store::Row row = statement.row();
        std::string run_id = TRY(row.text(0));
        // Added before any row is skipped; a set, since a run gives one row for each finished
        // step.
        reviewed_runs.insert(run_id);
        auto step_id = TRY(row.optional_text(1));
        if (!step_id)
            continue;
        auto found = by_id.find(*step_id);
        if (found == by_id.end())
            continue;
        ActionCheck& check = checks[found->second];
        // Parsed once per action, and the flag is set even when parsing fails, so bad settings are
        // not parsed again for each row.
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
        // A tested text that is no JSON object is dropped here, so it counts neither as a match
        // nor as a test on other settings.
        if (!same_text) {
            auto settings = json::parse(*settings_text);
            if (!settings || !settings->is_object())
                continue;
        }
        if (*step_type == check.step->step_type && same_settings(check, *settings_text)) {
            if (check.run_id)
                continue;
            check.run_id = run_id;
            // Failure outranks preview: a failed step whose output says dryRun is "failed", not
            // "previewed".
            check.outcome = status == "failed" ? "failed" : preview ? "previewed" : "passed";
        } else if (!check.other_settings_run_id) {
            // The newest test of this step on another type or other settings, noted whether or not
            // a match is found. If run 3 used changed settings and run 2 passed on the saved ones,
            // the action is "passed" by run 2 with run 3 noted here.
            check.other_settings_run_id = run_id;
        }
    }

    records::IsolatedTestEvidence evidence;
    evidence.checks.reserve(checks.size());
    records::IsolatedTestSummary& summary = evidence.summary;
    for (ActionCheck& check : checks) {
        // Each comparison adds 0 or 1. The totals are taken before `outcome` is moved into the
        // evidence below.
        summary.passed += check.outcome == "passed";
        summary.failed += check.outcome == "failed";
        summary.previewed += check.outcome == "previewed";
        evidence.checks.push_back({.action_id = check.step->id,
                                   .label = check.step->label,
                                   .other_settings_run_id = std::move(check.other_settings_run_id),
                                   .outcome = std::move(check.outcome),
                                   .run_id = std::move(check.run_id)});
    }
    summary.window_limit = k_test_run_window;
    summary.reviewed_runs = static_cast<int64_t>(reviewed_runs.size());
    summary.eligible_actions = static_cast<int64_t>(checks.size());
    return evidence;
}

}  // namespace tovik::workers
