#pragma once
// Whether one statement of generated copy is supported by the approved facts, and when it
// is not, the first reason found. A statement may say less than a fact, never more: the
// supporting fact has its relation, a compatible subject and its polarity, covers every
// object word, and carries no condition, qualifier or figure that the statement leaves out
// or changes. Pure, any thread; nothing here fails.

#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "facts/fact_text_analysis.h"
#include "records/grounding/grounding_facts.h"

namespace tovik::facts {

// Stemmed words that name the business (identity) and the people it addresses (audience);
// together they are the neutral terms an object may hold without support.
struct SubjectTerms {
    std::set<std::string> identity;
    std::set<std::string> audience;
};

// The class of the subject of a statement or fact.
namespace subject_class {
struct FirstParty {};
struct NamedThirdParty {
    std::set<std::string> words;
};
struct UnnamedThirdParty {};
struct NamedSubject {
    std::set<std::string> words;
};
struct NoSubject {};
}  // namespace subject_class
using SubjectClass = std::variant<subject_class::FirstParty, subject_class::NamedThirdParty,
                                  subject_class::UnnamedThirdParty, subject_class::NamedSubject,
                                  subject_class::NoSubject>;

// The result of one match, alternatives in their declared order.
namespace verdict {
struct NotFound {};
struct OppositePolarity {};
struct OtherSubject {};
struct MissingCondition {
    std::string word;
};
struct MissingQualifier {
    std::string word;
};
struct UnsupportedFigure {
    records::Quantity quantity;
};
struct UnreadableStatement {};
// The supporting fact's id; empty when the statement has nothing that needs support.
struct Supported {
    std::string fact_id;
};
}  // namespace verdict
using ClaimVerdict = std::variant<verdict::NotFound, verdict::OppositePolarity, verdict::OtherSubject,
                                  verdict::MissingCondition, verdict::MissingQualifier, verdict::UnsupportedFigure,
                                  verdict::UnreadableStatement, verdict::Supported>;

// The stems of the words of each text (`normalize_match_text`, then `stem_match_word`),
// stop words kept, as two ordered sets.
std::pair<std::set<std::string>, std::set<std::string>> subject_term_sets(std::string_view first,
                                                                          std::string_view second);

// Whether `word` counts toward a subject: not a stop word, nor a first-party, third-party,
// qualifier or modal word.
bool is_subject_content_word(std::string_view word);

SubjectClass classify_fact_subject(const std::vector<std::string>& subject_tokens, records::FactScope scope,
                                   const std::set<std::string>& identity_terms);

// The verdict on `statement` against `facts`, examined in the given order: the first fact
// that supports it wins; otherwise the first problem recorded over the whole walk, or
// `NotFound` when none was.
ClaimVerdict match_statement_to_facts(const FactStatement& statement, const std::vector<records::ApprovedFact>& facts,
                                      const SubjectTerms& terms);

}  // namespace tovik::facts
