#pragma once
// An application over the headless shell with in-memory plugins, for tests whose work
// must belong to an application (pool tasks, time limits) that the test then ends.

#include <memory>

#include "platform/shell/application.h"
#include "platform/shell/headless/headless_shell.h"
#include "platform/shell/headless/memory_clipboard.h"
#include "platform/shell/headless/recording_link_opener.h"
#include "platform/shell/key_value_store.h"
#include "support/result.h"

namespace tovik::testing {

// The application and its shell, which the application owns.
struct HeadlessApplication {
    platform::shell::headless::HeadlessShell* shell = nullptr;
    platform::shell::Application application;
};

inline HeadlessApplication make_headless_application() {
    auto backend = std::make_unique<platform::shell::headless::HeadlessShell>();
    auto* shell = backend.get();
    auto built = platform::shell::ApplicationBuilder(std::move(backend))
                     .key_value_store(std::make_unique<platform::shell::KeyValueStorePlugin>())
                     .link_opener(std::make_unique<platform::shell::headless::RecordingLinkOpener>())
                     .clipboard(std::make_unique<platform::shell::headless::MemoryClipboard>())
                     .build();
    return HeadlessApplication{shell, MUST(std::move(built))};
}

}  // namespace tovik::testing
