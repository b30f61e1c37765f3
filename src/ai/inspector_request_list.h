#pragma once
// The developer list of recorded AI requests: newest first, one page at a time, narrowed
// by a search text and filters. One statement; a page reads one extra row to learn
// whether another follows instead of counting the matches.

#include "records/ai/ai_inspector_records.h"
#include "records/ai/ai_provider_inputs.h"
#include "store/sqlite/database.h"
#include "support/result.h"

namespace tovik::ai {

Result<records::AiInspectorRequestPage> list_ai_inspector_requests(store::Database& connection,
                                                                   const records::AiInspectorFilters& filters);

}  // namespace tovik::ai
