/*
 * Flattens approved career entries into small JSON items, each with an id built from its entry's
 * id and its place in the entry. The order follows the input: identity, summary, highlights, then
 * skills, entry by entry. The same entries therefore give the same list, which lets two builds be
 * compared.
 */
#include "jobs/career_evidence.h"

#include <optional>
#include <string>

#include "support/text.h"

namespace tovik::jobs {

namespace {

nlohmann::json evidence_item(const std::string& entry_id, const std::string& suffix, const char* kind,
                             const std::string& text) {
    return nlohmann::json{{"entryId", entry_id}, {"id", "entry:" + entry_id + ":" + suffix}, {"kind", kind},
                          {"text", text}};
}

std::string identity_text(const records::CandidateCareerEntry& entry) {
    std::string text = entry.title;
    // Absent parts leave no gap: title "Engineer", location "Oslo", start "2019" and type "job"
    // give "Engineer · Oslo · 2019 · job".
    for (const std::optional<std::string>* part :
         {&entry.organization, &entry.location, &entry.start_date, &entry.end_date}) {
        if (*part)
            text += " \u00b7 " + **part;
    }
    return text + " \u00b7 " + entry.entry_type;
}

}  // namespace

std::vector<nlohmann::json> build_career_evidence(std::span<const records::CandidateCareerEntry> entries) {
    std::vector<nlohmann::json> items;
    for (const records::CandidateCareerEntry& entry : entries) {
        if (!entry.approved)
            continue;
        items.push_back(evidence_item(entry.id, "identity", "identity", identity_text(entry)));
        // The summary is cited as stored; only a blank one is left out.
        if (entry.summary && !support::is_blank(*entry.summary))
            items.push_back(evidence_item(entry.id, "summary", "summary", *entry.summary));
        // The number is the zero-based position in the stored list, so inserting or reordering
        // highlights changes which text an id names.
        for (std::size_t n = 0; n < entry.highlights.size(); ++n)
            items.push_back(evidence_item(entry.id, "highlight:" + std::to_string(n), "highlight", entry.highlights[n]));
        for (std::size_t n = 0; n < entry.skills.size(); ++n)
            items.push_back(evidence_item(entry.id, "skill:" + std::to_string(n), "skill", entry.skills[n]));
    }
    return items;
}

}  // namespace tovik::jobs
