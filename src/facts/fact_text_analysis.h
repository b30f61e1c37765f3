#pragma once
// Plain business text read as a sequence of small fact statements: segments cut at line
// ends and sentence marks, each read as subject words, one relation word and object words
// with fixed English word lists. The same analysis turns approved texts into approved
// facts and generated copy into statements, so a sentence that restates an approved one
// reads the same. What the rules cannot read with confidence is refused, never guessed.
// Pure, any thread; nothing here fails.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "records/grounding/grounding_facts.h"

namespace tovik::facts {

// The analysis of one segment.
struct FactStatement {
    std::string text;                         // the segment, unchanged
    std::string subject;                      // subject_tokens joined with one space
    std::vector<std::string> subject_tokens;  // stems before the relation word
    std::string relation;                     // canonical; empty only in a refused segment's bare statement
    std::vector<std::string> object;          // stems after the relation word that pass the object filter
    std::vector<std::string> conditions;      // condition words in order, repeats kept
    std::vector<std::string> qualifiers;      // qualifier words in order, repeats kept
    std::vector<records::Quantity> quantities;  // sorted by value then unit, no two equal
    bool relation_explicit = false;           // one relation word was found ("offer" not taken by default)
    bool negated = false;                     // a negation word occurs
    bool no_content = false;                  // empty object and no subject word but stop words
    records::FactScope scope = records::FactScope::unspecified;
};

// The segments of `text`, in order: lines (CR and LF each end one) trimmed of white space
// and of the Markdown marks "#", "*", "-" and ">", cut after each "!", ".", ";" or "?"
// (which stays with its segment) and trimmed of white space; empty pieces give nothing.
std::vector<std::string> split_fact_segments(std::string_view text);

// The statement of one segment, or nothing when the segment is refused: no word, more
// than one relation word, or no relation word in a segment that is negated or holds a
// third-party or modal word.
std::optional<FactStatement> analyse_fact_statement(std::string_view segment);

// One statement per segment of `text`, in order. A refused segment gives a bare statement:
// its text, an empty relation, empty lists, and `no_content` when all its stems are stop
// words.
std::vector<FactStatement> analyse_fact_text(std::string_view text);

// The approved facts of `text`, in segment order: one per segment that is read and has
// content, with the id `snapshot_id` + "#f" + the segment's position among all segments
// (so ids may have gaps), and the caller's confirmation and version.
std::vector<records::ApprovedFact> normalize_fact_segments(std::string_view snapshot_id, std::string_view text,
                                                           records::FactConfirmation confirmation,
                                                           std::uint32_t version);

}  // namespace tovik::facts
