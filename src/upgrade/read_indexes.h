#pragma once
// The last step of the upgrade list: the indexes that the reads of the task list, the
// task page and Home need beyond those the schema steps create. Each read then costs what
// it shows, whatever the length of the history (store/README.md).

#include <string_view>

namespace tovik::upgrade {

// "CREATE INDEX IF NOT EXISTS" statements only: repeating them changes nothing, and the
// step records no migration version.
std::string_view read_indexes_ddl();

}  // namespace tovik::upgrade
