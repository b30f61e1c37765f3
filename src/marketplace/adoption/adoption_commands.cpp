/*
 * Takes the dialog's arguments, runs the review, the preview or the adoption, and shapes the
 * result as an answer. The review and the preview each open their own connection and rebuild the
 * review from the store, so nothing is remembered between calls. What links one call to the next
 * is the digest the caller sends back, together with the answers, and both go to the merge.
 * Adoption runs in a transaction of its own behind `adopt_library_update`; here its result is only
 * wrapped.
 */
#include "marketplace/adoption/adoption_commands.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "ipc/command_args.h"
#include "records/engine/container_kinds.h"
#include "marketplace/adoption/library_adoption.h"
#include "store/sqlite/connection.h"
#include "store/sqlite/transaction.h"

namespace tovik::marketplace::adoption {
namespace {

using Args = ipc::CommandArgs;
using Context = ipc::CommandContext;
using Answer = platform::shell::AnswerBody;

// The review arrives as finished JSON text and is passed on as text, without being parsed and
// written again.
Result<Answer> review_library_adoption_command(const Args& args, const Context&) {
    std::string trial = TRY(args.required<std::string>("trialWorkerId"));
    return Answer::from_text(TRY(review_library_adoption(trial)));
}

Result<nlohmann::json> preview_library_update_command(const Args& args, const Context&) {
    std::string trial = TRY(args.required<std::string>("trialWorkerId"));
    std::string digest = TRY(args.required<std::string>("reviewedDigest"));
    UpdateAnswers answers = TRY(args.required<UpdateAnswers>("choices"));
    return preview_library_update(trial, digest, answers);
}

Result<Answer> adopt_library_update_command(const Args& args, const Context&) {
    std::string trial = TRY(args.required<std::string>("trialWorkerId"));
    std::string digest = TRY(args.required<std::string>("reviewedDigest"));
    UpdateAnswers answers = TRY(args.required<UpdateAnswers>("choices"));
    return ipc::written_answer(TRY(adopt_library_update(trial, digest, answers)));
}

}  // namespace

Result<std::string> review_library_adoption(std::string_view trial_worker_id,
                                            const std::optional<records::TrustConfiguration>& trust) {
    store::Database connection = TRY(store::open_database());
    // Deferred and never committed: one consistent view of the store while the review is
    // read, and nothing it computes can stay behind.
    auto transaction = TRY(store::Transaction::begin(connection, store::TransactionKind::Deferred));
    LibraryAdoptionReview review = TRY(build_library_adoption_review(connection, trial_worker_id, trust));
    return write_library_adoption_review_json(review);
}

Result<nlohmann::json> preview_library_update(std::string_view trial_worker_id, std::string_view reviewed_digest,
                                              const UpdateAnswers& answers,
                                              const std::optional<records::TrustConfiguration>& trust) {
    store::Database connection = TRY(store::open_database());
    auto transaction = TRY(store::Transaction::begin(connection, store::TransactionKind::Deferred));
    LibraryAdoptionReview review = TRY(build_library_adoption_review(connection, trial_worker_id, trust));
    // The merge works on the review just rebuilt, not on the one the dialog shows;
    // `reviewed_digest` stands for the latter, so the two can be told apart.
    AdoptedPlan adopted = TRY(merge_library_update(connection, review, reviewed_digest, answers));
    // Counts the merged actions themselves, not their listings under plan steps: an action listed
    // by two steps counts once here, yet appears under both in "steps".
    int64_t enabled = std::ranges::count_if(adopted.steps, &records::WorkerStep::is_enabled);
    return nlohmann::json{{"enabledActions", enabled}, {"steps", preview_plan_steps(adopted)}};
}

nlohmann::json preview_plan_steps(const AdoptedPlan& adopted) {
    nlohmann::json steps = nlohmann::json::array();
    for (const records::ResponsibilityPlanStep& step : adopted.plan.steps) {
        nlohmann::json actions = nlohmann::json::array();
        // A plan step holds only action ids, so each is looked up in the merged actions. An id
        // without an action is left out: a step listing a, b and c where b is unknown shows two
        // actions, and a step with no match keeps an empty "actions" array.
        for (const std::string& id : step.worker_step_ids) {
            auto action = std::ranges::find(adopted.steps, id, &records::WorkerStep::id);
            if (action != adopted.steps.end())
                actions.push_back({{"enabled", action->is_enabled}, {"label", action->label}});
        }
        steps.push_back({{"actions", std::move(actions)}, {"enabled", step.enabled}, {"title", step.title}});
    }
    return steps;
}

// Only the preview is registered with `StoreUse::reads`; the other two take the table's default
// for that argument.
void register_adoption_commands(ipc::CommandTable& table) {
    table.add("review_library_adoption", ipc::Execution::synchronous, review_library_adoption_command);
    table.add("preview_library_update", ipc::Execution::synchronous, preview_library_update_command,
              ipc::StoreUse::reads);
    table.add("adopt_library_update", ipc::Execution::synchronous, adopt_library_update_command);
}

}  // namespace tovik::marketplace::adoption
