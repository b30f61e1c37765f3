/*
 * Brings untouched example news workers up to a newer shape with a topic filter, then returns the
 * overview. bootstrap_tovik picks workers by template, has_earlier_shape and is_held rule out
 * those that were changed or are in use, and upgrade_example rewrites the rest. Checks and changes
 * share one transaction, and a failure returns before the commit. An upgraded worker has four
 * steps and no longer matches the three-step shape, so later calls pass it by.
 */
#include "workers/templates/example_bootstrap.h"

#include <array>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "json/parse.h"
#include "json/value_equality.h"
#include "json/writer.h"
#include "records/workers/step_type.h"
#include "run_records/worker_records.h"
#include "store/time_and_ids/clock.h"
#include "store/sqlite/connection.h"
#include "store/time_and_ids/ids.h"
#include "store/sqlite/query.h"
#include "store/sqlite/statement.h"
#include "store/sqlite/transaction.h"
#include "workers/plans/plan_versions.h"
#include "workers/views/worker_list.h"
#include "workers/definition/worker_queries.h"

namespace tovik::workers {

namespace {

// The front page the example news watcher was first made with.
constexpr std::string_view k_news_front_page = "https://news.ycombinator.com";

// What a stored step must match: its type and settings. Labels and positions are not compared.
struct ExampleStep {
    records::StepType step_type;
    nlohmann::json settings;
};

// These values are only compared with stored steps, never written. Changing one would stop
// existing examples from being recognised.
std::array<ExampleStep, 3> earlier_example_shape() {
    return {{
        {records::step_types::open_page, {{"url", k_news_front_page}}},
        {records::step_types::extract_links, {{"selector", ".titleline > a"}}},
        {records::step_types::save_result,
         {{"content", "This validation result confirms local result persistence."}, {"title", "AI news preview"}}},
    }};
}

nlohmann::json ai_topic_filter() {
    nlohmann::json rules = nlohmann::json::array();
    for (const char* keyword : {"AI", "artificial intelligence", "machine learning", "LLM", "LLMs", "OpenAI",
                                "ChatGPT", "Anthropic", "Claude", "DeepSeek", "neural network", "language model"})
        rules.push_back({{"field", "title"}, {"operator", "contains_phrase"}, {"value", keyword}});
    return {{"matchMode", "any"}, {"rules", std::move(rules)}};
}

// Steps are compared pairwise in the order given, and a disabled step counts as a change. The size
// test comes first because it keeps steps[i] in range here and steps[2] in range in
// upgrade_example.
bool has_earlier_shape(const std::vector<records::WorkerStep>& steps) {
    const auto shape = earlier_example_shape();
    if (steps.size() != shape.size())
        return false;
    for (size_t i = 0; i < shape.size(); ++i) {
        const records::WorkerStep& step = steps[i];
        if (step.step_type != shape[i].step_type || !step.is_enabled)
            return false;
        // Settings are compared as parsed JSON, so spacing in the stored text does not matter;
        // text that cannot be parsed counts as changed.
        auto settings = json::parse(step.config_json);
        if (!settings || !json::values_equal(*settings, shape[i].settings))
            return false;
    }
    return true;
}

// A run still going, or a plan version the user or an installation made, keeps the worker
// as it is.
Result<bool> is_held(store::Database& connection, std::string_view worker_id) {
    // The second test does not look at the version's status, so even a superseded version from
    // another source holds the worker.
    return store::query_bool(
        connection,
        "SELECT EXISTS(SELECT 1 FROM worker_runs WHERE worker_id=?1 AND status IN "
        "('running','paused','waiting','approval_required')) OR EXISTS(SELECT 1 FROM responsibility_plan_versions "
        "WHERE worker_id=?1 AND source != 'legacy_adapter')",
        worker_id);
}

// Expects steps that passed has_earlier_shape, since steps[2] is taken to be the save step. The
// unique index on worker and position would refuse the filter at 2 while the save step was still
// there.
Result<> upgrade_example(store::Database& connection, const records::Worker& worker,
                         const std::vector<records::WorkerStep>& steps) {
    // The save step moves first, so that the filter can take its position.
    TRY(store::execute(
        connection, "UPDATE worker_steps SET position=3,label='Save new matching stories',config_json=?2 WHERE id=?1",
        steps[2].id, json::to_text(nlohmann::json{{"title", "AI news"}})));
    const std::string filter_id = store::new_id("step");
    const int64_t now = store::now_ms();
    TRY(store::execute(
        connection,
        "INSERT INTO worker_steps(id,worker_id,position,step_type,label,config_json,is_enabled,created_at,"
        "updated_at) VALUES(?1,?2,2,'filter_items','Keep titles matching AI topics',?3,1,?4,?4)",
        filter_id, worker.id, json::to_text(ai_topic_filter()), now));
    // The old version gives up its active status before ensure_active_plan_version runs, because
    // the table allows one active version per worker. The worker's reference to it is cleared in
    // between, and the step rows are already in their new form by then.
    TRY(store::execute(connection, "UPDATE responsibility_plan_versions SET status='superseded' WHERE worker_id=?1 AND "
                                   "status='active'",
                       worker.id));
    TRY(run_records::set_active_plan_version(connection, worker.id, std::nullopt, store::now_ms()));
    TRY(ensure_active_plan_version(connection, worker));
    return {};
}

}  // namespace

Result<records::Dashboard> bootstrap_tovik() {
    store::Database connection = TRY(store::open_database());
    {
        // An immediate transaction takes SQLite's write lock at the start, so no other connection
        // can start a run or edit a step between the checks and the update.
        auto transaction = TRY(store::Transaction::begin(connection, store::TransactionKind::Immediate));
        for (const records::Worker& worker : TRY(query_worker_summaries(connection, std::nullopt))) {
            if (worker.template_id != "ai-news-scout")
                continue;
            auto steps = TRY(load_worker_steps(connection, worker.id));
            // The shape is tested first, so is_held queries the database only for workers that
            // could be upgraded.
            if (!has_earlier_shape(steps) || TRY(is_held(connection, worker.id)))
                continue;
            TRY(upgrade_example(connection, worker, steps));
        }
        TRY(transaction.commit());
    }
    // Read after the block has closed, so the overview is built from committed rows with the
    // transaction object gone.
    return get_tovik_overview(connection);
}

}  // namespace tovik::workers
