/*
 * Stores custom prompts as a parent row in ai_saved_prompts plus numbered rows in
 * ai_saved_prompt_versions, and compares two stored versions. A save validates its input before
 * opening the database, then inserts or finds the parent, adds the next version and finally points
 * the parent at it. Policy conflicts found in the body are stored with the version and returned,
 * but do not stop the save. A comparison reads both bodies and writes nothing.
 */
#include "step_config/saved_prompts.h"

#include <nlohmann/json.hpp>

#include "json/writer.h"
#include "step_config/media_record_ids.h"
#include "step_config/prompt_policy.h"
#include "store/time_and_ids/clock.h"
#include "store/sqlite/connection.h"
#include "store/sqlite/query.h"
#include "store/sqlite/transaction.h"
#include "support/text.h"

namespace tovik::step_config {

namespace {

// The prefix with which OpenAI secret API keys begin.
constexpr std::string_view k_secret_key_prefix = "sk-";

// Looks up one body by prompt and version number, and turns a missing row into an error so that
// callers always have text to work with.
Result<std::string> read_prompt_version_body(store::Database& connection, std::string_view prompt_id,
                                             std::int64_t version) {
    auto body = TRY(store::query_row(
        connection, "SELECT prompt_body FROM ai_saved_prompt_versions WHERE prompt_id=?1 AND version_number=?2",
        [](const store::Row& row) { return row.text(0); }, prompt_id, version));
    if (!body)
        return fail("Prompt version not found");
    return std::move(*body);
}

}  // namespace

Result<nlohmann::json> save_prompt_version(const records::SavePromptInput& input) {
    // The trimmed name is what gets stored. The body is trimmed just to test for emptiness and is
    // stored as it was given.
    const std::string name(support::trim_white_space(input.name));
    if (name.empty() || support::trim_white_space(input.prompt_body).empty())
        return fail("Add a prompt name and prompt body");
    if (input.prompt_body.size() > 8000)
        return fail("Keep custom prompt instructions under 8,000 characters");
    if (input.prompt_body.find(k_secret_key_prefix) != std::string::npos)
        return fail("Do not put API keys or other credentials in a prompt");
    if (input.scope_type != "account" && input.scope_type != "responsibility" && input.scope_type != "step")
        return fail("Choose a supported prompt scope");
    if (input.scope_type != "account" && (!input.scope_id || input.scope_id->empty()))
        return fail("Choose where this prompt should be available");
    // An account scope may come without an ID and is then stored as an empty string. The same form
    // is used in the comparison with the stored row, so an absent ID and an empty one count as
    // equal.
    const std::string scope_id = input.scope_id.value_or("");

    auto connection = TRY(store::open_database());
    // The prompt row, its version and the current-version pointer are written together, so
    // a failure never leaves a prompt without a current version.
    auto transaction = TRY(store::Transaction::begin(connection, store::TransactionKind::Immediate));
    std::string id;
    // A given ID has to name an existing prompt, so a caller cannot create one under an ID of its
    // own.
    if (input.id) {
        struct Scope {
            std::string scope_type, scope_id, skill_id, capability_id;
        };
        auto stored = TRY(store::query_row(
            connection, "SELECT scope_type,scope_id,skill_id,capability_id FROM ai_saved_prompts WHERE id=?1",
            [](const store::Row& row) -> Result<Scope> {
                return Scope{TRY(row.text(0)), TRY(row.text(1)), TRY(row.text(2)), TRY(row.text(3))};
            },
            *input.id));
        if (!stored)
            return fail("The saved prompt no longer exists");
        // Scope, skill and capability are fixed when the prompt is created. A later save may
        // change the name and add a body, but cannot move the prompt, with its earlier versions,
        // to another step.
        if (stored->scope_type != input.scope_type || stored->scope_id != scope_id ||
            stored->skill_id != input.skill_id || stored->capability_id != input.capability_id)
            return fail("This prompt belongs to a different step or capability");
        id = *input.id;
    } else {
        id = new_media_record_id("prompt");
    }
    const std::int64_t now = store::now_ms();
    // For an existing prompt the ID is already taken and the insert is ignored, which keeps the
    // first creation time and base prompt. The new name reaches that row through the update
    // further down.
    TRY(store::execute(connection,
                       "INSERT OR IGNORE INTO ai_saved_prompts(id,name,scope_type,scope_id,skill_id,capability_id,"
                       "base_prompt_id,base_prompt_version,deprecated,created_at,updated_at)VALUES(?1,?2,?3,?4,?5,?6,"
                       "?7,?8,0,?9,?9)",
                       id, name, input.scope_type, scope_id, input.skill_id, input.capability_id,
                       input.base_prompt_id, input.base_prompt_version, now));
    // Numbering is per prompt. With no versions MAX is NULL, so COALESCE gives 0 and the result is
    // 1; with versions 1 to 3 it is 4. The immediate transaction keeps two saves from computing
    // the same number.
    const std::int64_t version = TRY(store::query_integer(
        connection, "SELECT COALESCE(MAX(version_number),0)+1 FROM ai_saved_prompt_versions WHERE prompt_id=?1", id));
    const std::string version_id = new_media_record_id("prompt-version");
    nlohmann::json conflicts = prompt_policy_conflicts(input.prompt_body);
    TRY(store::execute(connection,
                       "INSERT INTO ai_saved_prompt_versions(id,prompt_id,version_number,prompt_body,"
                       "required_variables_json,optional_variables_json,provider_requirements_json,"
                       "model_requirements_json,output_schema_compatible,test_status,policy_conflicts_json,created_at)"
                       "VALUES(?1,?2,?3,?4,'[]','[]','{}','{}',1,'untested',?5,?6)",
                       version_id, id, version, input.prompt_body, json::to_text(conflicts), now));
    // Runs after the version insert, so the pointer names a row that already exists.
    TRY(store::execute(connection, "UPDATE ai_saved_prompts SET name=?2,current_version_id=?3,updated_at=?4 WHERE id=?1",
                       id, name, version_id, now));
    TRY(transaction.commit());
    return nlohmann::json{{"id", id},
                          {"versionId", version_id},
                          {"version", version},
                          {"policyConflicts", std::move(conflicts)},
                          {"lockedLayersRemainAuthoritative", true}};
}

Result<nlohmann::json> compare_prompt_versions(const records::ComparePromptInput& input) {
    auto connection = TRY(store::open_database());
    std::string left = TRY(read_prompt_version_body(connection, input.prompt_id, input.left_version));
    std::string right = TRY(read_prompt_version_body(connection, input.prompt_id, input.right_version));
    // Has to be computed before the reply is built, because both strings are moved into it.
    const bool changed = left != right;
    return nlohmann::json{{"leftVersion", input.left_version},
                          {"rightVersion", input.right_version},
                          {"left", std::move(left)},
                          {"right", std::move(right)},
                          {"changed", changed}};
}

}  // namespace tovik::step_config
