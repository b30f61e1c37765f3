/*
 * Turns named calls into work on candidate profiles and on a worker's career library. Each handler
 * reads its arguments, opens its own connection, hands the work to the jobs functions and wraps
 * the result as an answer; the first failing TRY ends it with that error. Handlers share no state
 * except the store. The three saves and the library creation hold an immediate transaction across
 * their steps, while the other handlers open none themselves. The handlers are local to this file,
 * so they are reached through the table that the registration fills.
 */
#include "workers/candidate_commands.h"

#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "ipc/command_args.h"
#include "ipc/command_table.h"
#include "jobs/candidate_library.h"
#include "jobs/profiles/candidate_import.h"
#include "jobs/profiles/career_entries.h"
#include "jobs/profiles/library_save.h"
#include "jobs/profiles/profile_binding.h"
#include "jobs/profiles/profile_facts.h"
#include "platform/shell/shell.h"
#include "records/engine/json_forms.h"
#include "records/jobs/candidate_inputs.h"
#include "store/sqlite/connection.h"
#include "store/sqlite/transaction.h"
#include "workers/views/worker_detail.h"
#include "workers/saved_answer.h"

namespace tovik::workers {

namespace {

using ipc::CommandArgs;
using ipc::CommandContext;
using Answer = platform::shell::AnswerBody;

Result<Answer> list_candidate_profiles_command(const CommandArgs&, const CommandContext&) {
    store::Database connection = TRY(store::open_database());
    return ipc::written_answer(TRY(jobs::list_candidate_profiles(connection)));
}

Result<Answer> import_candidate_profile_command(const CommandArgs& args, const CommandContext&) {
    // Read before the store is opened, so a missing or malformed input fails without touching the
    // file.
    auto input = TRY(args.required<records::CandidateProfileImportInput>("input"));
    store::Database connection = TRY(store::open_database());
    const records::CandidateProfile imported = TRY(jobs::profiles::import_candidate_profile(connection, input));
    return saved_answer(imported);
}

Result<Answer> create_candidate_career_profile_command(const CommandArgs&, const CommandContext&) {
    store::Database connection = TRY(store::open_database());
    return ipc::written_answer(TRY(jobs::profiles::create_candidate_career_profile(connection)));
}

// Immediate rather than deferred: the worker check and the binding must see one state.
Result<Answer> create_candidate_career_library_command(const CommandArgs& args, const CommandContext&) {
    auto worker_id = TRY(args.required<std::string>("workerId"));
    store::Database connection = TRY(store::open_database());
    {
        // The inner block ends the transaction object's life before the detail is loaded, so that
        // load runs outside it.
        auto transaction = TRY(store::Transaction::begin(connection, store::TransactionKind::Immediate));
        TRY(jobs::profiles::bind_worker_to_manual_profile(connection, worker_id));
        TRY(transaction.commit());
    }
    // Reads what the commit made visible. An error here reaches the caller although the binding is
    // already committed, unlike in the library save below, where the detail comes before the
    // commit.
    return ipc::written_answer(TRY(load_worker_detail(connection, worker_id)));
}

Result<Answer> bind_worker_candidate_profile_command(const CommandArgs& args, const CommandContext&) {
    auto worker_id = TRY(args.required<std::string>("workerId"));
    auto profile_id = TRY(args.required<std::string>("candidateProfileId"));
    store::Database connection = TRY(store::open_database());
    // The answer is the profile that the binding call itself returns; nothing is read again here.
    const records::CandidateProfile bound =
        TRY(jobs::profiles::bind_worker_candidate_profile(connection, worker_id, profile_id));
    return saved_answer(bound);
}

Result<Answer> save_candidate_career_entries_command(const CommandArgs& args, const CommandContext&) {
    auto input = TRY(args.required<records::SaveCandidateCareerEntriesInput>("input"));
    store::Database connection = TRY(store::open_database());
    // Immediate takes SQLite's write lock at the start, so no other connection can write between
    // the replacement and the read that follows it.
    auto transaction = TRY(store::Transaction::begin(connection, store::TransactionKind::Immediate));
    TRY(jobs::profiles::replace_candidate_career_entries(connection, input.candidate_profile_id, input.entries));
    // Read back through the same connection and before the commit, so the answer holds the entries
    // as this save stored them, not as the input spelled them. If the read fails, the commit is
    // never reached.
    auto entries = TRY(jobs::load_candidate_career_entries(connection, input.candidate_profile_id));
    // Comes before the answer is built: a failed commit must return its error, not a list that was
    // never stored.
    TRY(transaction.commit());
    return saved_answer(entries);
}

Result<Answer> save_candidate_profile_facts_command(const CommandArgs& args, const CommandContext&) {
    auto input = TRY(args.required<records::SaveCandidateProfileFactsInput>("input"));
    store::Database connection = TRY(store::open_database());
    // Same order as for the career entries: replace, read back, commit, answer. Moving the read
    // after the commit would let another writer's facts into this answer.
    auto transaction = TRY(store::Transaction::begin(connection, store::TransactionKind::Immediate));
    TRY(jobs::profiles::replace_candidate_profile_facts(connection, input.candidate_profile_id, input.facts));
    auto facts = TRY(jobs::load_candidate_profile_facts(connection, input.candidate_profile_id));
    TRY(transaction.commit());
    return saved_answer(facts);
}

// The detail is read inside the save's transaction, so it already carries the new
// library revision.
Result<Answer> save_candidate_library_command(const CommandArgs& args, const CommandContext&) {
    // All five arguments are gathered before the connection opens. If the fifth, "facts", cannot
    // be read, the four accepted before it are dropped and no lock has been taken.
    jobs::profiles::CandidateLibrarySave save;
    save.worker_id = TRY(args.required<std::string>("workerId"));
    save.candidate_profile_id = TRY(args.required<std::string>("candidateProfileId"));
    // Not compared here; it travels with the lists into the replacement, inside the write
    // transaction.
    save.revision = TRY(args.required<std::string>("revision"));
    // Both lists are required, so a caller that changed only the facts still sends its entries.
    save.entries = TRY(args.required<std::vector<records::CandidateCareerEntryInput>>("entries"));
    save.facts = TRY(args.required<std::vector<records::CandidateProfileFactInput>>("facts"));
    store::Database connection = TRY(store::open_database());
    auto transaction = TRY(store::Transaction::begin(connection, store::TransactionKind::Immediate));
    // Entries and facts go in one call under one transaction, so they are committed together or
    // not at all.
    TRY(jobs::profiles::replace_worker_candidate_library(connection, save));
    auto detail = TRY(load_worker_detail(connection, save.worker_id));
    TRY(transaction.commit());
    return saved_answer(detail);
}

}  // namespace

void register_candidate_commands(ipc::CommandTable& table) {
    using ipc::Execution;
    // Only the listing is declared as a read. The seven others leave the store use at the table's
    // default, so a handler that starts to write must not carry this mark.
    table.add("list_candidate_profiles", Execution::synchronous, list_candidate_profiles_command, ipc::StoreUse::reads);
    table.add("import_candidate_profile", Execution::synchronous, import_candidate_profile_command);
    table.add("create_candidate_career_profile", Execution::synchronous, create_candidate_career_profile_command);
    table.add("create_candidate_career_library", Execution::synchronous, create_candidate_career_library_command);
    table.add("bind_worker_candidate_profile", Execution::synchronous, bind_worker_candidate_profile_command);
    table.add("save_candidate_career_entries", Execution::synchronous, save_candidate_career_entries_command);
    table.add("save_candidate_profile_facts", Execution::synchronous, save_candidate_profile_facts_command);
    table.add("save_candidate_library", Execution::synchronous, save_candidate_library_command);
}

}  // namespace tovik::workers
