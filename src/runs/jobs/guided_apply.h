#pragma once
// Guided apply from the user's side: the two commands that record an outcome or resume a
// batch, each committing its change, announcing it to every window, opening the job's
// employer page in the worker's own browser, and answering the worker's detail; and the
// reading of the material the user copies from while filling in the employer's form.

#include <string_view>

#include "ipc/command_table.h"
#include "platform/shell/app_handle.h"
#include "store/sqlite/database.h"
#include "support/result.h"

namespace tovik::runs {

inline constexpr std::string_view k_guided_application_updated = "guided-application-updated";

// Opens the worker's assigned browser profile in its focused browser and loads `address`
// in the website pane. The address must be an http(s) one on a public host, and the profile's connections are from then on held to public destinations,
// checked after the proxy's own lookup, so an employer page can neither name nor resolve
// to a private or loopback address. Fails with the first failing step's text. Requires:
// not the main thread and no transaction open on `connection`.
Result<> open_guided_job(const platform::shell::AppHandle& app, store::Database& connection,
                         std::string_view worker_id, std::string_view address);

// `update_guided_application` and `continue_guided_applications` (asynchronous) and
// `get_guided_application_materials`.
void register_guided_apply_commands(ipc::CommandTable& table);

}  // namespace tovik::runs
