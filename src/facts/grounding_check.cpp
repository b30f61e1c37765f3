/*
 * Checks the statements in content fields, and in the notes that claim support for them, against
 * facts taken from approved sources. check_claim_annotations first gathers facts from evidence
 * sources and subject terms from the others, then splits each field into statements and matches
 * them, and last checks the notes. Every mismatch becomes a finding with a path, a shortened
 * passage, a sentence for the reader and ways to recover. The content counts as supported only if
 * no finding was added on the way. The record specs give the JSON names of the results.
 */
#include "facts/grounding_check.h"


#include <nlohmann/json.hpp>

#include "facts/fact_text_analysis.h"
#include "facts/match_text.h"
#include "records/engine/json_forms.h"
#include "support/text.h"

namespace tovik::facts {

// The type_identity argument carries no data and only selects the overload. The spec is built once
// and returned by reference, which stays valid because it is static.
const records::RecordSpec& record_spec(std::type_identity<GroundingFinding>) {
    using R = GroundingFinding;
    static const records::RecordSpec spec = records::make_record_spec(
        "GroundingFinding", {
                                records::required<&R::category>("category"),
                                records::required<&R::field>("field"),
                                records::required<&R::path>("path"),
                                records::required<&R::passage>("passage"),
                                records::required<&R::message>("message"),
                                records::required<&R::recovery>("recovery"),
                            });
    return spec;
}

const records::RecordSpec& record_spec(std::type_identity<GroundingCheck>) {
    using R = GroundingCheck;
    // The JSON names are written out by hand and differ from the members, as in checked_fields and
    // "checkedFields", so renaming a member does not change the output.
    static const records::RecordSpec spec = records::make_record_spec(
        "GroundingCheck", {
                              records::required<&R::supported>("supported"),
                              records::required<&R::findings>("findings"),
                              records::required<&R::checked_fields>("checkedFields"),
                              records::required<&R::source_ids>("sourceIds"),
                              records::required<&R::supporting_fact_ids>("supportingFactIds"),
                              records::required<&R::policy_version>("policyVersion"),
                          });
    return spec;
}

namespace {

// Limits for shortened texts: 130 for a quote inside a message, 160 for passages from notes, 240
// for passages from fields. Only what is shown gets cut; the analysis works on the full text.
constexpr std::size_t k_message_quote_limit = 130;
constexpr std::size_t k_note_passage_limit = 160;
constexpr std::size_t k_field_passage_limit = 240;

const char* const k_supporting_notes = "supporting notes";

// Attaches the usual recovery steps. The finding for missing sources is built without this helper,
// because it needs different advice.
GroundingFinding finding(std::string category, std::string field, std::string path, std::string passage,
                         std::string message) {
    return GroundingFinding{std::move(category), std::move(field),   std::move(path),
                            std::move(passage),  std::move(message), unsupported_claim_recovery()};
}

// The approved facts of the evidence sources, in source order: a source's stored facts
// when it has a list (an empty list gives none, and its text is then not read), else the
// facts its text gives.
std::vector<records::ApprovedFact> gather_facts(const std::vector<GroundingSource>& sources) {
    std::vector<records::ApprovedFact> facts;
    for (const GroundingSource& source : sources) {
        // The blank test comes before the stored list is looked at, so a source with blank text
        // gives no facts even if it has a list.
        if (source.role != GroundingSourceRole::evidence || support::is_blank(source.text))
            continue;
        // A stored list is copied, as the sources are const; the copy's elements are then moved
        // into the result.
        std::vector<records::ApprovedFact> own =
            source.structured ? *source.structured
                              : normalize_fact_segments(source.id, source.text, records::FactConfirmation::from_source, 1);
        facts.insert(facts.end(), std::make_move_iterator(own.begin()), std::make_move_iterator(own.end()));
    }
    return facts;
}

SubjectTerms gather_terms(const std::vector<GroundingSource>& sources) {
    SubjectTerms terms;
    for (const GroundingSource& source : sources) {
        if (source.role == GroundingSourceRole::evidence)
            continue;
        // Identity sources fill one set and all remaining roles the other. merge moves over only
        // stems the target lacks, and the duplicates left behind are discarded with the local set.
        std::set<std::string> stems = subject_term_sets(source.text, "").first;
        (source.role == GroundingSourceRole::identity ? terms.identity : terms.audience).merge(stems);
    }
    return terms;
}

bool cites_only_known_sources(const ClaimAnnotation& note, const std::vector<GroundingSource>& sources) {
    // all_of is true for an empty list, so a note without any source has to be turned away first.
    if (note.source_ids.empty())
        return false;
    return std::ranges::all_of(note.source_ids, [&](const std::string& id) {
        return std::ranges::any_of(sources, [&](const GroundingSource& source) { return source.id == id; });
    });
}

// Whether one cited source contains the supporting text once both are folded; substrings
// are not bound to word boundaries, and an empty needle is always found.
bool quoted_in_cited_source(const std::string& supporting_text, const ClaimAnnotation& note,
                            const std::vector<GroundingSource>& sources) {
    const std::string needle = normalize_match_text(supporting_text);
    for (const GroundingSource& source : sources) {
        // An id that matches no source is passed over here. A note that cites only unknown ids
        // therefore fails this test as well and can get two findings.
        if (std::ranges::find(note.source_ids, source.id) == note.source_ids.end())
            continue;
        if (normalize_match_text(source.text).find(needle) != std::string::npos)
            return true;
    }
    return false;
}

// Runs up to three independent checks on one note: its source ids, its claim and its quoted
// support. A failure in one does not stop the others, so a note can add several findings; only a
// blank claim ends the work early.
void check_note(const ClaimAnnotation& note, std::size_t position, const std::vector<GroundingSource>& sources,
                const std::vector<records::ApprovedFact>& facts, const SubjectTerms& terms,
                std::vector<GroundingFinding>& findings) {
    const std::string base = "$.claim_annotations[" + std::to_string(position) + "]";
    if (support::is_blank(note.claim)) {
        findings.push_back(finding("claim_annotation", k_supporting_notes, base + ".claim", "",
                                   "A supporting note does not say which sentence it supports."));
        return;
    }
    const std::string claim_passage = compact_excerpt(note.claim, k_note_passage_limit);
    if (!cites_only_known_sources(note, sources))
        findings.push_back(finding("unsupported_claim", k_supporting_notes, base + ".source_ids", claim_passage,
                                   note.source_ids.empty()
                                       ? "A supporting note names a claim but no approved source for it."
                                       : "A supporting note points at material that is not one of your approved sources."));
    // The claim is matched against all facts, not just those of the cited sources. Each failing
    // statement adds its own finding under the same path and passage. A claim made only of
    // Markdown marks has no statements and adds nothing here.
    for (const FactStatement& statement : analyse_fact_text(note.claim)) {
        const ClaimVerdict claim_verdict = match_statement_to_facts(statement, facts, terms);
        if (!std::holds_alternative<verdict::Supported>(claim_verdict))
            findings.push_back(finding("unsupported_claim", k_supporting_notes, base + ".claim", claim_passage,
                                       describe_claim_problem("supporting note", statement.text, claim_verdict)));
    }
    if (note.supporting_text && !support::is_blank(*note.supporting_text) &&
        !quoted_in_cited_source(*note.supporting_text, note, sources))
        findings.push_back(finding("invented_support", k_supporting_notes, base + ".supporting_text",
                                   compact_excerpt(*note.supporting_text, k_note_passage_limit),
                                   "A supporting note quotes wording that does not appear in the approved source it "
                                   "points at."));
}

}  // namespace

GroundedField grounded_field(std::string_view label, std::string_view path, std::string_view text) {
    return GroundedField{std::string(label), std::string(path), std::string(text)};
}

// Takes over the string instead of copying it, for callers that have just built one; the text they
// passed must not be used afterwards.
GroundedField grounded_field_taking(std::string label, std::string path, std::string&& text) {
    return GroundedField{std::move(label), std::move(path), std::move(text)};
}

std::vector<std::string> unsupported_claim_recovery() {
    return {"Remove the statement", "Add supporting information to your sources", "Confirm this business fact yourself"};
}

// Tests the verdict kinds one by one, and whatever is left gets the general sentence at the end,
// including a kind added later. A supported verdict would end there too, so callers filter it out
// first.
std::string describe_claim_problem(std::string_view label, std::string_view statement,
                                   const ClaimVerdict& claim_verdict) {
    const std::string the = "The " + std::string(label);
    const std::string quoted = "“" + compact_excerpt(statement, k_message_quote_limit) + "”";
    if (auto* condition = std::get_if<verdict::MissingCondition>(&claim_verdict))
        return the + " says " + quoted + " without the condition your approved sources attach to it (“" +
               condition->word + "”).";
    if (auto* qualifier = std::get_if<verdict::MissingQualifier>(&claim_verdict))
        return the + " states " + quoted + " as certain, but your approved sources only say it " + qualifier->word +
               " be so.";
    if (auto* figure = std::get_if<verdict::UnsupportedFigure>(&claim_verdict)) {
        // The figure is quoted, not the statement.
        const records::Quantity& quantity = figure->quantity;
        // For the label "draft", the value 20 and the unit "dollar" the message begins: The draft
        // says “20 dollar”. An empty unit adds no trailing space.
        return the + " says “" + quantity.value + (quantity.unit.empty() ? "" : " " + quantity.unit) +
               "”, but your approved sources do not give that figure.";
    }
    if (std::holds_alternative<verdict::OppositePolarity>(claim_verdict))
        return the + " says " + quoted + ", but your approved sources say the opposite.";
    if (std::holds_alternative<verdict::OtherSubject>(claim_verdict))
        return the + " says " + quoted + " about your business, but your approved sources only say that about "
               "someone else.";
    return the + " says " + quoted + ", but Tovik cannot find that in your approved sources.";
}

GroundingCheck check_claim_annotations(const std::vector<GroundedField>& fields,
                                       const std::vector<GroundingSource>& sources,
                                       const std::vector<ClaimAnnotation>& notes) {
    GroundingCheck check;
    // Counted before the facts are looked at, so the number and the source ids are reported even
    // when the check stops early. The ids cover sources of every role.
    for (const GroundedField& field : fields)
        if (!support::is_blank(field.text))
            ++check.checked_fields;
    for (const GroundingSource& source : sources)
        check.source_ids.push_back(source.id);

    const std::vector<records::ApprovedFact> facts = gather_facts(sources);
    const SubjectTerms terms = gather_terms(sources);
    // Without facts each claim would fail for the same reason, so one finding replaces them all
    // and the notes are not examined. This also happens when evidence exists but yields no fact,
    // for example text that holds only greetings.
    if (facts.empty()) {
        check.findings.push_back(GroundingFinding{
            "no_approved_source", "sources", "$", "",
            "Tovik has no approved source for this content, so it cannot check any claim in it.",
            {"Add a source Tovik can read"}});
        return check;
    }

    // A set, because several statements may rest on the same fact. The ids come out in string
    // order, so one ending in "#f10" precedes one ending in "#f2".
    std::set<std::string> supporting;
    for (const GroundedField& field : fields) {
        if (support::is_blank(field.text))
            continue;
        for (const FactStatement& statement : analyse_fact_text(field.text)) {
            ClaimVerdict claim_verdict = match_statement_to_facts(statement, facts, terms);
            if (auto* supported = std::get_if<verdict::Supported>(&claim_verdict)) {
                // A statement can pass without naming a fact; it then leaves no finding and no id.
                if (!supported->fact_id.empty())
                    supporting.insert(supported->fact_id);
                continue;
            }
            check.findings.push_back(finding("unsupported_claim", field.label, field.path,
                                             compact_excerpt(statement.text, k_field_passage_limit),
                                             describe_claim_problem(field.label, statement.text, claim_verdict)));
        }
    }
    // Notes add findings but no supporting ids, which come from the fields alone. The position
    // goes into the path, so notes must keep the order of the checked output.
    for (std::size_t position = 0; position < notes.size(); ++position)
        check_note(notes[position], position, sources, facts, terms, check.findings);

    // Set only here, after fields and notes have both had their chance to add findings. The early
    // return above leaves the initial value in place.
    check.supported = check.findings.empty();
    check.supporting_fact_ids.assign(supporting.begin(), supporting.end());
    return check;
}

// The conversions below pass the record on unchanged; two give text, the last a JSON value that
// can be placed inside a larger document.
std::string grounding_check_to_json(const GroundingCheck& check) { return records::write_text(check); }

std::string grounding_finding_to_json(const GroundingFinding& finding) { return records::write_text(finding); }

nlohmann::json grounding_finding_to_json_value(const GroundingFinding& finding) { return records::to_value(finding); }

}  // namespace tovik::facts
