#include "app/store_change_watch.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>

#include <nlohmann/json.hpp>

#include "ipc/blocking_pool.h"
#include "platform/shell/shell.h"
#include "store/sqlite/connection.h"
#include "store/sqlite/query.h"

namespace tovik::app {

namespace {

constexpr std::chrono::milliseconds k_watch_interval{1000};
// A writer holding the store makes the question wait at most this long; the next one comes
// a second later anyway.
constexpr const char* k_short_busy_wait = "PRAGMA busy_timeout = 100";

struct StoreWatch {
    platform::shell::WeakAppHandle app;
    std::optional<store::Database> connection;
    std::optional<std::int64_t> seen_version;
    // A connection was lost after a version was seen: what changed meanwhile is unknown.
    bool missed = false;
};

// SQLite's data version of one connection changes exactly when another connection has
// committed since the last time that connection asked, so it costs one header read and
// never reads a table. A store held by a writer answers busy: the same connection asks
// again next time and still sees the change. Any other failure opens a new connection,
// whose versions start a count of their own, and the first one it answers is taken as a
// change, since one may have come meanwhile.
std::optional<std::int64_t> data_version(StoreWatch& watch) {
    if (!watch.connection) {
        auto opened = store::open_database();
        if (!opened || !opened->execute(k_short_busy_wait))
            return std::nullopt;
        watch.connection = std::move(*opened);
    }
    auto version = store::query_integer(*watch.connection, "PRAGMA data_version");
    if (!version) {
        if (!version.error().is(ErrorKind::busy)) {
            watch.connection.reset();
            watch.missed = watch.missed || watch.seen_version.has_value();
            watch.seen_version.reset();
        }
        return std::nullopt;
    }
    return *version;
}

void watch_after_interval(std::unique_ptr<StoreWatch> watch);

void look_once(std::unique_ptr<StoreWatch> watch) {
    auto app = watch->app.lock();
    if (!app.valid())
        return;
    if (auto version = data_version(*watch)) {
        if ((watch->seen_version && *watch->seen_version != *version) || watch->missed)
            app.shell().emit_event(k_store_changed_event, nullptr);
        watch->seen_version = *version;
        watch->missed = false;
    }
    watch_after_interval(std::move(watch));
}

void watch_after_interval(std::unique_ptr<StoreWatch> watch) {
    auto app = watch->app.lock();
    if (!app.valid())
        return;
    ipc::run_blocking_after(app, k_watch_interval,
                            [watch = std::move(watch)]() mutable { look_once(std::move(watch)); });
}

}  // namespace

void follow_store_changes(const platform::shell::AppHandle& app) {
    auto watch = std::make_unique<StoreWatch>();
    watch->app = platform::shell::WeakAppHandle(app);
    // The first look, at once, is the mark that later changes are measured from.
    ipc::run_blocking(app, [watch = std::move(watch)]() mutable { look_once(std::move(watch)); });
}

}  // namespace tovik::app
