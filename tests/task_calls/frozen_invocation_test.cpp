// The frozen copy of a call proven again at each use, its inherited authority, and the
// bounded reader of recorded JSON.

#include "task_calls/invocations/frozen_invocation.h"

#include <cctype>
#include <set>

#include "task_calls/task_call_test_support.h"

namespace tovik::task_calls {
namespace {

using testing::FrozenCall;

// The base store already holds a call with the id "call" whose frozen copy verifies, so a test can
// use verify() at once. refreeze() swaps that row for another, and verify() then reads the swapped
// row from the database.
class FrozenInvocationProof : public testing::CallTreeStore<workers::testing::WorkerStore> {
protected:
    std::string verify() {
        auto invocation = MUST(load_task_call_invocation(db, "call"));
        // MUST covers only the loading of the row, so a text returned from here is the verifier's
        // own refusal. The "ok " prefix keeps a success apart from any error text.
        auto frozen = load_verified_frozen_invocation(db, invocation);
        return frozen ? "ok " + frozen->definition.task_id : frozen.error();
    }

    // The call stored again with this frozen text, digest and pinned digest.
    void refreeze(const FrozenCall& frozen) {
        sql("UPDATE task_call_invocations SET status='completed' WHERE id='call'");
        // The old row has to go before the add below, because the new row takes the same id and
        // verify() looks the call up by it.
        sql("DELETE FROM task_call_invocations WHERE id='call'");
        testing::add_task_call(db, {.id = "call", .parent_run_id = "r1", .parent_step_run_id = "sr-call",
                                    .child_run_id = "child", .parent_profile_id = "p1", .child_profile_id = "p2",
                                    .version_digest = frozen.version_digest, .frozen_json = frozen.text,
                                    .frozen_digest = frozen.digest});
    }
};

TEST_F(FrozenInvocationProof, OnlyTheExactFrozenCopyOfThePinnedVersionIsRead) {
    // This runs before any refreeze, so the refusals below can be put down to what each case
    // changed.
    EXPECT_EQ(verify(), "ok called-task");
    FrozenCall good = testing::frozen_call();
    const std::string failed = "The callable invocation snapshot failed verification; start a reviewed new run";
    auto upper = good.digest;
    // std::toupper is undefined for negative char values, hence the cast. Digits stay as they are,
    // so the digest differs from the good one in letter case alone.
    for (char& c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    auto oversized = good;
    // The padding brings the text to exactly 10,485,761 bytes: a text of 1,000 bytes gets
    // 10,484,761 spaces. Trailing spaces leave the JSON valid, and the digest is taken again
    // afterwards, so only the size is left to refuse.
    oversized.text.append(10'485'760 - oversized.text.size() + 1, ' ');
    oversized.digest = support::sha256_hex(oversized.text);
    auto unreadable = good;
    // This text is valid JSON and gets a matching digest, so it passes the digest comparison and
    // fails only when it is read as a frozen call.
    unreadable.text = R"({"definition":{}})";
    unreadable.digest = support::sha256_hex(unreadable.text);
    auto other_pin = good;
    // Text and digest still agree with each other here. Only the pin differs, which is why this
    // case has a message of its own.
    other_pin.version_digest = std::string(64, 'a');
    struct Case {
        const char* name;
        FrozenCall frozen;
        std::string expected;
    } cases[] = {
        {"digest in upper case", {good.text, upper, good.version_digest}, failed},
        {"text changed", {good.text + " ", good.digest, good.version_digest}, failed},
        {"one byte above the limit", oversized, failed},
        {"not a frozen call", unreadable, "The callable invocation snapshot cannot be read"},
        {"another pinned version", other_pin, "The callable invocation definition no longer matches its pin"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        refreeze(c.frozen);
        EXPECT_EQ(verify(), c.expected);
    }
}

TEST(InheritedAuthority, OnlyExactCanonicalWebOriginsAreInherited) {
    // The good id is 64 lower-case characters; the cases with 64 capitals and with 63 characters
    // mark the edges of that form.
    const std::string id(64, 'a');
    struct Case {
        const char* name;
        std::string authority_id;
        std::set<std::string> origins;
        std::string expected;
    } cases[] = {
        {"bare origins", id, {"https://shop.example", "http://localhost:8080"}, ""},
        {"no origin at all", id, {}, ""},
        {"upper-case id", std::string(64, 'A'), {}, "The inherited marketplace website authority is invalid."},
        {"short id", std::string(63, 'a'), {}, "The inherited marketplace website authority is invalid."},
        {"trailing slash", id, {"https://shop.example/"}, "Inherited website authority must contain exact canonical origins."},
        {"upper-case host", id, {"https://Shop.example"}, "Inherited website authority must contain exact canonical origins."},
        {"default port", id, {"https://shop.example:443"}, "Inherited website authority must contain exact canonical origins."},
        {"user name", id, {"https://me@shop.example"}, "Inherited website authority must contain exact canonical origins."},
        {"another scheme", id, {"ftp://shop.example"}, "Inherited website authority must contain exact canonical origins."},
        {"no address", id, {"shop"}, "The inherited website origin is invalid."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto checked = validate_inherited_authority({c.authority_id, c.origins});
        // Success is turned into an empty string, so the accepted cases expect "". Port 443 is
        // refused because it is the https default, which a canonical origin leaves out, while 8080
        // on http has to stay.
        EXPECT_EQ(checked ? "" : checked.error(), c.expected);
    }
    // The number keeps the 501 entries distinct, since a set would drop repeats. None of them is
    // an origin, yet the expected message is the one for the whole authority, so the count is
    // judged before the entries.
    std::set<std::string> many;
    for (int i = 0; i < 501; ++i)
        many.insert("not an origin " + std::to_string(i));
    EXPECT_EQ(validate_inherited_authority({id, many}).error(), "The inherited marketplace website authority is invalid.");
}

TEST(RecordedJson, IsReadUpToItsLimitAndNeverQuotesTheParser) {
    // "[1,2]" is 5 bytes long, so a limit of 5 still admits it and a limit of 4 does not. The lone
    // "{" is within its limit and fails in parsing, with a fixed text in place of the parser's.
    EXPECT_EQ(*read_recorded_json("[1,2]", 5), nlohmann::json::parse("[1,2]"));
    EXPECT_EQ(read_recorded_json("[1,2]", 4).error(), "The recorded callable data exceeds its storage limit");
    EXPECT_EQ(read_recorded_json("{", 10).error(), "The callable run contains unreadable recorded data");
}

}  // namespace
}  // namespace tovik::task_calls
