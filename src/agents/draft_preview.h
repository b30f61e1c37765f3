#pragma once
// The check of an agent's draft document and its conversion into the steps of a task
// that the task editor opens. Pure: it stores nothing and visits no page.

#include <cstddef>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "support/result.h"

namespace tovik::agents {

// The longest draft document text, in bytes.
inline constexpr std::size_t max_draft_bytes = 65536;

// {"name","purpose","steps":[{"configJson","isEnabled","label","stepType"}...]} for a
// page-reader or list-workflow document given as JSON text, or the sentence of the
// first failed check. Any thread.
Result<nlohmann::json> preview_agent_draft(std::string_view document_text);

// The same checks in the same order, without writing the preview: success, or the
// sentence preview_agent_draft would fail with. Any thread.
Result<> check_agent_draft(std::string_view document_text);

// check_agent_draft of the document {"format": `format`, <its member>: `member`} whose
// compact text is `document_bytes` long, read from the member's value rather than from
// that text: for a caller that holds the member as json::parse read it (a whole number
// that is not negative unsigned, as a list operation named by its position needs). Any
// thread.
Result<> check_agent_draft_member(std::string_view format, const nlohmann::json& member,
                                  std::size_t document_bytes);

// True when the text is not blank, has at most `limit` UTF-16 code units and holds no
// control character (U+0000 to U+001F, U+007F to U+009F).
bool is_clean_text(std::string_view text, std::size_t limit);

}  // namespace tovik::agents
