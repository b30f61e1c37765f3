#include "jobs/profiles/profile_binding.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "jobs/candidate_library.h"
#include "jobs/profile_criteria.h"
#include "steps/candidate_profile_criteria.h"
#include "store/sqlite/query.h"
#include "store/sqlite/transaction.h"
#include "store/time_and_ids/clock.h"
#include "store/time_and_ids/ids.h"
#include "support/answer_after_commit.h"

namespace tovik::jobs::profiles {

namespace {

Result<bool> worker_exists(store::Database& connection, std::string_view worker_id) {
    return store::query_bool(connection, "SELECT EXISTS(SELECT 1 FROM workers WHERE id=?1)", worker_id);
}

// Rebinding keeps the first binding's `created_at`.
Result<> upsert_binding(store::Database& connection, std::string_view worker_id, std::string_view profile_id,
                        int64_t now) {
    return store::execute(
        connection,
        "INSERT INTO worker_candidate_profiles(worker_id,candidate_profile_id,approved_at,created_at,updated_at) "
        "VALUES(?1,?2,?3,?3,?3) ON CONFLICT(worker_id) DO UPDATE SET "
        "candidate_profile_id=excluded.candidate_profile_id,approved_at=excluded.approved_at,"
        "updated_at=excluded.updated_at",
        worker_id, profile_id, now);
}

// The profile the worker is bound to now, if any.
Result<std::optional<std::string>> bound_profile_id(store::Database& connection, std::string_view worker_id) {
    return store::query_row(
        connection, "SELECT candidate_profile_id FROM worker_candidate_profiles WHERE worker_id=?1",
        [](const store::Row& row) { return row.text(0); }, worker_id);
}

// A worker that moves to a profile with no career entries and no approved details of its
// own (a résumé just imported as its source) takes its approved library along: the entries
// and details the person approved are copied to the new profile under new ids, so the
// task's readiness and documents keep what was approved. A profile that already holds a
// library of its own keeps it as it is, and the old profile keeps its rows.
Result<> carry_career_library(store::Database& connection, std::string_view from, std::string_view to,
                              int64_t now) {
    const bool target_has_library = TRY(store::query_bool(
        connection,
        "SELECT EXISTS(SELECT 1 FROM candidate_career_entries WHERE candidate_profile_id=?1) OR "
        "EXISTS(SELECT 1 FROM candidate_profile_facts WHERE candidate_profile_id=?1)",
        to));
    if (target_has_library)
        return {};
    auto entries = TRY(connection.prepare(
        "SELECT id FROM candidate_career_entries WHERE candidate_profile_id=?1 ORDER BY position,id"));
    TRY(entries.bind_all(from));
    std::vector<std::string> entry_ids;
    while (TRY(entries.step()))
        entry_ids.push_back(TRY(entries.row().text(0)));
    for (const std::string& entry_id : entry_ids)
        TRY(store::execute(
            connection,
            "INSERT INTO candidate_career_entries(id,candidate_profile_id,entry_type,title,organization,location,"
            "start_date,end_date,summary,highlights_json,skills_json,approved,position,created_at,updated_at) "
            "SELECT ?1,?2,entry_type,title,organization,location,start_date,end_date,summary,highlights_json,"
            "skills_json,approved,position,?3,?3 FROM candidate_career_entries WHERE id=?4",
            store::new_id("career-entry"), to, now, entry_id));
    auto facts = TRY(connection.prepare("SELECT id FROM candidate_profile_facts WHERE candidate_profile_id=?1"));
    TRY(facts.bind_all(from));
    std::vector<std::string> fact_ids;
    while (TRY(facts.step()))
        fact_ids.push_back(TRY(facts.row().text(0)));
    for (const std::string& fact_id : fact_ids)
        TRY(store::execute(connection,
                           "INSERT INTO candidate_profile_facts(id,candidate_profile_id,fact_type,value,approved,"
                           "created_at,updated_at) SELECT ?1,?2,fact_type,value,approved,?3,?3 "
                           "FROM candidate_profile_facts WHERE id=?4",
                           store::new_id("candidate-fact"), to, now, fact_id));
    return {};
}

}  // namespace

Result<std::string> ensure_manual_candidate_profile(store::Database& connection) {
    auto existing = TRY(store::query_row(
        connection,
        "SELECT id FROM candidate_profiles WHERE original_filename='Entered manually' AND status='approved' "
        "ORDER BY updated_at DESC LIMIT 1",
        [](const store::Row& row) { return row.text(0); }));
    if (existing)
        return std::move(*existing);
    std::string id = store::new_id("candidate-profile");
    TRY(store::execute(connection,
                       "INSERT INTO candidate_profiles(id,label,original_filename,mime_type,stored_path,content_hash,"
                       "byte_size,status,created_at,updated_at) VALUES(?1,'My career library','Entered manually',"
                       "'text/plain','',?2,0,'approved',?3,?3)",
                       id, "manual-" + id, store::now_ms()));
    return id;
}

Result<records::CandidateProfile> create_candidate_career_profile(store::Database& connection) {
    const std::string id = TRY(ensure_manual_candidate_profile(connection));
    auto profile = TRY(find_candidate_profile(connection, id));
    if (!profile)
        return fail("The private career library could not be loaded");
    return std::move(*profile);
}

// The binding and the criteria change together: an immediate transaction takes the write
// lock before the checks, so the checks still hold when the rows are written.
Result<records::CandidateProfile> bind_worker_candidate_profile(store::Database& connection,
                                                                std::string_view worker_id,
                                                                std::string_view candidate_profile_id) {
    {
        auto transaction = TRY(store::Transaction::begin(connection, store::TransactionKind::Immediate));
        const bool worker = TRY(worker_exists(connection, worker_id));
        const bool profile = TRY(candidate_profile_is_available(connection, candidate_profile_id));
        if (!worker)
            return fail("That task no longer exists");
        if (!profile)
            return fail("That candidate profile is no longer available");
        const int64_t now = store::now_ms();
        if (auto previous = TRY(bound_profile_id(connection, worker_id)); previous && *previous != candidate_profile_id)
            TRY(carry_career_library(connection, *previous, candidate_profile_id, now));
        TRY(upsert_binding(connection, worker_id, candidate_profile_id, now));
        const nlohmann::json criteria = TRY(candidate_profile_score_criteria(connection, candidate_profile_id));
        TRY(steps::apply_candidate_profile_criteria(connection, worker_id, criteria, now));
        TRY(transaction.commit());
    }
    // The profile is bound: reading it back must not answer that it was not.
    auto bound = TRY(support::answer_after_commit([&] { return load_bound_candidate_profile(connection, worker_id); }));
    if (!bound)
        return fail("Tovik could not attach the candidate profile");
    return std::move(*bound);
}

Result<> bind_worker_to_manual_profile(store::Database& connection, std::string_view worker_id) {
    if (!TRY(worker_exists(connection, worker_id)))
        return fail("That task is no longer available");
    const std::string profile_id = TRY(ensure_manual_candidate_profile(connection));
    return upsert_binding(connection, worker_id, profile_id, store::now_ms());
}

}  // namespace tovik::jobs::profiles
