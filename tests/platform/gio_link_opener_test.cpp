#include "platform/shell/gio_link_opener.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace tovik::platform::shell {
namespace {

// Opens `url` in a child with no registered handlers and no session bus, so nothing is
// launched and GLib's caches of the XDG folders stay out of this process; answers the
// failure text, or "opened" when the child opened it.
std::string refusal_in_bare_system(const std::string& url) {
    int pipe_ends[2];
    if (::pipe(pipe_ends) != 0)
        return "no pipe";
    std::fflush(nullptr);
    pid_t child = ::fork();
    if (child == 0) {
        ::close(pipe_ends[0]);
        ::setenv("XDG_DATA_DIRS", "/nonexistent", 1);
        ::setenv("XDG_DATA_HOME", "/nonexistent", 1);
        ::setenv("XDG_CONFIG_HOME", "/nonexistent", 1);
        ::setenv("XDG_CONFIG_DIRS", "/nonexistent", 1);
        ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent", 1);
        GioLinkOpener opener;
        auto opened = opener.open(url);
        std::string answer = opened ? "opened" : opened.error();
        auto written = ::write(pipe_ends[1], answer.data(), answer.size());
        ::_exit(written == static_cast<ssize_t>(answer.size()) ? 0 : 1);
    }
    ::close(pipe_ends[1]);
    std::string answer;
    char buffer[512];
    for (ssize_t got; (got = ::read(pipe_ends[0], buffer, sizeof buffer)) > 0;)
        answer.append(buffer, static_cast<std::size_t>(got));
    ::close(pipe_ends[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return "the child failed";
    return answer;
}

// With no registered handlers and no session bus, the system refuses, and its text comes
// back as the failure.
TEST(GioLinkOpenerTest, SystemRefusalIsAnsweredWithItsText) {
    auto refusal = refusal_in_bare_system("tovik-test-no-handler:page");
    EXPECT_NE(refusal, "opened");
    EXPECT_NE(refusal, "the child failed");
    EXPECT_FALSE(refusal.empty());
}

// Where no program handles a web or email address, the refusal says what is missing and what to do,
// never GIO's bare "Operation not supported".
TEST(GioLinkOpenerTest, AddressWithoutHandlerIsRefusedWithASentence) {
    struct Case {
        const char* name;
        const char* url;
        const char* refusal;
    };
    const Case cases[] = {
        {"web link", "https://example.com/story",
         "No web browser is set up to open this link. Choose a default web browser in your system settings and try "
         "again."},
        {"plain web link", "http://example.com/",
         "No web browser is set up to open this link. Choose a default web browser in your system settings and try "
         "again."},
        {"email address", "mailto:sam@example.com",
         "No email program is set up to open this address. Choose a default email program in your system settings "
         "and try again."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(refusal_in_bare_system(c.url), c.refusal);
    }
}

}  // namespace
}  // namespace tovik::platform::shell
