#include "store/app_tables/library_installations.h"

#include "store/sqlite/query.h"

namespace tovik::store {

Result<bool> worker_has_library_installation(Database& connection, std::string_view worker_id) {
    return query_bool(connection, "SELECT EXISTS(SELECT 1 FROM task_library_installations WHERE worker_id=?1)",
                      worker_id);
}

}  // namespace tovik::store
