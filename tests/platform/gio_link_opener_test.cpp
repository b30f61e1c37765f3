#include "platform/shell/gio_link_opener.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace tovik::platform::shell {
namespace {

// With no registered handlers and no session bus, the system refuses, and its text comes
// back as the failure. Runs in a child so nothing is launched and GLib's caches of the
// XDG folders stay out of this process.
TEST(GioLinkOpenerTest, SystemRefusalIsAnsweredWithItsText) {
    std::fflush(nullptr);
    pid_t child = ::fork();
    if (child == 0) {
        ::setenv("XDG_DATA_DIRS", "/nonexistent", 1);
        ::setenv("XDG_DATA_HOME", "/nonexistent", 1);
        ::setenv("XDG_CONFIG_HOME", "/nonexistent", 1);
        ::setenv("XDG_CONFIG_DIRS", "/nonexistent", 1);
        ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent", 1);
        GioLinkOpener opener;
        auto opened = opener.open("tovik-test-no-handler:page");
        if (opened) {
            std::fprintf(stderr, "opened a link that nothing handles\n");
            ::_exit(1);
        }
        ::_exit(opened.error().empty() ? 2 : 0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

}  // namespace
}  // namespace tovik::platform::shell
