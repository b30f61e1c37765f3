// The provider connection commands when their work throws: a credential store that throws
// stands for a library that does. A throw under the lock of saves and removals breaks it
// for the rest of the process; an allocation failure leaves it whole.

#include <gtest/gtest.h>

#include <exception>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "ai/commands.h"
#include "ai_commands_fixture.h"
#include "platform/credentials/credential_store.h"
#include "platform/credentials/system_credential_store.h"
#include "support/out_of_memory.h"

namespace tovik::ai {
namespace {

using nlohmann::json;
using platform::credentials::CredentialResult;

constexpr const char* k_lock_broken = "error:The secure credential store is unavailable.";

// Every call throws `error`.
class ThrowingCredentialStore final : public platform::credentials::CredentialStore {
public:
    explicit ThrowingCredentialStore(std::exception_ptr error) : m_error(std::move(error)) {}
    CredentialResult<std::string> read(std::string_view) override { std::rethrow_exception(m_error); }
    CredentialResult<> write(std::string_view, std::string_view) override { std::rethrow_exception(m_error); }
    CredentialResult<> remove(std::string_view) override { std::rethrow_exception(m_error); }

private:
    std::exception_ptr m_error;
};

// Each test begins with one saved OpenAI connection. The lock stays broken for the rest of
// the process, so a test that runs after one that broke it (all tests in one process rather
// than one process each, as CTest runs them) is skipped.
class ProviderConnectionInterruptionTest : public tovik::testing::AiCommandsFixture {
protected:
    std::string by_id;  // the arguments naming the saved connection

    void SetUp() override {
        AiCommandsFixture::SetUp();
        register_commands(table);
        const std::string saved = call("save_openai_provider_configuration", R"({"input":{"apiKey":"sk-first"}})");
        if (saved == k_lock_broken)
            GTEST_SKIP() << "an earlier test of this process broke the lock";
        ASSERT_TRUE(saved.starts_with("ok:")) << saved;
        by_id = json{{"id", json::parse(saved.substr(3))["id"]}}.dump();
    }

    void throw_from_credential_store(std::exception_ptr error) {
        m_throwing.emplace(std::move(error));
        platform::credentials::install_credential_store_for_tests(&*m_throwing);
    }
    void restore_credential_store() { platform::credentials::install_credential_store_for_tests(&keys); }

    std::string save(const char* command) { return call(command, R"({"input":{"apiKey":"sk-next"}})"); }

private:
    std::optional<ThrowingCredentialStore> m_throwing;
};

// Runs first in this file: it needs a lock no other test has broken.
TEST_F(ProviderConnectionInterruptionTest, AnAllocationFailureAnswersTheMemorySentenceAndLeavesTheLockWhole) {
    const std::string out_of_memory = std::string("error:") + k_out_of_memory_text;
    throw_from_credential_store(std::make_exception_ptr(std::bad_alloc()));
    EXPECT_EQ(save("save_openai_provider_configuration"), out_of_memory);
    EXPECT_EQ(call("test_ai_provider_configuration", by_id), out_of_memory);
    EXPECT_EQ(call("remove_ai_provider_configuration", by_id), out_of_memory);

    restore_credential_store();
    EXPECT_TRUE(save("save_claude_provider_configuration").starts_with("ok:"));
    EXPECT_EQ(call("remove_ai_provider_configuration", by_id), "ok:null");
    EXPECT_EQ(count("SELECT COUNT(*) FROM ai_provider_configurations"), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM ai_pending_key_deletions"), 0) << "the later purges finished the job";
}

TEST_F(ProviderConnectionInterruptionTest, ASaveThatThrowsBreaksTheLockForEveryLaterSaveAndRemoval) {
    throw_from_credential_store(std::make_exception_ptr(std::runtime_error("the store's library failed")));
    // The check takes no lock, so its throw breaks nothing.
    EXPECT_EQ(call("test_ai_provider_configuration", by_id), "error:The AI connection check was interrupted.");
    EXPECT_EQ(save("save_openai_provider_configuration"), "error:The OpenAI connection update was interrupted.");

    restore_credential_store();
    const std::string row_before = text("SELECT secret_reference||status||updated_at FROM ai_provider_configurations");
    for (const char* command : {"save_openai_provider_configuration", "save_claude_provider_configuration",
                                "save_google_provider_configuration"}) {
        SCOPED_TRACE(command);
        EXPECT_EQ(save(command), k_lock_broken);
    }
    EXPECT_EQ(call("remove_ai_provider_configuration", by_id), k_lock_broken);
    EXPECT_EQ(text("SELECT secret_reference||status||updated_at FROM ai_provider_configurations"), row_before);
    EXPECT_EQ(count("SELECT COUNT(*) FROM ai_provider_configurations"), 1);

    // The rest of the process goes on: the check answers the connection.
    EXPECT_TRUE(call("test_ai_provider_configuration", by_id).starts_with("ok:"));
}

TEST_F(ProviderConnectionInterruptionTest, ARemovalThatThrowsBreaksTheLockToo) {
    throw_from_credential_store(std::make_exception_ptr(std::runtime_error("the store's library failed")));
    EXPECT_EQ(call("remove_ai_provider_configuration", by_id), "error:The connection removal was interrupted.");

    restore_credential_store();
    EXPECT_EQ(call("remove_ai_provider_configuration", by_id), k_lock_broken);
    EXPECT_EQ(save("save_google_provider_configuration"), k_lock_broken);
    EXPECT_EQ(text("SELECT status FROM ai_provider_configurations"), "removal_pending")
        << "the removal had committed its mark before the credential store threw";
}

}  // namespace
}  // namespace tovik::ai
