#include "app/unrecorded_files.h"

#include "app/preference_commands.h"

#include "creative/import/leftover_media_files.h"
#include "jobs/profiles/candidate_import.h"
#include "platform/folders.h"
#include "platform/shell/key_value_store.h"

namespace tovik::app {

void remove_unrecorded_files(store::Database& connection) {
    jobs::profiles::remove_unrecorded_profile_files(connection);
    creative::remove_unrecorded_media_files(connection);
    if (auto data = platform::app_data_dir())
        platform::shell::remove_unfinished_saves(*data / preferences_file);
}

}  // namespace tovik::app
