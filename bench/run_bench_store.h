#pragma once
// What the run engine's benchmarks share: a data directory of the benchmark's own, made
// current for the process, with a new store upgraded as a start upgrades it, and a
// headless application for the runs that publish their state.

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include <unistd.h>

#include "platform/shell/application.h"
#include "platform/shell/headless/headless_shell.h"
#include "platform/shell/headless/memory_clipboard.h"
#include "platform/shell/headless/recording_link_opener.h"
#include "store/sqlite/connection.h"
#include "upgrade/upgrade_list.h"

namespace tovik::bench {

// A folder named after `name` and the process in the temporary folder (TMPDIR), made the
// data directory of every later open of the store; its new store is at `path`, upgraded,
// and answered open.
inline store::Database new_run_bench_store(std::string_view name, std::filesystem::path& path) {
    auto folder = std::filesystem::temp_directory_path() / (std::string(name) + "_" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder / "app.tovik.desktop");
    ::setenv("XDG_DATA_HOME", folder.c_str(), 1);
    path = folder / "app.tovik.desktop" / "tovik.sqlite";
    auto db = MUST(store::open_database_at(path, store::OpenMode::ReadWriteCreate));
    // In the journal mode the program's own start gives a new store.
    MUST(store::use_write_ahead_log(db));
    MUST(upgrade::migrate_database(db));
    return db;
}

// One headless application for the process, built on first use.
inline platform::shell::AppHandle headless_app() {
    static platform::shell::Application application = [] {
        return MUST(platform::shell::ApplicationBuilder(std::make_unique<platform::shell::headless::HeadlessShell>())
                        .key_value_store(std::make_unique<platform::shell::KeyValueStorePlugin>())
                        .link_opener(std::make_unique<platform::shell::headless::RecordingLinkOpener>())
                        .clipboard(std::make_unique<platform::shell::headless::MemoryClipboard>())
                        .build());
    }();
    return application.handle();
}

}  // namespace tovik::bench
