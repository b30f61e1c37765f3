#pragma once
// The one rule set that judges whether a text is a single fact the user can confirm: the
// preview shows its candidates, and the confirmation accepts exactly the text the preview
// calls usable. Pure; any thread.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace tovik::marketing::confirmed {

struct FactCandidate {
    std::string statement;              // the cleaned segment
    bool usable = false;
    std::optional<std::string> reason;  // why it cannot be confirmed; none when usable
};

// One candidate per non-empty segment, in text order: Markdown marks and bold markers
// removed, then judged as a heading, an instruction, one clear statement, no fact, a
// label, or unclear.
std::vector<FactCandidate> analyze_fact_statement(std::string_view text);

// {candidates: [{statement, usable, reason}], usableCount, atomic}.
nlohmann::json fact_analysis_json(const std::vector<FactCandidate>& candidates);

}  // namespace tovik::marketing::confirmed
