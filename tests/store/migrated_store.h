#pragma once
// A new store at the current schema without running the upgrade list for every test.
//
// Each test is a process of its own, so bringing a new file up to date in every fixture
// costs the whole list (about a fifth of a second of CPU) again and again. Instead the
// first test of a program runs the list once on a template file, under a lock that the
// program's other test processes wait on, and every test then gets a copy of it: the same
// bytes the list leaves in a new file, stamped current for this build (so the code
// under test finds nothing to upgrade, exactly as after the list). The template is named
// after the identity of the program's build (its path, size, modification time and the
// identity of its store code), so a rebuilt program makes a new one and removes those of its earlier builds.
//
// Tests of the upgrade itself, of a first start and of start-up repairs keep creating
// their stores as the program does; this is for tests that only need a current store.

#include <sys/file.h>
#include <sys/stat.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <system_error>

#include "store/sqlite/connection.h"
#include "upgrade/schema_code_identity.h"
#include "upgrade/upgrade_list.h"

namespace tovik::testing {

namespace migrated_store_detail {

inline std::string hex_of_hash(std::string_view text) {
    char digits[17];
    std::snprintf(digits, sizeof digits, "%016zx", std::hash<std::string_view>{}(text));
    return digits;
}

// The test program, and the identity of this build of it: its path, size, modification
// time and the identity of its store code.
struct ProgramBuild {
    std::filesystem::path program;
    std::string identity;
};

inline ProgramBuild program_build() {
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe");
    struct stat file {};
    if (::stat(program.c_str(), &file) != 0)
        throw std::system_error(errno, std::generic_category(), "stat " + program.string());
    std::string identity = program.string();
    identity += '\0' + std::to_string(file.st_size) + '\0' + std::to_string(file.st_mtim.tv_sec) + '.' +
                std::to_string(file.st_mtim.tv_nsec) + '\0';
    identity += upgrade::schema_code_identity();
    return {program, hex_of_hash(identity)};
}

// Holds an exclusive flock on a file for its lifetime.
class FileLock {
public:
    explicit FileLock(const std::filesystem::path& path)
        : m_fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600)) {
        if (m_fd < 0)
            throw std::system_error(errno, std::generic_category(), "open " + path.string());
        while (::flock(m_fd, LOCK_EX) != 0)
            if (errno != EINTR)
                throw std::system_error(errno, std::generic_category(), "flock " + path.string());
    }
    ~FileLock() { ::close(m_fd); }
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

private:
    int m_fd;
};

// A new file at `path` brought up to date by the upgrade list, as the program brings one.
inline store::Database upgraded_new_file(const std::filesystem::path& path) {
    store::Database connection = MUST(store::open_database_at(path, store::OpenMode::ReadWriteCreate));
    MUST(upgrade::migrate_database(connection));
    return connection;
}

// Beside the program in the build tree, so that the templates go with the build; in the
// temporary folder for a program whose folder cannot be written.
inline std::filesystem::path template_folder(const std::filesystem::path& program) {
    std::error_code error;
    std::filesystem::path folder = program.parent_path() / "store-templates";
    std::filesystem::create_directories(folder, error);
    if (!error && ::access(folder.c_str(), W_OK) == 0)
        return folder;
    folder = std::filesystem::temp_directory_path() / ("tovik-store-templates-" + std::to_string(::getuid()));
    std::filesystem::create_directories(folder);
    return folder;
}

// The template of this test program, made first if it is missing.
inline std::filesystem::path current_template() {
    const ProgramBuild build = program_build();
    const std::filesystem::path folder = template_folder(build.program);
    // Named by the program's path too: the temporary folder may hold the templates of
    // programs of the same name from other build trees.
    const std::string program = build.program.filename().string() + "." + hex_of_hash(build.program.string());
    const std::filesystem::path made = folder / (program + "-" + build.identity + ".sqlite");
    std::error_code error;
    if (std::filesystem::exists(made, error))
        return made;  // only ever put in place whole, by the rename below
    FileLock lock(folder / (program + ".lock"));
    if (std::filesystem::exists(made, error))
        return made;
    const std::filesystem::path building = folder / (program + ".building.sqlite");
    std::filesystem::remove(building, error);
    std::filesystem::remove(building.string() + "-journal", error);
    upgraded_new_file(building);
    // The dropped connection would stay kept for a file that is about to be renamed.
    store::close_idle_connections();
    // The templates of this program's earlier builds are of no more use.
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        const std::string file = entry.path().filename().string();
        if (file.starts_with(program + "-") && file.ends_with(".sqlite"))
            std::filesystem::remove(entry.path(), error);
    }
    std::filesystem::rename(building, made);
    return made;
}

}  // namespace migrated_store_detail

// Puts a store at the current schema at `path` (its folder must exist), replacing any
// file there: what the upgrade list leaves in a new file, which the code under test then
// opens as usual.
inline void place_migrated_store(const std::filesystem::path& path) {
    std::filesystem::copy_file(migrated_store_detail::current_template(), path,
                               std::filesystem::copy_options::overwrite_existing);
}

// How a fixture makes its new store: a copy of the template, or by running the upgrade
// list on the new file itself, for tests of what the list leaves in a new file.
enum class NewStore { copied, upgraded };

// A store at the current schema at `path` (its folder must exist), and a connection to it
// as the start-up opener makes one.
inline store::Database create_current_database(const std::filesystem::path& path,
                                               NewStore made = NewStore::copied) {
    if (made == NewStore::upgraded)
        return migrated_store_detail::upgraded_new_file(path);
    place_migrated_store(path);
    return MUST(store::open_database_at(path, store::OpenMode::ReadWriteCreate));
}

}  // namespace tovik::testing
