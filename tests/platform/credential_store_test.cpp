/*
 * Drives two credential stores through write, read and remove: one that keeps its entries in
 * memory and one that needs a Secret Service on the session bus. The first is checked for its
 * results, its locked state and its limits on targets and secrets. The second is met only where no
 * service can be reached: its checks run in a forked child with a bus address of their own, count
 * their faults, and hand the outcome to the test as an exit status.
 */
#include "platform/credentials/memory_credential_store.h"
#include "platform/credentials/secret_service_store.h"

#include <csignal>
#include <cstdio>
#include <functional>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/test_environment.h"

namespace tovik::platform::credentials {
namespace {

constexpr const char* no_service_text =
    "The system credential store is not accessible. Start a Secret Service provider such as "
    "GNOME Keyring and try again.";
// The same failure kind as above with other advice: the in-memory store gives this text after
// set_accessible(false), the Secret Service store the one above when it finds no provider.
constexpr const char* locked_text =
    "The system credential store is not accessible. Unlock it and try again.";

// The outcome of a read without its secret, so all three calls compare alike.
CredentialResult<> outcome(const CredentialResult<std::string>& read) {
    // An empty result stands for success; a failure is passed on with its kind and message, which
    // the checks compare.
    if (read)
        return {};
    return std::unexpected(read.error());
}

// A saved marketplace session as the session store writes it, with tokens of these
// lengths and an account whose display name takes its full 1,000 bytes.
std::string saved_session(std::size_t access, std::size_t refresh) {
    // The parts around the tokens come to nearly 1,300 bytes, so two tokens of 16,384 bytes make a
    // session of about 34,000 bytes, well under the limit of 65,536.
    return R"({"accessToken":")" + std::string(access, 'a') + R"(","refreshToken":")" + std::string(refresh, 'r') +
           R"(","expiresAt":1798761600,"account":{"id":"acct-0123456789","displayName":")" + std::string(1'000, 'd') +
           R"(","creatorPolicyAccepted":true,"creatorPolicyDigest":")" + std::string(64, 'f') +
           R"(","sandboxSellerConfigured":false,"moderator":false}})";
}

TEST(MemoryCredentialStoreTest, WritesReadsReplacesAndRemoves) {
    MemoryCredentialStore store;
    ASSERT_TRUE(store.write("conn.key_1.app.tovik.desktop.ai.v2", "sk-first"));
    ASSERT_TRUE(store.write("conn.key_1.app.tovik.desktop.ai.v2", "sk-second"));
    EXPECT_EQ(store.read("conn.key_1.app.tovik.desktop.ai.v2").value(), "sk-second");
    // An empty secret is a value like any other: it is stored and read back, not taken for a
    // missing entry.
    ASSERT_TRUE(store.write("other", ""));
    EXPECT_EQ(store.read("other").value(), "");
    ASSERT_TRUE(store.remove("conn.key_1.app.tovik.desktop.ai.v2"));
    // Two writes to one target made one entry and "other" is the second, so one is left after the
    // removal.
    EXPECT_EQ(store.size(), 1u);
}

TEST(MemoryCredentialStoreTest, MissingEntryIsNoEntryForReadAndRemove) {
    MemoryCredentialStore store;
    auto read = store.read("absent");
    // An ASSERT, because error() may only be read from a result that failed.
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().kind, CredentialFailureKind::NoEntry);
    EXPECT_EQ(read.error().message, "No credential named absent is in the credential store.");
    // Removing an absent entry is a failure of its own kind, so a caller that merely wants it gone
    // has to accept NoEntry.
    auto removed = store.remove("absent");
    ASSERT_FALSE(removed);
    EXPECT_EQ(removed.error().kind, CredentialFailureKind::NoEntry);
}

TEST(MemoryCredentialStoreTest, LockedStoreRefusesEveryCallAndKeepsItsEntries) {
    MemoryCredentialStore store;
    ASSERT_TRUE(store.write("kept", "secret"));
    store.set_accessible(false);
    const std::function<CredentialResult<>()> calls[] = {
        [&] { return outcome(store.read("kept")); },
        [&] { return store.write("new", "secret"); },
        [&] { return store.remove("kept"); },
    };
    for (const auto& call : calls) {
        auto result = call();
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().kind, CredentialFailureKind::NotAccessible);
        EXPECT_EQ(result.error().message, locked_text);
    }
    // The refused write used a new name and the refused removal the existing one, so a size of 1
    // with the old secret still readable shows that neither had an effect.
    store.set_accessible(true);
    EXPECT_EQ(store.read("kept").value(), "secret");
    EXPECT_EQ(store.size(), 1u);
}

