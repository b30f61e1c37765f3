/*
 * Replaces a profile's whole career list with the entries sent. Each input is first turned into a
 * checked, normalized entry, and only when all have passed are the old rows deleted and the new
 * ones inserted in the order sent. A refused entry therefore leaves the store untouched. No
 * transaction is opened here, so the delete and the inserts stand or fall together only inside one
 * held by the caller.
 */
#include "jobs/profiles/career_entries.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include <nlohmann/json.hpp>

#include "jobs/candidate_facts.h"
#include "jobs/candidate_library.h"
#include "json/writer.h"
#include "records/jobs/career_entry_types.h"
#include "store/sqlite/query.h"
#include "store/time_and_ids/clock.h"
#include "store/time_and_ids/ids.h"
#include "support/text.h"

namespace tovik::jobs::profiles {

namespace {

// The member pointer lets one loop check all the optional fields. The label is worded to fit into
// the refusal sentence, and the limit counts bytes of UTF-8.
struct OptionalText {
    std::optional<std::string> records::CandidateCareerEntryInput::*field;
    std::string_view label;
    std::size_t limit;
};

// The order is binding: a rule's index here is also the index in NormalizedEntry::texts, and the
// insert binds texts[0] to texts[4] as organization, location, start date, end date and summary.
// Moving a line without changing the insert would store values in the wrong columns.
constexpr OptionalText k_optional_texts[] = {
    {&records::CandidateCareerEntryInput::organization, "the organization", 160},
    {&records::CandidateCareerEntryInput::location, "the location", 160},
    {&records::CandidateCareerEntryInput::start_date, "the start date", 40},
    {&records::CandidateCareerEntryInput::end_date, "the end date", 40},
    {&records::CandidateCareerEntryInput::summary, "the summary", 2000},
};

// The noun is singular because both refusal sentences use it as it stands. The size is in bytes
// after normalizing, so "é" takes two.
struct TextList {
    std::string_view noun;
    std::size_t max_items;
    std::size_t max_bytes;
};

// Covers the low controls, DEL and 0x80 to 0x9F, so a tab or line break inside a text counts too.
// The test needs decoded code points: "É" is stored as the bytes C3 89, and a test of raw bytes
// would take 89 for a control.
bool has_control_character(std::string_view text) {
    for (char32_t code_point : support::decode_utf8(text))
        if (code_point <= 0x1F || (code_point >= 0x7F && code_point <= 0x9F))
            return true;
    return false;
}

// Blank items are dropped and later repeats (letter case aside) too, keeping the first as
// written; the count limit applies to the list as sent.
Result<std::vector<std::string>> normalize_list(const std::vector<std::string>& items, const TextList& rule) {
    if (items.size() > rule.max_items)
        return fail("Keep each career entry to " + std::to_string(rule.max_items) + " " + std::string(rule.noun) +
                    " or fewer");
    std::vector<std::string> kept;
    std::unordered_set<std::string> seen;
    for (const std::string& item : items) {
        // Two outcomes are kept apart: no value refuses the whole list below, while an empty text
        // only drops this item.
        std::optional<std::string> text = join_words_without_controls(item);
        if (text && text->empty())
            continue;
        if (!text || text->size() > rule.max_bytes)
            return fail("Keep each " + std::string(rule.noun) + " to " + std::to_string(rule.max_bytes) +
                        " characters or fewer");
        // The set holds lowered copies while the list keeps the spelling sent: "SQL", "sql", "Go"
        // becomes "SQL", "Go". Only ASCII letters are folded, so "É" and "é" both stay.
        if (seen.insert(support::ascii_lowercase(*text)).second)
            kept.push_back(std::move(*text));
    }
    return kept;
}

struct NormalizedEntry {
    std::string id;
    std::string entry_type;
    std::string title;
    std::optional<std::string> texts[std::size(k_optional_texts)];
    std::vector<std::string> highlights;
    std::vector<std::string> skills;
};

Result<NormalizedEntry> normalize_entry(const records::CandidateCareerEntryInput& input) {
    NormalizedEntry entry;
    // The type is stored in this trimmed, lowered form, so " Project " is checked and saved as
    // "project".
    entry.entry_type = support::ascii_lowercase(support::trim_white_space(input.entry_type));
    if (!records::is_career_entry_type(entry.entry_type))
        return fail("Choose work, education, project, credential, skill, or other experience");
    std::optional<std::string> title = join_words_without_controls(input.title);
    if (!title || title->empty() || title->size() > 160)
        return fail("Give every career entry a title of 160 characters or fewer");
    entry.title = std::move(*title);
    // A kept id is stored exactly as the editor sent it; only a blank one is replaced.
    entry.id = input.id && !support::is_blank(*input.id) ? *input.id : store::new_id("career-entry");
    // A field that is missing or blank leaves its slot empty and does not refuse the entry. The
    // limit applies after trimming, so surrounding white space does not count.
    for (std::size_t i = 0; i < std::size(k_optional_texts); ++i) {
        const OptionalText& rule = k_optional_texts[i];
        const std::optional<std::string>& sent = input.*rule.field;
        if (!sent)
            continue;
        std::string_view trimmed = support::trim_white_space(*sent);
        if (trimmed.empty())
            continue;
        if (trimmed.size() > rule.limit || has_control_character(trimmed))
            return fail("Keep " + std::string(rule.label) + " to " + std::to_string(rule.limit) +
                        " characters or fewer");
        entry.texts[i] = std::string(trimmed);
    }
    entry.highlights = TRY(normalize_list(input.highlights, {"achievement", 30, 500}));
    entry.skills = TRY(normalize_list(input.skills, {"skill", 50, 120}));
    return entry;
}

}  // namespace

Result<> replace_candidate_career_entries(store::Database& connection, std::string_view candidate_profile_id,
                                          std::span<const records::CandidateCareerEntryInput> entries) {
    // An empty list passes this check and goes on to the delete, which clears the profile's career
    // list.
    if (entries.size() > 100)
        return fail("Keep the career library to 100 entries or fewer");
    std::vector<NormalizedEntry> normalized;
    normalized.reserve(entries.size());
    for (const records::CandidateCareerEntryInput& input : entries)
        normalized.push_back(TRY(normalize_entry(input)));
    if (!TRY(candidate_profile_is_available(connection, candidate_profile_id)))
        return fail("That private candidate profile is no longer available");
    // Has to come before the inserts, so that an entry sent back with its old id does not meet its
    // own earlier row.
    TRY(store::execute(connection, "DELETE FROM candidate_career_entries WHERE candidate_profile_id=?1",
                       candidate_profile_id));
    // One reading serves both time columns of all the rows, so created_at is the time of this
    // replacement even for an entry that kept its id.
    const int64_t now = store::now_ms();
    auto insert = TRY(connection.prepare(
        "INSERT INTO candidate_career_entries(id,candidate_profile_id,entry_type,title,organization,location,"
        "start_date,end_date,summary,highlights_json,skills_json,approved,position,created_at,updated_at) "
        "VALUES(?1,?2,?3,?4,?5,?6,?7,?8,?9,?10,?11,1,?12,?13,?13)"));
    for (std::size_t position = 0; position < normalized.size(); ++position) {
        const NormalizedEntry& entry = normalized[position];
        // The one prepared statement serves all the entries, and SQLite refuses new bindings on a
        // statement that has run until it is reset.
        insert.reset();
        // The position is the zero-based place in the list as sent. The approved column is fixed
        // at 1 in the statement, so each row saved here counts as approved.
        TRY(insert.bind_all(entry.id, candidate_profile_id, entry.entry_type, entry.title, entry.texts[0],
                            entry.texts[1], entry.texts[2], entry.texts[3], entry.texts[4],
                            json::to_text(nlohmann::json(entry.highlights)), json::to_text(nlohmann::json(entry.skills)),
                            static_cast<int64_t>(position), now));
        TRY(insert.run());
    }
    return {};
}

}  // namespace tovik::jobs::profiles
