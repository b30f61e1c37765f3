/*
 * Turns the saved listings of one run into review drafts, one after another, until the limit of
 * visited listings is reached. A library-installed worker takes its settings from its resolved
 * drafting step; another worker takes the questions from its recipe and the limit from its plan.
 * For each listing the stored draft decides whether to count it, stop, or call
 * prepare_message_draft. Listings that lack an AI setup are reported together after the loop,
 * while a draft that is not grounded ends the step at once.
 */
#include "grounding/marketplace_message_step.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "grounding/drafting_services.h"
#include "grounding/message_draft_preparation.h"
#include "json/parse.h"
#include "json/value_helpers.h"
#include "records/workers/step_type.h"
#include "step_config/drafting_account.h"
#include "step_config/step_routes.h"
#include "store/sqlite/connection.h"
#include "store/sqlite/query.h"
#include "store/row_readers/row_readers.h"
#include "store/sqlite/statement.h"
#include "support/text.h"

namespace tovik::grounding {

namespace {

using nlohmann::json;

constexpr std::int64_t k_default_drafts_per_run = 3;

struct SavedListing {
    std::string id;
    std::optional<std::string> title;
};

Result<SavedListing> read_saved_listing(const store::Row& row) {
    return SavedListing{TRY(row.text(0)), TRY(row.optional_text(1))};
}

// State of the one draft row picked for a listing. current_grounded makes in SQL much the same
// test as is_grounded_version makes on a fresh draft, so a change to the accepted statuses has to
// reach both places.
struct LatestDraft {
    bool dismissed = false;
    bool has_current = false;
    bool sent = false;
    bool current_grounded = false;
};

// Reads by position: the query must keep the order dismissed, has a current version, has a sent
// version, current version is grounded.
Result<LatestDraft> read_latest_draft(const store::Row& row) {
    return LatestDraft{TRY(row.boolean(0)), TRY(row.boolean(1)), TRY(row.boolean(2)), TRY(row.boolean(3))};
}

// 0 counts as 1, 12 and above as 12; anything but a non-negative integer as the default.
std::int64_t drafts_per_run(const json& value) {
    auto count = tovik::json::non_negative_integer(value);
    if (!count)
        return k_default_drafts_per_run;
    // Clamping the unsigned value before the cast keeps a count beyond the signed range from
    // turning negative; 5 stays 5 and 40 becomes 12.
    return static_cast<std::int64_t>(std::clamp<std::uint64_t>(*count, 1, 12));
}

// A disabled step of the right type is passed over and the search goes on. The result points into
// `steps`, so the parsed plan has to outlive it.
const json* find_enabled_prepare_message_step(const json& steps) {
    for (const json& step : steps)
        if (tovik::json::is_json_text(tovik::json::member_or_null(step, "displayType"),
                                      records::step_types::prepare_message.id())) {
            // A missing or non-boolean flag counts as disabled; the text "true" does not switch
            // the step on.
            const json& enabled = tovik::json::member_or_null(step, "enabled");
            if (enabled.is_boolean() && enabled.get<bool>())
                return &step;
        }
    return nullptr;
}

// One stage with the strategy is enough. A recipe left null because it was absent or unreadable
// has no stages array and gives false.
bool generates_messages_with_ai(const json& recipe) {
    const json& stages = tovik::json::member_or_null(recipe, "stages");
    if (!stages.is_array())
        return false;
    return std::ranges::any_of(stages, [](const json& stage) {
        return tovik::json::is_json_text(
            tovik::json::member_or_null(tovik::json::member_or_null(stage, "messageStrategy"), "strategy"),
            "ai_generated");
    });
}

// The plan of the run, else the worker's active plan; nothing when there is none.
Result<std::optional<std::string>> read_run_plan_text(store::Database& connection, std::string_view worker_id,
                                                      std::string_view run_id) {
    // A store without the plan table, or a failure of this check, counts as having no plan, which
    // leaves the caller on the default limit.
    auto has_plans = store::query_bool(
        connection, "SELECT EXISTS(SELECT 1 FROM sqlite_master WHERE type='table' AND name='responsibility_plan_versions')");
    if (!has_plans || !*has_plans)
        return std::optional<std::string>{};
    // Where runs have the column, only the run's own plan version is read, and a run without one
    // yields nothing. The active plan below serves stores whose runs lack the column, or a failure
    // of this check.
    auto has_column =
        store::query_bool(connection, "SELECT EXISTS(SELECT 1 FROM pragma_table_info('worker_runs') WHERE "
                                      "name='plan_version_id')");
    if (has_column && *has_column)
        return store::query_row(connection,
                                "SELECT p.plan_json FROM worker_runs r JOIN responsibility_plan_versions p ON "
                                "p.id=r.plan_version_id WHERE r.id=?1 AND r.worker_id=?2",
                                store::read_text_row, run_id, worker_id);
    auto active = store::query_row(connection,
                                   "SELECT p.plan_json FROM responsibility_plan_versions p JOIN workers w ON "
                                   "w.id=p.worker_id WHERE w.id=?1 AND p.id=w.active_plan_version_id",
                                   store::read_text_row, worker_id);
    return active ? *active : std::optional<std::string>{};
}

// Has static lifetime, so recipe_questions can bind a reference to it when the recipe holds no
// answers.
const json& recipe_null() {
    static const json null_value;
    return null_value;
}

// The stock question stands in only for a value that is not an array. Entries that are not text
// are dropped, so [] or [1] gives an empty list and ["Any scratches?", 1] gives one question.
std::vector<std::string> recipe_questions(const json& recipe) {
    const json* found = tovik::json::json_lookup_dot_path(recipe, "inputs.answers");
    const json& answers = found ? *found : recipe_null();
    const json& chosen = tovik::json::object_member(answers, "sellerQuestions")
                             ? answers.at("sellerQuestions")
                             : tovik::json::member_or_null(answers, "questions");
    if (!chosen.is_array())
        return {"Is this still available?"};
    std::vector<std::string> questions;
    for (const json& question : chosen)
        if (question.is_string())
            questions.push_back(question.get<std::string>());
    return questions;
}

std::string attention_detail(std::string_view grounding_status) {
    if (grounding_status == "missing_information")
        return "Review the missing information in Updates.";
    if (grounding_status == "provider_unavailable")
        return "Check the selected account in Settings and the request in the AI Inspector.";
    return "Review the draft\u2019s grounding checks in the AI Inspector.";
}

bool is_grounded_version(const items::MessageDraftVersion& version) {
    return (version.validation_status == "grounded" || version.validation_status == "grounded_review_required") &&
           !support::trim_white_space(version.message_body).empty();
}

}  // namespace

Result<SellerDraftCounts> run_prepare_marketplace_messages_step(
    std::string_view worker_id, std::string_view run_id, const std::optional<std::string>& worker_step_id,
    const std::shared_ptr<const ai::execution::AiExecutionServices>& services) {
    store::Database connection = TRY(store::open_database());
    const bool installed = TRY(step_config::worker_has_library_installation(connection, worker_id));
    std::optional<step_config::DraftingStep> drafting_step;
    if (installed) {
        // An installed worker drafts on behalf of a particular step, so without a step id the zero
        // counts are returned as a success.
        if (!worker_step_id)
            return SellerDraftCounts{};
        drafting_step = TRY(
            step_config::resolve_drafting_action_account(connection, worker_id, std::string(run_id), *worker_step_id,
                                                         records::step_types::prepare_marketplace_messages.id()));
    }

    auto recipe_text = TRY(store::query_row(connection, "SELECT recipe_json FROM worker_recipes WHERE worker_id=?1",
                                            store::read_text_row, worker_id));
    json recipe;
    // Unreadable text leaves `recipe` null. A worker that is not installed then stops at the next
    // check, while an installed one goes on with the stock question unless its step sets an
    // intent.
    if (recipe_text)
        if (auto parsed = tovik::json::parse(*recipe_text))
            recipe = std::move(*parsed);
    if (!generates_messages_with_ai(recipe) && !installed)
        return SellerDraftCounts{};

    std::int64_t limit = k_default_drafts_per_run;
    if (drafting_step) {
        limit = drafts_per_run(tovik::json::member_or_null(drafting_step->configuration, "maxDraftsPerRun"));
    } else if (auto plan_text = TRY(read_run_plan_text(connection, worker_id, run_id))) {
        // A plan that cannot be parsed or has no steps array keeps the default limit. A readable
        // steps array without an enabled message step ends the call with zeros instead.
        auto plan = tovik::json::parse(*plan_text);
        const json& steps = plan ? tovik::json::member_or_null(*plan, "steps") : json();
        if (steps.is_array()) {
            const json* step = find_enabled_prepare_message_step(steps);
            if (!step)
                return SellerDraftCounts{};
            const json& configuration = tovik::json::member_or_null(*step, "configuration");
            limit = drafts_per_run(tovik::json::member_or_null(configuration, "maxDraftsPerRun"));
        }
    }

    std::vector<std::string> questions = recipe_questions(recipe);
    std::vector<std::string> topics;
    std::optional<std::string> tone;
    if (drafting_step) {
        const json& configuration = drafting_step->configuration;
        const json& intent = tovik::json::member_or_null(configuration, "intent");
        // A non-blank intent replaces the recipe's questions as a whole rather than joining them,
        // and is passed on untrimmed.
        if (intent.is_string() && !support::trim_white_space(intent.get_ref<const std::string&>()).empty())
            questions = {intent.get<std::string>()};
        if (const json& allowed = tovik::json::member_or_null(configuration, "allowedTopics"); allowed.is_array())
            for (const json& topic : allowed)
                if (topic.is_string())
                    topics.push_back(topic.get<std::string>());
        if (const json& wanted = tovik::json::member_or_null(configuration, "tone"); wanted.is_string())
            tone = wanted.get<std::string>();
    }
    const std::string stage_id = drafting_step ? drafting_step->plan_step_id : std::string("prepare-seller-message");

    std::vector<SavedListing> listings;
    {
        // Ordering by creation time and id makes a repeated call over the same listings visit the
        // same leading ones. The enclosing block ends the statement's life before the loop drafts
        // through this connection.
        store::Statement query = TRY(connection.prepare("SELECT id,title,source_url FROM worker_results WHERE "
                                                        "worker_id=?1 AND worker_run_id=?2 ORDER BY created_at,id"));
        TRY(query.bind_all(worker_id, run_id));
        listings = TRY(store::list_rows(query, read_saved_listing));
    }
    SellerDraftCounts counts;
    std::int64_t need_setup = 0;
    std::int64_t visited = 0;
    for (const SavedListing& listing : listings) {
        // The limit counts visited listings, not new drafts. With a limit of 3 and five listings,
        // the first two already drafted, only the third is drafted and the last two are not looked
        // at.
        if (visited++ >= limit)
            break;
        // Sorting by `dismissed` first puts a live draft ahead of a dismissed one, however recent,
        // so a listing counts as dismissed only when no live draft of it remains.
        auto latest = TRY(store::query_row(
            connection,
            "SELECT dismissed,current_version_id IS NOT NULL,sent_version_id IS NOT NULL, EXISTS(SELECT 1 FROM "
            "message_draft_versions v WHERE v.id=message_drafts.current_version_id AND v.draft_id=message_drafts.id "
            "AND v.validation_status IN ('grounded','grounded_review_required') AND length(trim(v.message_body))>0) "
            "FROM message_drafts WHERE worker_id=?1 AND worker_run_id=?2 AND result_id=?3 ORDER BY dismissed,"
            "updated_at DESC,id LIMIT 1",
            read_latest_draft, worker_id, run_id, listing.id));
        if (latest && (latest->dismissed || latest->sent)) {
            ++counts.listings_previously_handled;
            continue;
        }
        // A saved version that is not grounded stops the whole step, so a retry neither replaces
        // it nor counts it as prepared. A draft row without a current version falls through and is
        // prepared again.
        if (latest && latest->has_current) {
            if (!latest->current_grounded)
                return fail("Review the saved seller draft before retrying this action.");
            ++counts.drafts_already_prepared;
            continue;
        }
        if (!services)
            return fail(std::string(k_drafting_not_set_up));
        records::ComposeMessageDraftInput input;
        input.worker_id = std::string(worker_id);
        input.worker_run_id = std::string(run_id);
        input.result_id = listing.id;
        input.intent = "initial_inquiry";
        input.channel = "Marketplace";
        input.subject = listing.title;
        input.user_approved_questions = questions;
        input.tone_preference = tone;
        input.optional_inclusions = topics;
        input.maximum_output_length = 1200;
        items::MessageDraft draft =
            TRY(prepare_message_draft(connection, std::move(input), stage_id, std::nullopt, *services));
        // A draft without a current version id matches no version, which is why end() is ruled out
        // before the dereference below.
        auto current = std::ranges::find_if(draft.versions, [&](const items::MessageDraftVersion& version) {
            return draft.current_version_id && version.id == *draft.current_version_id;
        });
        if (current != draft.versions.end() && is_grounded_version(*current)) {
            ++counts.drafts_created;
        } else if (draft.status == "setup_required") {
            // Counting instead of failing lets the loop finish. If three visited listings end as
            // created, setup_required and created, the step fails with 1 listing waiting for an
            // account and 2 prepared drafts.
            ++need_setup;
        } else {
            return fail("Prepared " + std::to_string(counts.drafts_already_prepared + counts.drafts_created) +
                        " seller messages for review. One listing still needs attention. " +
                        attention_detail(draft.grounding_status));
        }
    }
    if (need_setup > 0)
        return fail("Connect an AI account to prepare seller messages for " + std::to_string(need_setup) +
                    " saved listings. Prepared drafts: " +
                    std::to_string(counts.drafts_already_prepared + counts.drafts_created));
    return counts;
}

}  // namespace tovik::grounding