TEST(MemoryCredentialStoreTest, RefusesValuesBeyondTheLimitsBeforeStoring) {
    const std::string astral = "\xF0\x9F\x94\x91";  // U+1F511: two UTF-16 code units
    struct Case {
        const char* name;
        std::string target;
        std::string secret;
        const char* failure;  // null: stored
    };
    // 16,384 characters of four bytes make 65,536 bytes but only 32,768 UTF-16 units. One more
    // character is refused at 65,540 bytes and 32,770 units, so the limit on secrets counts bytes.
    std::string astral_64k;
    for (int i = 0; i < 16'384; ++i)
        astral_64k += astral;
    // The target with a NUL is built with its length, since the literal alone would end at the NUL
    // and give the valid target "a". In the secret that is not UTF-8, 0xC3 opens a two-byte
    // character that 0x28 cannot continue.
    const Case cases[] = {
        {"a session with a 1,200-character token", "t", saved_session(1'200, 1'200), nullptr},
        {"a session with two tokens of 16,384 bytes", "t", saved_session(16'384, 16'384), nullptr},
        {"secret of 65,536 bytes", "t", std::string(65'536, 'k'), nullptr},
        {"secret of 65,537 bytes", "t", std::string(65'537, 'k'),
         "The secret is longer than the credential store accepts."},
        {"astral secret of 65,536 bytes", "t", astral_64k, nullptr},
        {"astral secret of 65,540 bytes", "t", astral_64k + astral,
         "The secret is longer than the credential store accepts."},
        {"secret not UTF-8", "t", "\xC3\x28", "The secret is not valid UTF-8 text."},
        {"empty target", "", "s", "A credential needs a target name."},
        {"target with NUL", std::string("a\0b", 3), "s",
         "The credential target name is not valid text."},
        {"target not UTF-8", "\xFF", "s", "The credential target name is not valid text."},
        {"target of 32767 units", std::string(32767, 't'), "s", nullptr},
        {"target of 32768 units", std::string(32768, 't'), "s",
         "The credential target name is longer than the credential store accepts."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new store for each case, because several share the target "t" and a refusal must leave
        // the size at 0.
        MemoryCredentialStore store;
        auto written = store.write(c.target, c.secret);
        if (c.failure == nullptr) {
            EXPECT_TRUE(written);
            // With the fallback text a missing entry shows up as a mismatch instead of an
            // exception.
            EXPECT_EQ(store.read(c.target).value_or("<missing>"), c.secret);
        } else {
            ASSERT_FALSE(written);
            EXPECT_EQ(written.error().kind, CredentialFailureKind::Other);
            EXPECT_EQ(written.error().message, c.failure);
            EXPECT_EQ(store.size(), 0u);
        }
    }
}

// Runs `body` in a forked child, so GLib's per-process bus connection and libsecret's
// service object start fresh, and answers its exit status (-1 when it did not exit).
int run_in_child(const std::function<int()>& body) {
    // Empties the stdio buffers before the fork, so that the child does not inherit pending output
    // it could print a second time.
    std::fflush(nullptr);
    pid_t child = ::fork();
    // _exit ends the child here without exit handlers; returning instead would let it carry on
    // with the remaining tests beside its parent.
    if (child == 0)
        ::_exit(body());
    int status = 0;
    ::waitpid(child, &status, 0);
    // A child ended by a signal gives -1, which never equals the expected 0, so a crash fails the
    // test.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Every call must fail at once as not accessible; a hang or another kind is a fault.
int expect_all_not_accessible() {
    SecretServiceStore store;
    // Faults are printed and counted, because a gtest failure recorded in the child would be lost:
    // only the exit status reaches the parent.
    int faults = 0;
    auto check = [&](const char* call, const CredentialResult<>& result) {
        if (result || result.error().kind != CredentialFailureKind::NotAccessible ||
            result.error().message != no_service_text) {
            std::fprintf(stderr, "%s: %s\n", call,
                         result ? "succeeded" : result.error().message.c_str());
            ++faults;
        }
    };
    check("read", outcome(store.read("app.tovik.desktop.test")));
    check("write", store.write("app.tovik.desktop.test", "secret"));
    check("remove", store.remove("app.tovik.desktop.test"));
    return faults == 0 ? 0 : 1;
}

// The backend's own checks come before the bus: the largest session goes on to the bus
// (and finds none), a secret beyond the bound is refused without asking it.
int expect_secret_checked_before_the_bus() {
    SecretServiceStore store;
    int faults = 0;
    auto check = [&](const char* name, const CredentialResult<>& result, CredentialFailureKind kind,
                     const char* message) {
        if (result || result.error().kind != kind || result.error().message != message) {
            std::fprintf(stderr, "%s: %s\n", name, result ? "succeeded" : result.error().message.c_str());
            ++faults;
        }
    };
    check("largest session", store.write("app.tovik.desktop.marketplace", saved_session(16'384, 16'384)),
          CredentialFailureKind::NotAccessible, no_service_text);
    check("secret beyond the bound", store.write("app.tovik.desktop.marketplace", std::string(65'537, 'k')),
          CredentialFailureKind::Other, "The secret is longer than the credential store accepts.");
    return faults == 0 ? 0 : 1;
}

// Runs `body` in a child whose session bus address leads nowhere.
int run_without_bus(const std::function<int()>& body) {
    // Nothing is created at the path inside this new folder, so there is no socket to connect to.
    // The folder outlives the child, since run_in_child waits for it.
    testing::TemporaryDirectory folder;
    std::string address = "unix:path=" + (folder.path() / "no-bus-here").string();
    // The variable is set in the child alone; the test process keeps its own bus address.
    return run_in_child([&] {
        ::setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
        return body();
    });
}

TEST(SecretServiceStoreTest, ChecksASecretsSizeBeforeAskingTheBus) {
    EXPECT_EQ(run_without_bus(expect_secret_checked_before_the_bus), 0);
}

TEST(SecretServiceStoreTest, FailsAsNotAccessibleWhenNoBusAnswers) {
    EXPECT_EQ(run_without_bus(expect_all_not_accessible), 0);
}

// A session bus of the test's own: it looks for services to start only in an empty folder
// of its own, never in the system's service files, where an installed keyring daemon
// (gnome-keyring on most desktops) would be started for org.freedesktop.secrets.
std::string bus_configuration(const std::filesystem::path& folder) {
    std::filesystem::create_directories(folder / "services");
    // With unix:dir the daemon picks the name of its socket itself, so the test has to read the
    // address the daemon prints.
    return R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=)" + folder.string() + R"(</listen>
  <auth>EXTERNAL</auth>
  <servicedir>)" + (folder / "services").string() + R"(</servicedir>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)";
}

TEST(SecretServiceStoreTest, FailsAsNotAccessibleWhenTheBusHasNoSecretService) {
    testing::TemporaryDirectory folder;
    const std::filesystem::path configuration = folder.path() / "session.conf";
    testing::write_file(configuration, bus_configuration(folder.path()));
    int address_pipe[2];
    ASSERT_EQ(::pipe(address_pipe), 0);
    pid_t daemon = ::fork();
    if (daemon == 0) {
        ::close(address_pipe[0]);
        // The write end of the pipe stays open across exec, so its number can be given to the
        // daemon as the place to print to.
        std::string fd = "--print-address=" + std::to_string(address_pipe[1]);
        std::string config = "--config-file=" + configuration.string();
        ::execlp("dbus-daemon", "dbus-daemon", config.c_str(), "--nofork", fd.c_str(), nullptr);
        ::_exit(127);
    }
    ::close(address_pipe[1]);
    std::string address;
    char buffer[512];
    ssize_t count;
    // The address may arrive in pieces, so reading goes on to the line's end. If the daemon cannot
    // start, the read ends with 0 because the parent has closed its own write end; with that end
    // open it would wait forever.
    while ((count = ::read(address_pipe[0], buffer, sizeof buffer)) > 0) {
        address.append(buffer, static_cast<std::size_t>(count));
        if (address.find('\n') != std::string::npos)
            break;
    }
    ::close(address_pipe[0]);
    // Without dbus-daemon on the machine exec fails and nothing is printed: the child is collected
    // and the test skipped, not failed.
    if (address.empty()) {
        ::waitpid(daemon, nullptr, 0);
        GTEST_SKIP() << "dbus-daemon could not be started";
    }
    address.erase(address.find('\n'));

    // The bus answers here but has no owner for the secrets service and nothing to start for it,
    // and the store must fail just as it does without a bus. EXPECT lets the test go on after a
    // fault, so the daemon is stopped either way.
    EXPECT_EQ(run_in_child([&] {
                  ::setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
                  return expect_all_not_accessible();
              }),
              0);
    ::kill(daemon, SIGTERM);
    ::waitpid(daemon, nullptr, 0);
}

}  // namespace
}  // namespace tovik::platform::credentials
