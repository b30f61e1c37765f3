#include "app/unrecorded_files.h"

#include "creative/import/leftover_media_files.h"
#include "jobs/profiles/candidate_import.h"

namespace tovik::app {

void remove_unrecorded_files(store::Database& connection) {
    jobs::profiles::remove_unrecorded_profile_files(connection);
    creative::remove_unrecorded_media_files(connection);
}

}  // namespace tovik::app
