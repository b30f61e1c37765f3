/*
 * Decides whether the addresses and declared websites in an action's JSON settings stay inside a
 * set of allowed origins, and maps a step type to its release capability. Two paths lead through
 * it: collect_repeated_website_origins judges addresses that may hold item bindings and returns
 * the origins it met, while check_configured_website_addresses tests three fixed places against
 * the allowed set and returns only success or failure. check_step_websites uses both for a
 * repeated group. The first failure ends a check, so the order of the steps decides which sentence
 * the caller sees.
 */
#include "task_calls/websites/website_permissions.h"

#include <array>

#include <nlohmann/json.hpp>

#include "browser/websites/website_origins.h"
#include "json/value_helpers.h"
#include "records/workers/step_type.h"
#include "records/workers/website_step_types.h"
#include "steps/repeat_group_settings.h"
#include "steps/step_type_table.h"
#include "support/text.h"
#include "support/url.h"

namespace tovik::task_calls {
namespace {

// Letters and a hyphen only: the word adds no "/", "?" or "#" that would change how the address
// around it is parsed.
constexpr std::string_view k_binding_probe = "tovik-binding";

// The address with every "{{...}}" binding replaced by a fixed word, so that the fixed
// parts can be parsed and checked.
Result<std::string> binding_probe(std::string_view text) {
    // For "/jobs/{{item.id}}/view", the loop copies "/jobs/", appends the fixed word, moves past
    // "}}" and finally copies "/view", giving "/jobs/tovik-binding/view". Text without a binding
    // comes back unchanged.
    std::string probe;
    size_t at = 0;
    while (true) {
        size_t open = text.find("{{", at);
        if (open == std::string_view::npos)
            break;
        size_t close = text.find("}}", open + 2);
        if (close == std::string_view::npos)
            return fail("An item URL binding is incomplete.");
        probe.append(text.substr(at, open - at));
        probe.append(k_binding_probe);
        at = close + 2;
    }
    probe.append(text.substr(at));
    return probe;
}

// An address taken whole from the item: exactly one binding whose inner text is "item" or
// a field of it.
bool is_whole_item_binding(std::string_view text) {
    // The length test comes first because the substr below subtracts 4 from the size. The search
    // from position 2 refuses a second binding: "{{item.a}}{{item.b}}" also starts and ends with
    // braces, but is not one whole binding.
    if (text.size() < 4 || !text.starts_with("{{") || !text.ends_with("}}") ||
        text.find("{{", 2) != std::string_view::npos)
        return false;
    std::string_view inner = support::trim_white_space(text.substr(2, text.size() - 4));
    return inner == "item" || inner.starts_with("item.");
}

using tovik::json::member_or_null;

}  // namespace

Result<std::set<std::string>> collect_repeated_website_origins(const nlohmann::json& settings,
                                                               const std::set<std::string>& allowed,
                                                               ItemAddresses bindings) {
    std::set<std::string> origins;
    if (!settings.is_object())
        return origins;
    for (const char* key : {"url", "sourceUrl"}) {
        auto found = settings.find(key);
        if (found == settings.end() || found->is_null())
            continue;
        if (!found->is_string())
            return fail("A configured website address must be text.");
        const std::string& text = found->get_ref<const std::string&>();
        if (text.empty())
            continue;
        std::string address = text;
        if (text.find("{{") != std::string::npos) {
            // A binding is only acceptable when there are declared websites to hold its fixed
            // parts against, so an empty `allowed` refuses it even where bindings are permitted.
            if (bindings != ItemAddresses::allowed || allowed.empty())
                return fail("Item website addresses need declared allowed websites before sharing or running this group.");
            // Runs before the whole-binding test, so that an unclosed "{{" fails first. From here
            // on `address` is the probe, while `text` keeps the braces that the next tests look
            // for.
            address = TRY(binding_probe(text));
            if (is_whole_item_binding(text))
                continue;
            size_t scheme_end = text.find("://");
            if (scheme_end == std::string::npos)
                return fail("Use a complete item URL or a fixed HTTP(S) origin.");
            // The host ends at the first "/", "?" or "#" after "://", or at the end of the text. A
            // "{{" before that point could let an item choose the website, so bindings may stand
            // only in the path, query or fragment.
            size_t host_end = text.find_first_of("/?#", scheme_end + 3);
            if (std::string_view(text).substr(0, host_end).find("{{") != std::string_view::npos)
                return fail("Item bindings cannot change a website's scheme or hostname.");
        }
        support::Url url = TRY(browser::require_public_website_address(address));
        std::string origin = url.origin();
        // With an empty `allowed` an address still has to pass the public-address check above, but
        // no particular website is demanded of it.
        if (!allowed.empty() && !allowed.contains(origin))
            return fail("A repeated website address is outside its declared allowed websites.");
        origins.insert(std::move(origin));
    }
    return origins;
}

Result<std::set<std::string>> check_pinned_source_page(const nlohmann::json& settings,
                                                       const std::set<std::string>& allowed, ItemAddresses bindings) {
    if (!settings.is_object())
        return std::set<std::string>{};
    auto pinned = settings.find("matchSourceFragment");
    // Only the JSON value true pins a reader; the text "true" or the number 1 leaves it unpinned.
    if (pinned == settings.end() || *pinned != nlohmann::json(true))
        return std::set<std::string>{};
    auto page = settings.find("expectedPageUrl");
    // Needed here because the collection below skips a null or empty address without failing,
    // which would let a pinned reader pass with no source page.
    if (page == settings.end() || !page->is_string() || page->get_ref<const std::string&>().empty())
        return fail("A pinned reader needs its source page.");
    // Wrapping the page as a "url" setting puts it under the same binding, public-address and
    // allowed-website rules as a step's own address, with the same failure sentences.
    return collect_repeated_website_origins(nlohmann::json{{"url", *page}}, allowed, bindings);
}

Result<> check_repeated_step_websites(const nlohmann::json& settings, const std::set<std::string>& allowed,
                                      ItemAddresses bindings) {
    // Only the failures matter here; the collected origins are dropped.
    TRY(collect_repeated_website_origins(settings, allowed, bindings));
    return {};
}

Result<> check_pinned_reader_source(const nlohmann::json& settings, const std::set<std::string>& allowed,
                                    ItemAddresses bindings) {
    TRY(check_pinned_source_page(settings, allowed, bindings));
    return {};
}

std::string_view release_capability_for_step_type(std::string_view step_type) {
    // The first match wins, so the order carries meaning: a website-changing type gets the write
    // capability even if a later test would also match it. A type that no test recognises falls
    // through to "website.read".
    if (records::is_website_changing_step_type(step_type) || step_type == records::step_types::submit_job_applications)
        return "website.write.approved";
    if (step_type == records::step_types::call_task)
        return "worker.call";
    if (step_type == records::step_types::save_result)
        return "results.local";
    if (step_type == records::step_types::capture_screenshot)
        return "screenshot.local";
    if (step_type.starts_with("prepare_"))
        return "drafts.ai";
    if (steps::is_local_step_type(step_type))
        return "data.local";
    return "website.read";
}

Result<> check_repeat_group_shareable(const nlohmann::json& settings) {
    TRY(steps::validate_repeat_group_settings(settings));
    std::set<std::string> allowed = TRY(browser::read_allowed_website_origins(settings));
    const nlohmann::json& body_steps = member_or_null(settings, "bodySteps");
    if (!body_steps.is_array())
        return fail("The repeated group has no actions.");
    // A group without declared websites may still be shared when none of its body steps is a
    // website step. Its fixed addresses then only have to be public, and any item binding in an
    // address is refused by the collection below.
    if (allowed.empty()) {
        for (const nlohmann::json& step : body_steps) {
            const nlohmann::json& type = member_or_null(step, "stepType");
            if (type.is_string() && records::is_website_step_type(type.get_ref<const std::string&>()))
                return fail("Before sharing this repeated group, declare the exact websites its browser actions may use.");
        }
    }
    for (const nlohmann::json& step : body_steps) {
        const nlohmann::json& config = member_or_null(step, "config");
        // A config that is not an object passes both calls, since each returns early with no
        // origins.
        TRY(collect_repeated_website_origins(config, allowed, ItemAddresses::allowed));
        TRY(check_pinned_source_page(config, allowed, ItemAddresses::allowed));
    }
    return {};
}

Result<> check_configured_website_addresses(const std::set<std::string>& allowed, const nlohmann::json& settings,
                                            TemplatedAddresses templated) {
    struct Place {
        const nlohmann::json* value;
        bool may_be_templated;
    };
    static const nlohmann::json null_value;
    // Each place points into `settings` or at a null value, and null places are skipped in the
    // loop. The page origin may not be templated, so a "{{" in it is checked as it stands even
    // under TemplatedAddresses::skip.
    const nlohmann::json* page_origin = &null_value;
    if (settings.is_object()) {
        const nlohmann::json& locators = member_or_null(settings, "locators");
        page_origin = &member_or_null(locators, "pageOrigin");
    }
    const std::array<Place, 3> places = {Place{&member_or_null(settings, "url"), true},
                                         Place{&member_or_null(settings, "sourceUrl"), true},
                                         Place{page_origin, false}};
    for (const Place& place : places) {
        if (place.value->is_null())
            continue;
        if (!place.value->is_string())
            return fail("A configured website address must be text.");
        const std::string& text = place.value->get_ref<const std::string&>();
        if (text.empty())
            continue;
        // Comes after the type test, so a value that is not text fails in both modes.
        if (templated == TemplatedAddresses::skip && place.may_be_templated && text.find("{{") != std::string::npos)
            continue;
        TRY(check_address_in_allowed_websites(allowed, text));
    }
    return {};
}

Result<> check_step_websites(const std::set<std::string>& allowed, std::string_view step_type,
                             const nlohmann::json& settings) {
    if (!settings.is_object())
        return fail("The task action settings are unreadable.");
    if (step_type == records::step_types::repeat_items) {
        // Holds the body steps to the group's own declared websites. The loop after it requires
        // those websites to be a subset of `allowed`, so an address with a bound path, whose fixed
        // origin was matched here, also lies inside `allowed`. That is why the body steps can be
        // checked with TemplatedAddresses::skip further down.
        TRY(check_repeat_group_shareable(settings));
        std::set<std::string> group_origins = TRY(browser::read_allowed_website_origins(settings));
        for (const std::string& origin : group_origins)
            if (!allowed.contains(origin))
                return fail("This repeated group's websites exceed this task's reviewed websites. Review additional "
                            "website permissions before running it.");
        const nlohmann::json& body_steps = member_or_null(settings, "bodySteps");
        if (!body_steps.is_array())
            return fail("This repeated group has no actions.");
        for (const nlohmann::json& step : body_steps)
            TRY(check_configured_website_addresses(allowed, member_or_null(step, "config"), TemplatedAddresses::skip));
    }
    // Reached for a repeated group too, whose own addresses are checked in addition to those of
    // its body steps.
    return check_configured_website_addresses(allowed, settings, TemplatedAddresses::check);
}

}  // namespace tovik::task_calls
