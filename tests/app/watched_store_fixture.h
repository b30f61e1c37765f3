#pragma once
// A store in a temporary data directory (ToolStore) with an application over a headless
// shell that follows it (follow_store_changes), and the store-changed reports its pages
// heard.

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <thread>

#include <gtest/gtest.h>

#include "app/application.h"
#include "app/program_services.h"
#include "app/store_change_watch.h"
#include "app/tool_store_fixture.h"
#include "platform/shell/gio_link_opener.h"
#include "platform/shell/headless/headless_shell.h"
#include "platform/shell/headless/memory_clipboard.h"

namespace tovik::testing {

class WatchedStore : public ToolStore {
protected:
    void SetUp() override {
        ToolStore::SetUp();
        auto backend = std::make_unique<platform::shell::headless::HeadlessShell>();
        m_headless = backend.get();
        app::ApplicationParts parts{std::move(backend), std::make_unique<platform::shell::GioLinkOpener>(),
                                    std::make_unique<platform::shell::headless::MemoryClipboard>()};
        m_application.emplace(MUST(app::build_application(std::move(parts), app::start_program_services(), {})));
        app::follow_store_changes(m_application->handle());
    }
    void TearDown() override { m_application.reset(); }

    std::size_t heard() const {
        std::size_t count = 0;
        for (const auto& event : m_headless->events())
            count += event.name == app::k_store_changed_event;
        return count;
    }

    // Waits up to ten seconds for more than `before` reports; answers how many came.
    std::size_t heard_after(std::size_t before) const {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (heard() <= before && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return heard();
    }

    platform::shell::headless::HeadlessShell* m_headless = nullptr;
    std::optional<platform::shell::Application> m_application;
};

}  // namespace tovik::testing
