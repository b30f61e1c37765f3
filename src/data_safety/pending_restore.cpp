#include "data_safety/pending_restore.h"

#include <filesystem>

#include "platform/folders.h"

namespace tovik::data_safety {

Result<> apply_pending_restore() {
    auto data_dir = TRY(platform::app_data_dir());
    std::error_code error;
    if (!std::filesystem::exists(data_dir / "pending-restore.json", error))
        return {};
    return fail("A restore is pending, but this version of Tovik cannot apply it; "
                "pending-restore.json was left in place.");
}

}  // namespace tovik::data_safety
