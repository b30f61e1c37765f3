/*
 * Both entry points prepare drafts through one helper, which calls the grounding step with the
 * drafting services. They differ in the step id they pass and in what a failure does: the step
 * returns it to its caller, while the preparation after a run prints it to the error stream and
 * returns normally.
 */
#include "runs/local/seller_message_step.h"

#include <iostream>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "grounding/drafting_services.h"
#include "grounding/marketplace_message_step.h"

namespace tovik::runs {

namespace {

std::string plural(std::int64_t count) {
    return count == 1 ? "" : "s";
}

std::string seller_message_sentence(const grounding::SellerDraftCounts& counts) {
    // The names bind by the order in which the struct declares its fields, so reordering those
    // would silently swap the numbers in the sentence.
    const auto [created, prepared, handled] = counts;
    if (created == 0 && prepared == 0 && handled == 0)
        return "No new listings needed a seller message.";
    // Counts of 2, 0 and 0 give "Prepared 2 seller messages for review."; 2, 1 and 0 fall through
    // to the sentence that lists all three.
    if (prepared == 0 && handled == 0)
        return "Prepared " + std::to_string(created) + " seller message" + plural(created) + " for review.";
    return "New drafts: " + std::to_string(created) + ". Already prepared: " + std::to_string(prepared) +
           ". Previously sent or dismissed: " + std::to_string(handled) + ".";
}

Result<grounding::SellerDraftCounts> prepare_run_messages(std::string_view worker_id, std::string_view run_id,
                                                          const std::optional<std::string>& worker_step_id) {
    return grounding::run_prepare_marketplace_messages_step(worker_id, run_id, worker_step_id,
                                                            grounding::drafting_services());
}

}  // namespace

Result<nlohmann::json> seller_message_step_output(std::string_view worker_id, std::string_view run_id,
                                                  std::string_view worker_step_id) {
    auto counts = prepare_run_messages(worker_id, run_id, std::string(worker_step_id));
    if (!counts)
        return fail("Seller message preparation failed: " + counts.error());
    // Listings handled earlier do not ask for a review: counts of 0, 0 and 3 leave
    // `reviewRequired` false.
    return nlohmann::json{{"draftsCreated", counts->drafts_created},
                          {"draftsAlreadyPrepared", counts->drafts_already_prepared},
                          {"listingsPreviouslyHandled", counts->listings_previously_handled},
                          {"reviewRequired", counts->drafts_created + counts->drafts_already_prepared > 0},
                          {"deliveryMode", "copy_required"},
                          {"message", seller_message_sentence(*counts)}};
}

void prepare_seller_messages_after_run(std::string_view worker_id, std::string_view run_id) {
    // No step id is passed, since these drafts belong to the run as a whole.
    if (auto prepared = prepare_run_messages(worker_id, run_id, std::nullopt); !prepared)
        std::cerr << "[tovik-message-composer] draft preparation did not stop the deterministic run: "
                  << prepared.error() << '\n';
}

}  // namespace tovik::runs
