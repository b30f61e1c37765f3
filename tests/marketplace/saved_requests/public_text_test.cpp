// The check of free text bound for the public marketplace: trimming, the UTF-16 length,
// control characters and private references, with the caller's label in both sentences.

#include <gtest/gtest.h>

#include "hosted_store.h"
#include "marketplace/creator/publishing_limits.h"
#include "marketplace/creator/public_text.h"

namespace tovik::marketplace::creator {
namespace {

using nlohmann::json;

// The result column holds either the trimmed text or the whole refusal sentence, so one string
// comparison covers both outcomes. Control characters are refused with the length sentence; the
// privacy sentence is kept for paths and credentials.
TEST(PublicText, TrimsAndBoundsTheCreatorName) {
    const std::string length = "your public creator name must contain 1 to 100 characters.";
    const std::string privacy = "Remove private references or credentials from your public creator name before sharing it.";
    // Each emoji takes four bytes in UTF-8 but two UTF-16 units, so fifty of them make exactly 100
    // units from 200 bytes. A limit counted in bytes would refuse this text, and one counted in
    // characters would let the 51st through.
    std::string emoji50;
    for (int i = 0; i < 50; ++i)
        emoji50 += "\xF0\x9F\x8E\x89";
    struct Case {
        const char* name;
        std::string text;
        std::string result;  // the trimmed text, or the refusal
    };
    // Trimming comes before measuring: 20 spaces, 100 letters and 2 spaces pass as 100. U+0085 is
    // trimmed at the ends yet refused inside, while a tab inside is kept. The NUL case passes its
    // length of 9 because a plain literal would end at "Ada" and be accepted.
    const Case cases[] = {
        {"spaces around", "  Ada Works  ", "Ada Works"},
        {"leading byte order mark", "\xEF\xBB\xBF" "Ada", "Ada"},
        {"U+0085 at the ends", "\xC2\x85" "Ada\xC2\x85", "Ada"},
        {"white space only", " \t\n ", length},
        {"100 letters", std::string(100, 'a'), std::string(100, 'a')},
        {"101 letters", std::string(101, 'a'), length},
        {"100 letters inside spaces", std::string(20, ' ') + std::string(100, 'a') + "  ", std::string(100, 'a')},
        {"50 emoji", emoji50, emoji50},
        {"51 emoji", emoji50 + "\xF0\x9F\x8E\x89", length},
        {"tab inside", "Ada\tWorks", "Ada\tWorks"},
        {"NUL inside", std::string("Ada\0Works", 9), length},
        {"escape inside", "Ada\x1bWorks", length},
        {"U+0085 inside", "Ada\xC2\x85Works", length},
        {"drive letter path", "C:\\Users\\ada\\notes.txt", privacy},
        {"home path", "~/secret/keys", privacy},
        {"password assignment", "password=hunter2", privacy},
        {"a version and a word", "Version 2: Deals", "Version 2: Deals"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto checked = check_public_text(c.text, "your public creator name", 100);
        EXPECT_EQ(checked ? *checked : checked.error(), c.result);
    }
    // The label and the maximum in the sentence come from the arguments, here "the license" and
    // 20000.
    EXPECT_EQ(testing::error_of(check_public_text("", "the license", 20000)), "the license must contain 1 to 20000 characters.");
}

TEST(PublishingLimits, ListWhatThePolicyRefusesInMemberOrder) {
    const json bundling = {{"name", "Caller"}, {"bundledWorkers", {"x", "y"}}};
    const json repeating = {{"name", "Looper"}, {"repeatedActionTask", "Collect offers"}};
    const json plain = {{"name", "Plain"}, {"bundledWorkers", json::array()}};
    const std::string packs = "This marketplace has not enabled multi-task packs.";
    // The sentence appears once per task however many Workers it calls: "Caller" lists two and
    // still yields one limit.
    auto bundle = [](const std::string& name) {
        return "“" + name + "” calls another Worker. This marketplace has not enabled bundled Worker submissions.";
    };
    // The quoted name is the repeated action's task, not the name of the task that repeats it.
    const std::string repeat = "“Collect offers” contains a Repeat items step. This marketplace has disabled repeated workflows.";
    struct Case {
        const char* name;
        json review;
        json policy;
        std::vector<std::string> limits;
    };
    // Missing policy words do not all mean the same: bundles and packs are refused unless switched
    // on, whereas repeats are allowed unless switched off. A pack's own sentence precedes those of
    // its members, and "Plain" adds nothing between "Caller" and "Second". An empty member list
    // still counts as a pack, but null does not.
    const Case cases[] = {
        {"task calling workers, no bundles", bundling, json::object(), {bundle("Caller")}},
        {"task calling workers, bundles on", bundling, {{"signedBundles", true}}, {}},
        {"unnamed task", {{"bundledWorkers", {"x"}}}, json::object(), {bundle("This task")}},
        {"pack of three", {{"packMembers", {bundling, plain, {{"name", "Second"}, {"bundledWorkers", {"z"}}}}}},
         {{"signedPacks", false}},
         {packs, bundle("Caller"), bundle("Second")}},
        {"empty pack", {{"packMembers", json::array()}}, json::object(), {packs}},
        {"packs enabled", {{"packMembers", {plain}}}, {{"signedPacks", true}}, {}},
        {"repeats without a policy word", repeating, json::object(), {}},
        {"repeats disabled", repeating, {{"repeatItems", false}}, {repeat}},
        {"null members are one task", {{"packMembers", nullptr}, {"name", "Solo"}}, json::object(), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(list_publishing_limits(c.review, c.policy), c.limits);
    }
}

}  // namespace
}  // namespace tovik::marketplace::creator
