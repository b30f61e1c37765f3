#pragma once
// The asynchronous commands of the hosted marketplace client: the account and its
// sign-in, the catalog, single releases, history pages, purchases, downloads, the update
// check of an installed task, and reports of releases.

namespace tovik::ipc {
class CommandTable;
}

namespace tovik::marketplace::hosted {

// Adds every command, each asynchronous. Main thread, once.
void register_commands(ipc::CommandTable& table);

}  // namespace tovik::marketplace::hosted
