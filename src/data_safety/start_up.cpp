/*
 * Runs the start-up steps in a fixed order; when the restore fails, TRY returns before the older
 * rollback folders are touched.
 */
#include "data_safety/start_up.h"

#include "data_safety/rollback_retention.h"
#include "data_safety/work_folders.h"
#include "platform/folders.h"

namespace tovik::data_safety {

Result<> prepare_data_directory(const StartWait& waits) {
    const auto data_dir = TRY(platform::app_data_dir());
    remove_leftover_work(data_dir);
    TRY(apply_pending_restore(store_vacancy_wait, waits));
    remove_older_restore_rollbacks(data_dir);
    return {};
}

}  // namespace tovik::data_safety
