/*
 * Saves and removes connections so that the credential store and the database, which share no
 * transaction, can be brought back in step after a failure. The profile builders turn user input
 * into fixed values; the save and removal entry points then do their work under one process-wide
 * lock. A new key's slot is listed in ai_pending_key_deletions before the key is written, an old
 * key's slot before it is purged. The new slot leaves the list in the same transaction that points
 * the row at it. Comparing updated_at catches rows that changed in between.
 */
#include "ai/provider_connection_changes.h"

#include <algorithm>

#include "ai/provider_addresses.h"
#include "ai/record_ids.h"
#include "json/writer.h"
#include "platform/credentials/system_credential_store.h"
#include "store/sqlite/statement.h"
#include "store/sqlite/transaction.h"
#include "support/breakable_lock.h"
#include "support/committed_work.h"
#include "support/text.h"

namespace tovik::ai {

namespace {

using nlohmann::json;

// Only one save or removal of the process runs at a time, from its listing to its purge.
// One that throws may have stopped half-way between the credential store and the row, so
// it leaves the lock broken and every later save and removal of the process refuses.
support::BreakableLock& provider_configuration_lock() {
    // A function-local static, built once on first use, so saves and removals share the same lock
    // and the same broken state.
    static support::BreakableLock lock("The secure credential store is unavailable.");
    return lock;
}

const json& openai_capabilities() {
    static const json value = {"reasoning",        "structured_extraction", "classification", "comparison",
                                        "summarization",    "grounded_writing",      "validation",     "vision",
                                        "ocr",              "image_generation",      "video_generation"};
    return value;
}
const json& anthropic_capabilities() {
    static const json value = {"grounded_writing", "validation", "classification",
                                           "summarization",    "reasoning",  "comparison"};
    return value;
}
const json& google_capabilities() {
    static const json value = {"image_generation", "video_generation"};
    return value;
}

// Fills what the provider kinds have in common. The defaults start as an empty object, which
// changes nothing when an update merges it into the stored ones; the caller still has to set the
// capabilities.
ProviderConnectionProfile base_profile(std::string_view kind, const std::optional<std::string>& display_name,
                                       std::string_view default_name, const std::optional<std::string>& id,
                                       const std::optional<std::int64_t>& expected_revision) {
    ProviderConnectionProfile profile;
    profile.provider_id = kind;
    profile.display_name = display_name.value_or(std::string(default_name));
    profile.id = id;
    profile.expected_revision = expected_revision;
    profile.capability_defaults = json::object();
    profile.base_url = provider_base_address(kind);
    return profile;
}

// With or_ignore, a constraint conflict such as a slot that is already listed is skipped and
// counts as success; without it, the conflict comes back as an error.
Result<> mark_pending(store::Database& connection, std::string_view slot, bool or_ignore) {
    store::Statement insert = TRY(connection.prepare(or_ignore
                                                         ? "INSERT OR IGNORE INTO ai_pending_key_deletions(slot) VALUES(?1)"
                                                         : "INSERT INTO ai_pending_key_deletions(slot) VALUES(?1)"));
    TRY(insert.bind_all(slot));
    return insert.run();
}

// Reads the key back and compares it, so that the row is switched only to an entry known to return
// exactly what was written. A failure at any of the three steps ends the save before the database
// row is touched.
Result<> write_and_verify_key(std::string_view entry_name, std::string_view key) {
    auto& store = platform::credentials::system_credential_store();
    const std::string target = credential_target(entry_name);
    if (auto written = store.write(target, key); !written)
        return fail("Could not save the API key. " + credential_error_text(written.error()));
    auto read_back = store.read(target);
    if (!read_back)
        return fail("Could not verify the saved API key. " + credential_error_text(read_back.error()));
    if (*read_back != key)
        return fail("The API key could not be verified after saving.");
    return {};
}

// Points the row at the new key, lists the old key for deletion and unlists the new one, all in a
// single transaction. Were these split, an interruption could leave the key in use on the deletion
// list, or the old key on no list.
Result<AiProviderConfiguration> commit_saved_row(store::Database& connection, const ProviderConnectionProfile& profile,
                                                 const std::string& id, const std::optional<AiProviderConfiguration>& existing,
                                                 const std::string& entry_name) {
    auto transaction = TRY(store::Transaction::begin(connection, store::TransactionKind::Immediate));
    const std::int64_t now = ai_clock_now_ms();
    const std::string reference = secret_reference_for(entry_name);
    const std::string defaults = tovik::json::to_text(profile.capability_defaults);
    if (existing) {
        // COALESCE keeps the stored model when the profile names none. json_patch merges the
        // defaults key by key: patching only "image_generation" leaves a stored "video_generation"
        // as it was. Status and test results are reset because they belonged to the old key. MAX
        // makes the revision grow even if the clock went back: with updated_at 1000 and a clock of
        // 900 it becomes 1001. Capabilities are not updated, only inserted.
        store::Statement update = TRY(connection.prepare(
            "UPDATE ai_provider_configurations SET display_name=?2,status='not_configured',secret_reference=?3,"
            "base_url=?4,general_model=COALESCE(?5,general_model),capability_defaults_json=json_patch("
            "capability_defaults_json,?6),last_tested_at=NULL,last_error_category=NULL,updated_at=MAX(updated_at+1,?7) "
            "WHERE id=?1 AND updated_at=?8"));
        TRY(update.bind_all(id, profile.display_name, reference, profile.base_url, profile.general_model, defaults, now,
                            existing->updated_at));
        TRY(update.run());
        // No row matches if its revision moved after it was read, even when the caller passed no
        // expected revision. Returning here skips the commit.
        if (connection.changes() != 1)
            return fail("This connection changed. Reopen it before replacing its key.");
        // The slot is taken from the row as read before the update, so it names the old key and
        // not the new one.
        TRY(mark_pending(connection, credential_entry_name(*existing), true));
    } else {
        store::Statement insert = TRY(connection.prepare(
            "INSERT INTO ai_provider_configurations(id,provider_id,display_name,status,secret_reference,base_url,"
            "general_model,capability_defaults_json,connection_method,billing_source,authorization_scopes_json,"
            "capabilities_json,enabled,created_at,updated_at) VALUES(?1,?2,?3,'not_configured',?4,?5,?6,?7,'api_key',"
            "'user_api','[\"general_generation\"]',?8,1,?9,?9)"));
        TRY(insert.bind_all(id, profile.provider_id, profile.display_name, reference, profile.base_url,
                            profile.general_model, defaults, tovik::json::to_text(profile.capabilities), now));
        TRY(insert.run());
    }
    // The new slot was listed before its key was written. Without this delete, the purge that
    // follows the save would remove the key the row now uses.
    store::Statement settled = TRY(connection.prepare("DELETE FROM ai_pending_key_deletions WHERE slot=?1"));
    TRY(settled.bind_all(entry_name));
    TRY(settled.run());
    // Read back before the commit, so the answer is the row this transaction wrote and not a later
    // change by another connection.
    auto saved = TRY(find_ai_provider_configuration(connection, id));
    if (!saved)
        return fail("Connection was not saved.");
    TRY(transaction.commit());
    return *saved;
}

// The steps of a save after the key was trimmed. Requires: the caller holds
// provider_configuration_lock().
Result<AiProviderConfiguration> save_holding_lock(store::Database& connection, const ProviderConnectionProfile& profile,
                                                  const std::string& key) {
    const std::string id = profile.id.value_or(new_hashed_record_id("provider", profile.provider_id));
    auto existing = TRY(find_ai_provider_configuration(connection, id));
    // An id given by the caller must belong to an existing row of the same kind, while a freshly
    // made id must not exist yet. This keeps a save from turning, say, an OpenAI connection into a
    // Google one.
    if ((profile.id && (!existing || existing->provider_id != profile.provider_id)) || (!profile.id && existing))
        return fail("The selected connection was removed or belongs to a different provider. Reopen Settings.");
    // A row marked for removal may already have lost its key, so it cannot be revived by a save.
    if (existing && existing->status == "removal_pending")
        return fail("Finish removing this connection in Settings.");
    if (existing && profile.expected_revision && *profile.expected_revision != existing->updated_at)
        return fail("This connection changed. Reopen it before replacing its key.");

    // Each save makes a new entry name under the connection's id, so the old key stays readable
    // until the row has been switched.
    const std::string entry_name = id + "." + new_hashed_record_id("key", id);
    // Has to come before the key is written: if the process stops between the write and the row's
    // commit, the listed slot lets a later purge find the unused key.
    TRY(mark_pending(connection, entry_name, false));
    // The lambda gathers every early return of the two steps into one result, so the purge below
    // runs on failure as well as on success.
    Result<AiProviderConfiguration> saved = [&]() -> Result<AiProviderConfiguration> {
        TRY(write_and_verify_key(entry_name, key));
        return commit_saved_row(connection, profile, id, existing, entry_name);
    }();
    // The purge deletes the old key after a save and the new one after a failure; its own
    // failure leaves them pending for the next save or removal.
    (void)purge_pending_key_deletions(connection, std::nullopt);
    return saved;
}

// The steps of a removal. Requires: the caller holds provider_configuration_lock().
Result<> remove_holding_lock(store::Database& connection, std::string_view id,
                             std::optional<std::int64_t> expected_revision) {
    std::string entry_name;
    {
        // The inner scope ends the transaction before the credential store is called, so the
        // database is not held locked during that work.
        auto transaction = TRY(store::Transaction::begin(connection, store::TransactionKind::Immediate));
        auto existing = TRY(find_ai_provider_configuration(connection, id));
        if (!existing)
            return fail("Provider configuration not found");
        // Without an expected revision the removal goes ahead whatever the row's current one is.
        if (expected_revision && *expected_revision != existing->updated_at)
            return fail("This connection changed. Review the current account before removing it.");
        entry_name = credential_entry_name(*existing);
        // A repeated removal may find the slot still listed from the first attempt, hence the
        // ignored conflict.
        TRY(mark_pending(connection, entry_name, true));
        // Disabling the row in the same transaction that lists its key keeps an enabled connection
        // from being left with a key due for deletion. The raised revision also defeats a save or
        // check that still holds the old one.
        store::Statement mark = TRY(connection.prepare(
            "UPDATE ai_provider_configurations SET status='removal_pending',enabled=0,updated_at=MAX(updated_at+1,?2)\n"
            "WHERE id=?1"));
        TRY(mark.bind_all(id, ai_clock_now_ms()));
        TRY(mark.run());
        TRY(transaction.commit());
        // The connection is only marked for removal: a retry of the removal finishes it.
        support::note_commit_finished_by_retry();
    }
    // Done after the commit, so a removal refused above does not drop the cached key of a
    // connection that stays in use.
    forget_cached_api_key(entry_name);
    const std::string unlock_first = "This connection is disabled. Unlock the system credential store and retry removal. ";
    // Either failure below returns before the row is deleted; the row is what a retry needs to
    // find the connection again.
    if (auto purged = purge_pending_key_deletions(connection, std::string(id)); !purged)
        return fail(unlock_first + purged.error());
    if (auto legacy = delete_legacy_api_key(id); !legacy)
        return fail(unlock_first + legacy.error());
    // The row goes last, after its keys. The status condition limits the delete to a row that is
    // still marked for removal.
    store::Statement remove =
        TRY(connection.prepare("DELETE FROM ai_provider_configurations WHERE id=?1 AND status='removal_pending'"));
    TRY(remove.bind_all(id));
    return remove.run();
}

}  // namespace

Result<ProviderConnectionProfile> openai_connection_profile(const records::TextConfigurationInput& input) {
    constexpr std::string_view models[] = {"gpt-5.6-terra", "gpt-5.6-luna", "gpt-4.1-mini"};
    // No model is accepted too: an update then keeps the stored one.
    if (input.general_model && std::ranges::find(models, *input.general_model) == std::end(models))
        return fail("Choose a supported OpenAI model for this connection.");
    auto profile = base_profile("openai", input.display_name, "OpenAI", input.id, input.expected_revision);
    profile.general_model = input.general_model;
    // Only a new connection gets these defaults. An existing one passes the empty object, so the
    // choices stored with it survive a key change.
    if (!input.id)
        profile.capability_defaults = {{"image_generation", "gpt-image-2"}, {"video_generation", "sora-2"}};
    profile.capabilities = openai_capabilities();
    return profile;
}

Result<ProviderConnectionProfile> claude_connection_profile(const records::TextConfigurationInput& input) {
    if (input.general_model && *input.general_model != "claude-sonnet-5-5")
        return fail("Choose Claude Sonnet 5.5 for this connection.");
    auto profile = base_profile("anthropic", input.display_name, "Claude", input.id, input.expected_revision);
    // Set even when the input names no model, so an update replaces whatever model the row held.
    profile.general_model = "claude-sonnet-5-5";
    profile.capabilities = anthropic_capabilities();
    return profile;
}

Result<ProviderConnectionProfile> google_connection_profile(const records::GoogleConfigurationInput& input) {
    if (input.image_model && *input.image_model != "gemini-3.1-flash-image" &&
        *input.image_model != "gemini-3.1-flash-lite-image")
        return fail("Choose Nano Banana 2 or Nano Banana 2 Lite");
    auto profile = base_profile("google", input.display_name, "Google Gemini", input.id, input.expected_revision);
    // A new connection gets both defaults, with the user's image model if there is one. An
    // existing one changes only its image model, and only when one was chosen; its video default
    // stays.
    if (!input.id)
        profile.capability_defaults = {{"image_generation", input.image_model.value_or("gemini-3.1-flash-image")},
                                       {"video_generation", "gemini-omni-1.2-flash"}};
    else if (input.image_model)
        profile.capability_defaults = {{"image_generation", *input.image_model}};
    profile.capabilities = google_capabilities();
    return profile;
}

Result<AiProviderConfiguration> save_provider_connection(store::Database& connection,
                                                         const ProviderConnectionProfile& profile,
                                                         std::string_view api_key) {
    // Pasted keys often carry spaces or a line end: " abc " is saved as "abc". A key of white
    // space alone is refused before the lock is taken.
    const std::string key(support::trim_white_space(api_key));
    if (key.empty())
        return fail("Enter an API key for this connection.");
    return provider_configuration_lock().run_holding([&] { return save_holding_lock(connection, profile, key); });
}

Result<> remove_ai_provider_configuration(store::Database& connection, std::string_view id,
                                          std::optional<std::int64_t> expected_revision) {
    return provider_configuration_lock().run_holding(
        [&] { return remove_holding_lock(connection, id, expected_revision); });
}

}  // namespace tovik::ai
