#include "data_safety/start_up.h"

#include "data_safety/work_folders.h"
#include "platform/folders.h"

namespace tovik::data_safety {

Result<> prepare_data_directory(const StartWait& waits) {
    remove_leftover_work(TRY(platform::app_data_dir()));
    return apply_pending_restore(store_vacancy_wait, waits);
}

}  // namespace tovik::data_safety
