// The readers of task files brought into the library: a saved release (one portable task)
// and a pack document (2 to 25 of them), each checked as a package before it is shown.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "library/portable_packs.h"
#include "library/saved_release.h"
#include "library/task_package_validation.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (auto release = tovik::library::read_portable_marketplace_task(text))
        (void)tovik::library::check_task_bundle(release->task);
    (void)tovik::library::inspect_portable_pack(text);
    return 0;
}
