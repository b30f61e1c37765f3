/*
 * Decides whether a statement is supported by walking the approved facts that share its relation
 * and testing each for subject, polarity, object, conditions, qualifiers and figures. Both sides'
 * subjects go through classify_fact_subject, so they are compared as classes rather than as raw
 * tokens. The caller's subject terms serve twice: identity words can turn a subject into the
 * business itself, and identity and audience words together are neutral in objects. The code keeps
 * no state between calls.
 */
#include "facts/fact_matching.h"

#include <algorithm>
#include <optional>

#include "facts/fact_words.h"
#include "facts/match_text.h"

namespace tovik::facts {

namespace {

// Cuts the folded text at each space and stems the pieces; the set drops duplicates. For "a b" the
// first piece ends at 1, the second starts at 2 and, with no space left, ends at the size 3; start
// then becomes 4 and the loop ends. Empty text gives an empty set.
std::set<std::string> stems_of(std::string_view text) {
    std::set<std::string> stems;
    const std::string folded = normalize_match_text(text);
    std::size_t start = 0;
    while (start < folded.size()) {
        std::size_t end = folded.find(' ', start);
        if (end == std::string::npos)
            end = folded.size();
        stems.insert(stem_match_word(std::string_view(folded).substr(start, end - start)));
        start = end + 1;
    }
    return stems;
}

bool contains(const std::vector<std::string>& words, const std::string& word) {
    return std::ranges::find(words, word) != words.end();
}

bool is_first_party_or_none(const SubjectClass& subject) {
    return std::holds_alternative<subject_class::FirstParty>(subject) ||
           std::holds_alternative<subject_class::NoSubject>(subject);
}

// Whether the fact speaks about the statement's subject: the business (or nobody in
// particular) on both sides, or the same named party. A statement about an unnamed other
// party ("they") is compatible with no fact.
bool subjects_compatible(const SubjectClass& statement, const SubjectClass& fact) {
    if (is_first_party_or_none(statement))
        return is_first_party_or_none(fact);
    if (auto* named = std::get_if<subject_class::NamedThirdParty>(&statement)) {
        auto* other = std::get_if<subject_class::NamedThirdParty>(&fact);
        // The sets must be equal, not merely overlap: {north} does not match {north, bakery}. The
        // class must agree too, so a NamedThirdParty never matches a NamedSubject with the same
        // words.
        return other && other->words == named->words;
    }
    if (auto* named = std::get_if<subject_class::NamedSubject>(&statement)) {
        auto* other = std::get_if<subject_class::NamedSubject>(&fact);
        return other && other->words == named->words;
    }
    return false;
}

// Every object word of the statement is the fact's or neutral, and the statement is not
// made of neutral words alone unless the fact holds them all.
bool object_covered(const std::vector<std::string>& statement_object, const std::vector<std::string>& fact_object,
                    const std::set<std::string>& neutral) {
    // Without this, an empty statement object would skip the loop with every_in_fact still true
    // and count as covered.
    if (statement_object.empty() || fact_object.empty())
        return false;
    bool every_in_fact = true;
    bool some_in_fact_not_neutral = false;
    for (const std::string& word : statement_object) {
        const bool in_fact = contains(fact_object, word);
        if (!in_fact && !neutral.contains(word))
            return false;
        every_in_fact = every_in_fact && in_fact;
        some_in_fact_not_neutral = some_in_fact_not_neutral || (in_fact && !neutral.contains(word));
    }
    // Take "client" as neutral. Statement {client, report} against fact {report} passes, since
    // "report" is shared and not neutral. Statement {client} against {report} gets through the
    // loop but fails here, as neither flag holds. Statement {client} against {client, report}
    // passes because the fact holds every word.
    return some_in_fact_not_neutral || every_in_fact;
}

// The first problem of `fact` for `statement`, or nothing when the fact supports it.
std::optional<ClaimVerdict> problem_of(const FactStatement& statement, const SubjectClass& statement_class,
                                       const records::ApprovedFact& fact, const SubjectTerms& terms,
                                       const std::set<std::string>& neutral) {
    // The order of the checks decides which verdict is reported when a fact fails several of them:
    // a fact with another subject and the opposite polarity gives OtherSubject.
    if (!subjects_compatible(statement_class, classify_fact_subject(fact.subject_tokens, fact.scope, terms.identity)))
        return verdict::OtherSubject{};
    if (statement.negated != (fact.polarity == records::FactPolarity::negative))
        return verdict::OppositePolarity{};
    if (!object_covered(statement.object, fact.object, neutral))
        return verdict::NotFound{};
    // Conditions, and qualifiers below, are checked in one direction only: each one of the fact
    // must appear in the statement, while extra ones in the statement are accepted.
    for (const std::string& condition : fact.conditions)
        if (!contains(statement.conditions, condition))
            return verdict::MissingCondition{condition};
    for (const std::string& qualifier : fact.qualifiers)
        if (!contains(statement.qualifiers, qualifier))
            return verdict::MissingQualifier{qualifier};
    // Figures are checked in both directions. This loop finds a figure of the fact that the
    // statement leaves out, the next one a figure the statement adds; a changed figure is reported
    // here, with the fact's quantity.
    for (const records::Quantity& quantity : fact.quantities)
        if (std::ranges::find(statement.quantities, quantity) == statement.quantities.end())
            return verdict::UnsupportedFigure{quantity};
    for (const records::Quantity& quantity : statement.quantities)
        if (std::ranges::find(fact.quantities, quantity) == fact.quantities.end())
            return verdict::UnsupportedFigure{quantity};
    return std::nullopt;
}

}  // namespace

std::pair<std::set<std::string>, std::set<std::string>> subject_term_sets(std::string_view first,
                                                                          std::string_view second) {
    return {stems_of(first), stems_of(second)};
}

bool is_subject_content_word(std::string_view word) {
    return !is_stop_word(word) && !is_first_party_word(word) && !is_third_party_word(word) &&
           !is_qualifier_word(word) && !is_modal_word(word);
}

// Gives statements and facts their subject class. An explicit scope takes precedence over the
// identity terms, which are consulted only when the scope is unspecified. Tokens are compared with
// those terms exactly as they stand, so both must be in the same stemmed form.
SubjectClass classify_fact_subject(const std::vector<std::string>& subject_tokens, records::FactScope scope,
                                   const std::set<std::string>& identity_terms) {
    std::set<std::string> content;
    for (const std::string& token : subject_tokens)
        if (is_subject_content_word(token))
            content.insert(token);
    switch (scope) {
    case records::FactScope::first_party:
        return subject_class::FirstParty{};
    case records::FactScope::third_party:
        if (content.empty())
            return subject_class::UnnamedThirdParty{};
        return subject_class::NamedThirdParty{std::move(content)};
    case records::FactScope::unspecified:
        break;
    }
    if (content.empty())
        return subject_class::NoSubject{};
    // Every content word must be an identity term. With identity {north, bakery}, content {bakery}
    // is the first party, but {bakery, oven} becomes a NamedSubject holding both words.
    if (!identity_terms.empty() && std::ranges::all_of(content, [&](const std::string& word) {
            return identity_terms.contains(word);
        }))
        return subject_class::FirstParty{};
    return subject_class::NamedSubject{std::move(content)};
}

ClaimVerdict match_statement_to_facts(const FactStatement& statement, const std::vector<records::ApprovedFact>& facts,
                                      const SubjectTerms& terms) {
    if (statement.no_content)
        return verdict::Supported{};
    // Has to come before the walk, where an empty relation would compare equal to that of a fact
    // whose relation is also empty.
    if (statement.relation.empty())
        return verdict::UnreadableStatement{};
    std::set<std::string> neutral = terms.identity;
    neutral.insert(terms.audience.begin(), terms.audience.end());
    // Classified once, as it does not depend on the fact; problem_of classifies each fact with the
    // same identity terms.
    const SubjectClass statement_class = classify_fact_subject(statement.subject_tokens, statement.scope, terms.identity);
    // Only the first problem of the whole walk is kept, so the message names the problem of
    // the first fact that shares the relation however many others follow.
    std::optional<ClaimVerdict> first_problem;
    for (const records::ApprovedFact& fact : facts) {
        // A fact with another relation records no problem, so when no fact shares the relation the
        // answer is NotFound.
        if (fact.relation != statement.relation)
            continue;
        std::optional<ClaimVerdict> problem = problem_of(statement, statement_class, fact, terms, neutral);
        // A supporting fact wins even after earlier ones failed: if the first fact has the
        // opposite polarity and the second fits, the answer is Supported with the second one's id.
        if (!problem)
            return verdict::Supported{fact.id};
        if (!first_problem)
            first_problem = std::move(problem);
    }
    if (first_problem)
        return std::move(*first_problem);
    return verdict::NotFound{};
}

}  // namespace tovik::facts
