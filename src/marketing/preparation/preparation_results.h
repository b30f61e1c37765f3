#pragma once
// What a marketing preparation produced as a new version for review, prepared apart from
// its storing so that a run stores it in the transaction that checks the run still wants
// it, through the ordinary artifact and draft saves, and naming exactly which version was
// stored.

#include <optional>
#include <variant>

#include <nlohmann/json_fwd.hpp>

#include "marketing/preparation/preparation_context.h"
#include "records/marketing/marketing_content_inputs.h"
#include "support/result.h"

namespace tovik::store {
class Database;
}

namespace tovik::marketing {

// A copy of the result's `validation`, with `groundedFallback` true when the result's
// routing used the grounded fallback and the copy is an object; none without validation.
std::optional<nlohmann::json> validation_with_grounded_fallback(const nlohmann::json& result);

// What a preparation produced, ready to be stored and not yet in the store: the version
// of a brand brief or content plan (the artifact's type says which), or of a draft, and the
// skill's answer that made it (none for the user's own text, always a draft).
struct PreparedMarketingWork {
    std::variant<records::MarketingArtifactInput, records::MarketingDraftInput> version;
    std::optional<nlohmann::json> skill_result;
};

// A brand brief or content plan accepted from the AI.
PreparedMarketingWork prepare_artifact_version(const MarketingPreparationContext& context, const nlohmann::json& result);

// Draft copy accepted from the AI (`copy` is output.content, untrimmed).
PreparedMarketingWork prepare_draft_version(const MarketingPreparationContext& context, const nlohmann::json& result,
                                            const std::string& copy);

// The user's own text for the draft step (no AI request), or the sentence that refuses it.
Result<PreparedMarketingWork> prepare_user_supplied_draft(const MarketingPreparationContext& context);

// Stores the version on the caller's connection, inside the caller's transaction, and
// answers the `MarketingPreparationOutcome` that names it: an AI version is found again by
// the request id that made it, also when that request had been stored before. Answers
// the save's refusal or the store's text; then the caller's transaction must not commit.
Result<nlohmann::json> store_prepared_marketing_work(store::Database& connection, const PreparedMarketingWork& work);

}  // namespace tovik::marketing
