#pragma once
// The word-level comparison of two versions of one seller message draft: both versions
// whole and, for each side, its tokens marked "equal", "removed" (left) or "added"
// (right) along a longest common subsequence of the two bodies. Reads only.

#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "store/sqlite/database.h"
#include "support/result.h"

namespace tovik::grounding {

// The most tokens a body may have, after the words both bodies begin with, for a
// comparison: the table behind it keeps one bit per pair of tokens, so this bounds it to
// a few megabytes however long a hand-written version grows.
inline constexpr std::size_t k_max_compared_tokens = 8000;

struct DiffEntry {
    std::string kind;  // "equal", "removed" or "added"
    std::string text;
};

struct TokenDiff {
    std::vector<DiffEntry> left;
    std::vector<DiffEntry> right;
};

// The entries of both sides. At a changed token, when both ways keep an equally long
// common subsequence, the right token is emitted as added before the left one is
// removed. Pure, any thread. "These versions are too long to compare word by word." when
// a side has more tokens than the bound above.
Result<TokenDiff> diff_tokens(const std::vector<std::string>& left, const std::vector<std::string>& right);

// {"left","right","renderedDiff":{"left","right"},"structured":{"left","right"}} for two
// version ids. "Draft version not found" (the left one is read first), "Versions must
// belong to the same draft", the bound's sentence, or the store's text.
Result<nlohmann::json> compare_ai_draft_versions(store::Database& connection, std::string_view left_version_id,
                                                 std::string_view right_version_id);

}  // namespace tovik::grounding
