#pragma once
// Saving and removing AI provider connections. A save writes the key under a new entry
// name first, switches the row to it, and deletes the old key afterwards through the
// pending deletions, so no key is ever left without a row or a pending deletion. Saves
// and removals of the process run one at a time; once one has ended by an exception
// (other than an allocation failure), every later one of the process fails with "The
// secure credential store is unavailable.".

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "ai/provider_connections.h"
#include "records/ai/ai_configuration_inputs.h"
#include "records/ai/ai_provider_inputs.h"
#include "store/sqlite/database.h"
#include "support/result.h"

namespace tovik::ai {

// The fixed values of one provider kind that a save writes, with the user's choices.
struct ProviderConnectionProfile {
    std::string provider_id;
    std::string display_name;
    std::optional<std::string> id;
    std::optional<std::int64_t> expected_revision;
    std::optional<std::string> general_model;
    nlohmann::json capability_defaults;
    nlohmann::json capabilities;
    std::string base_url;
};

// The profile of each kind, or the sentence refusing the chosen model.
Result<ProviderConnectionProfile> openai_connection_profile(const records::TextConfigurationInput& input);
Result<ProviderConnectionProfile> claude_connection_profile(const records::TextConfigurationInput& input);
Result<ProviderConnectionProfile> google_connection_profile(const records::GoogleConfigurationInput& input);

// Saves the connection with `api_key` (trimmed) and answers it as committed. Blocks on the
// credential store; call it from the blocking pool.
Result<AiProviderConfiguration> save_provider_connection(store::Database& connection,
                                                         const ProviderConnectionProfile& profile,
                                                         std::string_view api_key);

// Marks the connection for removal, deletes its keys, then its row. When the credential
// store refuses, the row stays "removal_pending" and a repeated removal finishes the job.
Result<> remove_ai_provider_configuration(store::Database& connection, std::string_view id,
                                          std::optional<std::int64_t> expected_revision);

}  // namespace tovik::ai
