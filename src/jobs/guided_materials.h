#pragma once
// What the user copies from while filling in an employer's form during guided apply: the
// confirmed application details of the candidate and the tailored résumé and cover letter
// made for the current job.

#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "support/result.h"

namespace tovik::jobs {

// The materials of the worker's current application for the job, read in one snapshot:
// {"cover_letter": document or null, "facts": [{"factType","id","value"}], "resume":
// document or null}, a document being {"id","renderedHtml","versionNumber"}. Only the
// application detail types are listed. A document that is neither ready nor approved,
// made for another profile, or whose current version is missing, is null. Fails with
// "Application materials are unavailable. Check the current application and its bound
// candidate profile in Tovik." when the job is not the current application or the worker
// is no longer bound to the profile its attempt was prepared from, or with the store's
// text. Opens its own connection; any thread.
Result<nlohmann::json> get_guided_application_materials(std::string_view worker_id, std::string_view queue_item_id);

}  // namespace tovik::jobs
