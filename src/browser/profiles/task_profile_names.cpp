/*
 * Derives a profile's name from its task's name, and follows a task rename with one UPDATE whose
 * WHERE clause carries the conditions.
 */
#include "browser/profiles/task_profile_names.h"

#include "store/sqlite/query.h"

namespace tovik::browser {

std::string task_profile_name(std::string_view task_name) {
    return std::string(task_name) + " browser";
}

Result<> follow_task_rename(store::Database& connection, std::string_view worker_id, std::string_view old_name,
                            std::string_view new_name, std::int64_t now) {
    if (old_name == new_name)
        return {};
    // Renaming "Orders" to "Invoices" turns "Orders browser" into "Invoices browser". A task
    // without a profile gives a NULL id, which matches no row.
    return store::execute(
        connection,
        "UPDATE browser_profiles SET name=?3,updated_at=?4 WHERE id=(SELECT browser_profile_id FROM workers WHERE "
        "id=?1) AND name=?2 AND NOT EXISTS (SELECT 1 FROM workers WHERE browser_profile_id=browser_profiles.id AND "
        "id<>?1)",
        worker_id, task_profile_name(old_name), task_profile_name(new_name), now);
}

}  // namespace tovik::browser
