/*
 * Copies each name out of a directory stream, which the unique_ptr closes on every return and when
 * an allocation throws.
 */
#include "platform/folder_entries.h"

#include <dirent.h>

#include <cerrno>
#include <cstring>
#include <memory>

namespace tovik::platform {

std::expected<std::vector<std::string>, int> folder_entry_names(const std::filesystem::path& folder) {
    std::unique_ptr<DIR, int (*)(DIR*)> listing(::opendir(folder.c_str()), ::closedir);
    if (!listing)
        return std::unexpected(errno);
    std::vector<std::string> names;
    for (;;) {
        // readdir returns null both at the end and on failure, and sets errno only on failure;
        // clearing it each time keeps an older value from looking like one.
        errno = 0;
        const dirent* entry = ::readdir(listing.get());
        if (entry == nullptr)
            break;
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
            names.emplace_back(entry->d_name);
    }
    if (errno != 0)
        return std::unexpected(errno);
    return names;
}

}  // namespace tovik::platform
