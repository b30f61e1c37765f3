// The website check of a whole package's actions: addresses with item bindings, repeated
// groups, pinned readers, and the websites and capabilities the enabled actions use.

#include "task_calls/websites/pinned_sources.h"

#include <algorithm>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace tovik::task_calls::pinned_sources_test {
namespace {

// An action owns its settings here, whereas the checked SourceAction only points at them.
struct Action {
    const char* step_type;
    nlohmann::json settings;
    bool enabled = true;
};

Result<SourcesUsed> validate(const std::vector<Action>& actions) {
    std::vector<SourceAction> given;
    // The loop has to go by reference. The address of the settings is stored, and a copy made for
    // each round would be gone before the check below reads it. The caller's vector outlives the
    // call, so the pointers hold until it returns.
    for (const Action& action : actions)
        given.push_back({action.step_type, &action.settings, action.enabled});
    return validate_pinned_sources(given);
}

// The id doubles as the label, and the settings sit under "config", one level deeper than those of
// a top-level action.
nlohmann::json body_step(const char* id, const char* type, nlohmann::json config) {
    return {{"id", id}, {"stepType", type}, {"label", id}, {"config", std::move(config)}};
}

nlohmann::json group(nlohmann::json body, nlohmann::json origins = {"https://shop.example.com"}) {
    nlohmann::json settings = {{"bodySteps", std::move(body)}};
    if (!origins.is_null())
        settings["allowedWebsiteOrigins"] = std::move(origins);
    return settings;
}

// The address goes into a browser step in the group's body, so it is judged against the group's
// declared origin. with_url() instead puts an address on the settings themselves.
nlohmann::json open_item(const char* url) { return group({body_step("open", "open_page", {{"url", url}})}); }

// A group whose one body step limits the items, so it opens no website itself.
nlohmann::json local_group(nlohmann::json origins = {"https://shop.example.com"}) {
    // Since this step needs no browser, the group is accepted even without declared origins. An
    // address added with with_url() is then the only website matter left to judge.
    nlohmann::json keep = body_step("keep", "limit_items", {{"maximum", 1}});
    keep["incoming"] = {{{"fromStepId", "$item"}, {"inputKey", "items"}, {"outputKey", "items"}}};
    return group({keep}, std::move(origins));
}

nlohmann::json with_url(nlohmann::json settings, const char* url) {
    // The settings were taken by value, so the change stays in the returned copy. An existing url
    // would be replaced.
    settings["url"] = url;
    return settings;
}

// The flag and the expected page together make a step pinned. The same settings are also put on a
// click step, which is refused because it is not a page reader.
nlohmann::json pinned_reader(const char* page) {
    return {{"matchSourceFragment", true}, {"expectedPageUrl", page}, {"selector", ".price"}};
}

// An action list is accepted or refused as a whole, and a refusal gives a single message. Each
// case therefore expects one exact text, or nullptr for acceptance.
TEST(PinnedSources, RefusalsNameTheFirstRuleBroken) {
    constexpr const char* k_need_declared =
        "Item website addresses need declared allowed websites before sharing or running this group.";
    constexpr const char* k_host_binding = "Item bindings cannot change a website's scheme or hostname.";
    constexpr const char* k_private =
        "Declared website permissions require public addresses, without local or private destinations.";
    constexpr const char* k_outside = "A repeated website address is outside its declared allowed websites.";
    // Several cases come in pairs that differ in one point. A pinned reader is accepted when an
    // enabled group declares its website and refused when that group is disabled. A disabled
    // reader need not match at all. The group with a trailing slash in its origin has no body
    // steps either, yet the origin message is the one reported.
    struct Case {
        const char* name;
        std::vector<Action> actions;
        const char* message;  // nullptr: accepted
    } cases[] = {
        {"whole-item url inside a group with declared origins", {{"repeat_items", open_item("{{ item.url }}")}}, nullptr},
        {"whole-item url outside any group", {{"open_page", {{"url", "{{item.url}}"}}}}, k_need_declared},
        {"binding in a group without declared origins",
         {{"repeat_items", with_url(local_group(nullptr), "https://shop.example.com/{{item.id}}")}}, k_need_declared},
        {"binding in the path of a declared origin",
         {{"repeat_items", open_item("https://shop.example.com/items/{{item.id}}?ref={{item.ref}}")}}, nullptr},
        {"binding in the host", {{"repeat_items", open_item("https://{{item.host}}.example.com/")}}, k_host_binding},
        {"binding in the port", {{"repeat_items", open_item("https://shop.example.com:{{item.port}}/")}},
         k_host_binding},
        {"binding never closed", {{"repeat_items", with_url(local_group(), "https://shop.example.com/{{item.id")}},
         "An item URL binding is incomplete."},
        {"templated text without a scheme", {{"repeat_items", open_item("/items/{{item.id}}")}},
         "Use a complete item URL or a fixed HTTP(S) origin."},
        {"a binding that is not the item", {{"repeat_items", with_url(local_group(), "{{link}}")}},
         "Use a complete item URL or a fixed HTTP(S) origin."},
        {"empty and null addresses", {{"open_page", {{"url", ""}, {"sourceUrl", nullptr}}}}, nullptr},
        {"a number as address", {{"open_page", {{"url", 7}}}}, "A configured website address must be text."},
        {"fixed address outside the group's origins",
         {{"repeat_items", open_item("https://elsewhere.example.org/")}}, k_outside},
        {"fixed address outside any group only needs to be public",
         {{"open_page", {{"url", "https://elsewhere.example.org/list"}}}}, nullptr},
        {"a private address outside any group", {{"open_page", {{"url", "http://192.168.1.4/"}}}}, k_private},
        {"a signed address", {{"open_page", {{"url", "https://example.com/?X-Amz-Signature=1"}}}},
         "Remove authenticated or signed website addresses before sharing."},
        {"browser body step without declared origins",
         {{"repeat_items", group({body_step("open", "open_page", {{"url", "https://example.com/"}})}, nullptr)}},
         "Before sharing this repeated group, declare the exact websites its browser actions may use."},
        {"local body steps without declared origins", {{"repeat_items", local_group(nullptr)}}, nullptr},
        {"group without body steps", {{"repeat_items", {{"allowedWebsiteOrigins", {"https://example.com"}}}}},
         "Add the steps to repeat for each item."},
        {"group origin with a trailing slash", {{"repeat_items", group({}, {"https://example.com/"})}},
         "Use unique exact website origins, such as https://example.com, without paths, wildcards or credentials."},
        {"pinned click", {{"click", {{"matchSourceFragment", true}, {"expectedPageUrl", "https://example.com/"}}}},
         "Only page readers support a pinned source."},
        {"pinned reader without its page", {{"extract_text", {{"matchSourceFragment", true}}}},
         "A pinned reader needs its source page."},
        {"pinned body click inside a group",
         {{"repeat_items", group({body_step("buy", "click", pinned_reader("https://shop.example.com/"))})}},
         "Only page readers support a pinned source."},
        {"pinned reader on a website no action uses",
         {{"open_page", {{"url", "https://example.com/"}}},
          {"extract_text", pinned_reader("https://other.example.com/page")}},
         "The pinned source page must belong to a website this release already uses."},
        {"pinned reader whose website only a disabled action uses",
         {{"open_page", {{"url", "https://other.example.com/"}}, false},
          {"extract_text", pinned_reader("https://other.example.com/page")}},
         "The pinned source page must belong to a website this release already uses."},
        {"disabled pinned reader need not match",
         {{"open_page", {{"url", "https://example.com/"}}},
          {"extract_text", pinned_reader("https://other.example.com/page"), false}},
         nullptr},
        {"disabled actions are still checked", {{"open_page", {{"url", "http://localhost/"}}, false}},
         k_private},
        {"pinned reader covered by an enabled group's declared origins",
         {{"repeat_items", open_item("{{item.url}}")},
          {"extract_links", pinned_reader("https://shop.example.com/list")}},
         nullptr},
        {"pinned reader covered only by a disabled group's declared origins",
         {{"repeat_items", open_item("{{item.url}}"), false},
          {"extract_links", pinned_reader("https://shop.example.com/list")}},
         "The pinned source page must belong to a website this release already uses."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto checked = validate(c.actions);
        // An unexpected success becomes the text "accepted", so the comparison fails with a
        // readable difference and never asks a success for its error.
        if (c.message)
            EXPECT_EQ(checked ? std::string("accepted") : checked.error(), c.message);
        else
            EXPECT_TRUE(checked) << checked.error();
    }
}

TEST(PinnedSources, TheEnabledActionsGiveTheirWebsitesAndCapabilitiesOnceInByteOrder) {
    // The list mixes repeats, a disabled action and a pinned reader placed before the group that
    // declares its website. a.example.com is opened twice, b.example.com is both declared and used
    // by the click, and the address "{{item.url}}" names no website of its own.
    std::vector<Action> actions = {
        {"extract_text", pinned_reader("https://shop.example.com/list")},
        {"repeat_items",
         group({body_step("open", "open_page", {{"url", "{{item.url}}"}}),
                body_step("buy", "click", {{"selector", "#buy"}, {"sourceUrl", "https://b.example.com/cart"}})},
               {"https://shop.example.com", "https://b.example.com"})},
        {"open_page", {{"url", "https://a.example.com/start"}}},
        {"save_result", nlohmann::json::object()},
        {"open_page", {{"url", "https://a.example.com/again"}}},
        {"capture_screenshot", {{"url", "https://z.example.com/"}}, false},
        {"prepare_marketplace_messages", nlohmann::json::object()},
    };
    SourcesUsed used = MUST(validate(actions));
    // z.example.com is absent because only the disabled screenshot uses it, and a.example.com
    // appears once despite two actions.
    EXPECT_EQ(used.origins, (std::vector<std::string>{"https://a.example.com", "https://b.example.com",
                                                      "https://shop.example.com"}));
    // Six enabled actions give five capabilities, since reading a website is needed more than once
    // and listed once.
    EXPECT_EQ(used.capabilities, (std::vector<std::string>{"data.local", "drafts.ai", "results.local",
                                                           "website.read", "website.write.approved"}));

    // Reversing moves the pinned reader from the front to the end, behind the group that covers
    // it. Equal results both ways show that the reader is matched against the websites of all
    // enabled actions, not just the earlier ones.
    std::reverse(actions.begin(), actions.end());
    SourcesUsed reversed = MUST(validate(actions));
    EXPECT_EQ(reversed.origins, used.origins);
    EXPECT_EQ(reversed.capabilities, used.capabilities);
}

}  // namespace
}  // namespace tovik::task_calls::pinned_sources_test
