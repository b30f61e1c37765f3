#include "store/app_tables/system_info.h"

#include "store/sqlite/connection.h"

namespace tovik::store {

Result<records::AppStatus> get_tovik_system_info() {
    return records::app_status(TRY(database_file_path()).string());
}

}  // namespace tovik::store
