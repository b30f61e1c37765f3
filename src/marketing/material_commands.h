#pragma once
// The commands by which the user adds marketing material and copy: add_marketing_source,
// analyze_marketing_fact, confirm_marketing_fact, revoke_marketing_fact and
// save_marketing_draft. All synchronous; each answers the worker's marketing workspace
// (the preview answers its analysis, the withdrawal its own object).

#include "ipc/command_table.h"

namespace tovik::marketing {

void register_material_commands(ipc::CommandTable& table);

}  // namespace tovik::marketing
