#pragma once
// The check of a sentence the user writes for a node proposal: long enough to mean
// something, short enough for the proposal budget, and free of secrets, since the text is
// sent to an AI provider.

#include <string>
#include <string_view>

#include "support/result.h"

namespace tovik::grounding::proposals {

// The text trimmed of Unicode white space, or the sentence that refuses it: fewer than 5
// or more than 1,200 characters (code points), or a phrase or word that looks like a
// password, an API key or a token.
Result<std::string> validate_node_description(std::string_view text);

}  // namespace tovik::grounding::proposals
