#pragma once
// The first command of the workspace page: bring example news watchers of the earlier
// three-step shape up to date, then answer the start page.

#include "records/workers/worker_detail.h"
#include "support/result.h"

namespace tovik::workers {

// Opens its own connection. Every worker of the template "ai-news-scout" whose steps are
// exactly the earlier example (open the news front page, collect story links, save a fixed
// preview), with no unfinished run and only legacy-adapter plan versions, gets a title
// filter for AI topics before a save of the new matching stories and a fresh plan; all
// such workers in one immediate transaction, or none. Then answers the `Dashboard`.
Result<records::Dashboard> bootstrap_tovik();

}  // namespace tovik::workers
