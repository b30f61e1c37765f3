/*
 * Reads candidate profiles, their facts and their career entries from the store and writes
 * nothing. The row readers take columns by position, so a SELECT list and its reader must change
 * together. Facts and career entries are limited to approved rows, while the profile lookups
 * return a profile whatever its status. Callers start either from a profile id or from a worker,
 * whose profile is found through worker_candidate_profiles.
 */
#include "jobs/candidate_library.h"

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "json/parse.h"
#include "store/sqlite/query.h"
#include "store/sqlite/statement.h"
#include "support/text.h"

namespace tovik::jobs {

namespace {

// Serves three queries: the two built on TOVIK_PROFILE_COLUMNS and the one in
// load_bound_candidate_profile, which spells the same eight columns out again with a table prefix.
// A new column has to go into both lists at the same place.
Result<records::CandidateProfile> read_profile_row(const store::Row& row) {
    records::CandidateProfile profile;
    profile.id = TRY(row.text(0));
    profile.label = TRY(row.text(1));
    profile.original_filename = TRY(row.text(2));
    profile.mime_type = TRY(row.text(3));
    profile.byte_size = TRY(row.integer(4));
    profile.status = TRY(row.text(5));
    profile.created_at = TRY(row.integer(6));
    profile.updated_at = TRY(row.integer(7));
    return profile;
}

// Follows the column order of load_candidate_profile_facts, whose filter means that approved is
// true in each fact it returns.
Result<records::CandidateProfileFact> read_fact_row(const store::Row& row) {
    records::CandidateProfileFact fact;
    fact.id = TRY(row.text(0));
    fact.candidate_profile_id = TRY(row.text(1));
    fact.fact_type = TRY(row.text(2));
    fact.value = TRY(row.text(3));
    fact.approved = TRY(row.boolean(4));
    fact.created_at = TRY(row.integer(5));
    fact.updated_at = TRY(row.integer(6));
    return fact;
}

// Columns 4 to 8 may be NULL and stay optional in the record. Columns 9 and 10 hold JSON text;
// damaged text there gives an empty list instead of failing the entry.
Result<records::CandidateCareerEntry> read_entry_row(const store::Row& row) {
    records::CandidateCareerEntry entry;
    entry.id = TRY(row.text(0));
    entry.candidate_profile_id = TRY(row.text(1));
    entry.entry_type = TRY(row.text(2));
    entry.title = TRY(row.text(3));
    entry.organization = TRY(row.optional_text(4));
    entry.location = TRY(row.optional_text(5));
    entry.start_date = TRY(row.optional_text(6));
    entry.end_date = TRY(row.optional_text(7));
    entry.summary = TRY(row.optional_text(8));
    entry.highlights = stored_text_list(TRY(row.text(9)));
    entry.skills = stored_text_list(TRY(row.text(10)));
    entry.approved = TRY(row.boolean(11));
    entry.position = TRY(row.integer(12));
    entry.created_at = TRY(row.integer(13));
    entry.updated_at = TRY(row.integer(14));
    return entry;
}

// The column lists, joined to each query as adjacent literals so every query text is one
// constant.
#define TOVIK_PROFILE_COLUMNS \
    "SELECT id,label,original_filename,mime_type,byte_size,status,created_at,updated_at FROM candidate_profiles "
// The e. prefix is needed because one query joins worker_candidate_profiles, which also has a
// candidate_profile_id. The space before the closing quote keeps the last column apart from the
// FROM that follows.
#define TOVIK_ENTRY_COLUMNS                                                                                  \
    "SELECT e.id,e.candidate_profile_id,e.entry_type,e.title,e.organization,e.location,e.start_date,e.end_date," \
    "e.summary,e.highlights_json,e.skills_json,e.approved,e.position,e.created_at,e.updated_at "

}  // namespace

// A profile that does not exist and one that is not approved both answer false.
Result<bool> candidate_profile_is_available(store::Database& connection, std::string_view candidate_profile_id) {
    return store::query_bool(connection,
                             "SELECT EXISTS(SELECT 1 FROM candidate_profiles WHERE id=?1 AND status='approved')",
                             candidate_profile_id);
}

// Lists profiles of every status, latest change first; the id settles equal times so that the
// order is stable.
Result<std::vector<records::CandidateProfile>> list_candidate_profiles(store::Database& connection) {
    auto statement = TRY(connection.prepare(TOVIK_PROFILE_COLUMNS "ORDER BY updated_at DESC,id"));
    return store::list_rows(statement, read_profile_row);
}

Result<std::optional<records::CandidateProfile>> find_candidate_profile(store::Database& connection,
                                                                        std::string_view candidate_profile_id) {
    return store::query_row(connection, TOVIK_PROFILE_COLUMNS "WHERE id=?1", read_profile_row,
                            candidate_profile_id);
}

// Only the entries' own approval is tested, not the status of the profile they belong to.
Result<std::vector<records::CandidateCareerEntry>> load_candidate_career_entries(
    store::Database& connection, std::string_view candidate_profile_id) {
    auto statement = TRY(connection.prepare(
        TOVIK_ENTRY_COLUMNS
        "FROM candidate_career_entries e WHERE e.candidate_profile_id=?1 AND e.approved=1 ORDER BY e.position,e.id"));
    TRY(statement.bind_all(candidate_profile_id));
    return store::list_rows(statement, read_entry_row);
}

// A list is taken whole or not at all: ["a","b"] gives both strings, while ["a",3] gives none.
// Text that does not parse, or is not an array, also gives an empty list, which callers cannot
// tell from a stored [].
std::vector<std::string> stored_text_list(std::string_view text) {
    std::vector<std::string> list;
    auto value = tovik::json::parse(text);
    if (!value || !value->is_array())
        return list;
    for (const nlohmann::json& element : *value) {
        // Returns a new empty list because the local one may already hold earlier strings.
        if (!element.is_string())
            return {};
        list.push_back(element.get<std::string>());
    }
    return list;
}

// Does not test the profile's status, so a worker bound to an unapproved profile still gets it;
// candidate_profile_is_available is the check for approval. The inner join gives no row when the
// binding has no matching profile.
Result<std::optional<records::CandidateProfile>> load_bound_candidate_profile(store::Database& connection,
                                                                              std::string_view worker_id) {
    return store::query_row(
        connection,
        "SELECT p.id,p.label,p.original_filename,p.mime_type,p.byte_size,p.status,p.created_at,p.updated_at "
        "FROM worker_candidate_profiles b JOIN candidate_profiles p ON p.id=b.candidate_profile_id "
        "WHERE b.worker_id=?1",
        read_profile_row, worker_id);
}

// Application attempts depend on this order, since the last fact of a type wins there. Roles come
// first, then skills, then certifications; the remaining types are mixed together by value. The
// role "Welder" with the skills "Rust" and "c++" comes out as Welder, c++, Rust. SQLite's built-in
// lower() folds ASCII letters only, and the id settles equal values.
Result<std::vector<records::CandidateProfileFact>> load_candidate_profile_facts(store::Database& connection,
                                                                                std::string_view candidate_profile_id) {
    auto statement = TRY(connection.prepare(
        "SELECT id,candidate_profile_id,fact_type,value,approved,created_at,updated_at FROM candidate_profile_facts "
        "WHERE candidate_profile_id=?1 AND approved=1 ORDER BY CASE fact_type WHEN 'role' THEN 0 WHEN 'skill' THEN 1 "
        "WHEN 'certification' THEN 2 ELSE 3 END, lower(value), id"));
    TRY(statement.bind_all(candidate_profile_id));
    return store::list_rows(statement, read_fact_row);
}

// An approved but empty name does not count as confirmed.
Result<bool> profile_has_confirmed_full_name(store::Database& connection, std::string_view candidate_profile_id) {
    return store::query_bool(
        connection,
        "SELECT EXISTS(SELECT 1 FROM candidate_profile_facts WHERE candidate_profile_id=?1 AND approved=1 "
        "AND fact_type='full_name' AND value<>'')",
        candidate_profile_id);
}

// Gives the same entries in the same order as load_candidate_career_entries does for the worker's
// bound profile, without looking up the profile first. An empty list can mean that no profile is
// bound or that the bound one has no approved entries.
Result<std::vector<records::CandidateCareerEntry>> load_worker_career_entries(store::Database& connection,
                                                                              std::string_view worker_id) {
    auto statement = TRY(connection.prepare(
        TOVIK_ENTRY_COLUMNS
        "FROM worker_candidate_profiles b JOIN candidate_career_entries e "
        "ON e.candidate_profile_id=b.candidate_profile_id "
        "WHERE b.worker_id=?1 AND e.approved=1 ORDER BY e.position,e.id"));
    TRY(statement.bind_all(worker_id));
    return store::list_rows(statement, read_entry_row);
}

#undef TOVIK_ENTRY_COLUMNS
#undef TOVIK_PROFILE_COLUMNS

}  // namespace tovik::jobs
