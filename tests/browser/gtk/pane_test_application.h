#pragma once

// What every website pane test starts from: a migrated store in the test's data folder (the
// pane's navigation rule reads the profile's runs from it), and the GTK shell and application
// built as the program builds them at start, with a stand-in workspace page and the test's
// own command handler.

#include <filesystem>
#include <memory>
#include <string>
#include <utility>

#include "platform/shell/application.h"
#include "platform/shell/gtk/gtk_clipboard.h"
#include "platform/shell/gtk/gtk_shell.h"
#include "platform/shell/headless/recording_link_opener.h"
#include "platform/shell/key_value_store.h"
#include "store/sqlite/connection.h"
#include "store/sqlite/query.h"
#include "support/result.h"
#include "upgrade/upgrade_list.h"

namespace tovik::test {

inline Result<> create_pane_test_store() {
    auto path = TRY(store::database_file_path());
    std::filesystem::create_directories(path.parent_path());
    auto connection = TRY(store::open_database_at(path, store::OpenMode::ReadWriteCreate));
    return upgrade::migrate_database(connection);
}

// The first value `query` answers, as text; empty for none. Opens its own connection.
inline std::string query_text(const std::string& query) {
    auto connection = MUST(store::open_database());
    auto value = MUST(store::query_row(connection, "SELECT CAST((" + query + ") AS TEXT)",
                                       [](const store::Row& row) { return row.optional_text(0); }));
    return value && *value ? **value : "";
}

struct PaneTestApplication {
    platform::shell::gtk::GtkShell* shell;
    platform::shell::Application application;
};

inline Result<PaneTestApplication> build_pane_test_application(platform::shell::InvokeHandler handler) {
    platform::shell::gtk::GtkShellOptions options;
    options.serve_app_page = [](std::string_view) -> Result<platform::shell::gtk::AppPageResponse> {
        return platform::shell::gtk::AppPageResponse{"text/html; charset=utf-8", "<p>Tovik</p>", "default-src 'self'"};
    };
    auto backend = TRY(platform::shell::gtk::GtkShell::create(std::move(options)));
    platform::shell::gtk::GtkShell* gtk_shell = backend.get();
    platform::shell::ApplicationBuilder builder(std::move(backend));
    builder.key_value_store(std::make_unique<platform::shell::KeyValueStorePlugin>())
        .link_opener(std::make_unique<platform::shell::headless::RecordingLinkOpener>())
        .clipboard(std::make_unique<platform::shell::gtk::GtkClipboard>())
        .invoke_handler(std::move(handler));
    return PaneTestApplication{gtk_shell, TRY(builder.build())};
}

}  // namespace tovik::test
