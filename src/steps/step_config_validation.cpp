/*
 * Checks a step's settings without running the step, and answers with a small JSON preview or a
 * sentence for the user. The entry point parses the settings text, finds the step type's row in
 * the table and calls the check that row holds. The functions in `step_checks` have the signature
 * of that call and either hand over to the file-local checks or ask the module that owns the
 * settings. The time is passed in as `now`, and only the timed wait uses it.
 */
#include "steps/step_config_validation.h"

#include <string_view>

#include "items/operations/item_conditions.h"
#include "items/operations/local_item_operations.h"
#include "items/operations/user_items_input.h"
#include "items/live/website_monitor_settings.h"
#include "json/parse.h"
#include "questions/question_step_settings.h"
#include "records/workers/step_type.h"
#include "steps/callable_configuration.h"
#include "steps/repeat_group_settings.h"
#include "steps/step_type_table.h"
#include "items/operations/setting_readers.h"
#include "items/operations/setting_values.h"
#include "steps/wait_config.h"
#include "store/time_and_ids/clock.h"
#include "support/text.h"
#include "support/url.h"

namespace tovik::steps {

namespace {

namespace step_types = records::step_types;

// Both waits are in milliseconds; 120000 is the 120 seconds of the failure sentence.
constexpr int64_t k_default_wait_ms = 1000;
constexpr int64_t k_longest_wait_ms = 120000;
constexpr size_t k_longest_session_text = 2000;
// Any https origin of a placeholder site serves as the example.
constexpr std::string_view k_example_origin = "https://example.com";

// Wraps an output that comes without a saved-result draft. Only `check_save_result` fills that
// second part.
StepValidationOutcome preview(nlohmann::json output) {
    return {std::move(output), std::nullopt};
}

// Unlike the two outputs below, this one does not carry `validated`, and callers add what they
// checked, such as the selector.
nlohmann::json plain_preview() {
    return {{"browserActionPerformed", false}, {"mode", "validation"}};
}

nlohmann::json local_check() {
    return {{"browserActionPerformed", false}, {"mode", "local"}, {"validated", true}};
}

nlohmann::json control_check() {
    return {{"browserActionPerformed", false}, {"mode", "control"}, {"validated", true}};
}

// The trimmed text under `key`, empty when it is absent or not a text.
std::string_view trimmed_text(const nlohmann::json& settings, std::string_view key) {
    const std::string* text = items::text_setting(settings, key);
    return text ? support::trim_white_space(*text) : std::string_view();
}

// A missing value, or one that cannot be read as a whole number, is not refused but previewed as
// the default of 1000.
Result<StepValidationOutcome> check_wait(const nlohmann::json& settings) {
    int64_t milliseconds = k_default_wait_ms;
    if (const nlohmann::json* value = items::setting_value(settings, "milliseconds"))
        if (auto whole = json::whole_number(*value))
            milliseconds = *whole;
    // Both ends are allowed: 0 and 120000 pass, -1 and 120001 fail.
    if (milliseconds < 0 || milliseconds > k_longest_wait_ms)
        return fail("Wait time must be between 0 and 120 seconds");
    nlohmann::json output = plain_preview();
    output["milliseconds"] = milliseconds;
    return preview(std::move(output));
}

Result<StepValidationOutcome> check_element_step(std::string_view step_type, const nlohmann::json& settings) {
    std::string_view selector = trimmed_text(settings, "selector");
    if (selector.empty())
        return fail("Add an element selector to this step");
    // The selector is lowercased first, so "#UserPassword" is caught as well. Only steps that
    // enter text are held to this rule; another step type may name such an element.
    if (step_type == step_types::enter_text && support::ascii_lowercase(selector).find("password") != std::string::npos)
        return fail("Passwords cannot be stored in worker steps. Use a signed-in website session instead.");
    // Step types that read items from the page have further settings, and a failure in those ends
    // the check. The settings read are not kept.
    if (reads_items_from_page(step_type))
        TRY(items::read_page_read_settings(settings));
    nlohmann::json output = plain_preview();
    output["selector"] = selector;
    return preview(std::move(output));
}

Result<StepValidationOutcome> check_open_page(const nlohmann::json& settings) {
    const std::string* url_text = items::text_setting(settings, "url");
    if (!url_text)
        return fail("Add a URL to this Open page step");
    auto url = support::Url::parse(*url_text);
    if (!url)
        return fail("The page URL is invalid");
    if (url->scheme() != "http" && url->scheme() != "https")
        return fail("Only http and https pages are supported");
    // Credentials written into the address would be kept with the step's settings, so either a
    // user name or a password is enough to refuse it.
    if (!url->parsed_host() || !url->username().empty() || !url->password().empty())
        return fail(
            "Choose a complete website address without embedded credentials. Sign in through the task "
            "browser "
            "instead.");
    nlohmann::json output = plain_preview();
    // Gives back the text as the user wrote it, not the parsed address put together again.
    output["validatedUrl"] = *url_text;
    return preview(std::move(output));
}

// By the URL standard a bare http or https origin parses with the path "/", so it passes with or
// without the final slash. A longer path, a query or a fragment makes it more than an origin.
bool is_origin(std::string_view text) {
    auto url = support::Url::parse(text);
    return url && (url->scheme() == "http" || url->scheme() == "https") && url->parsed_host() &&
           url->username().empty() && url->password().empty() && url->pathname() == "/" && !url->query() &&
           !url->fragment();
}

Result<StepValidationOutcome> check_session(const nlohmann::json& settings) {
    std::string_view signed_out = trimmed_text(settings, "signedOutSelector");
    if (signed_out.empty())
        return fail("Add a signed-out selector to this session check");
    // The limit applies to the text before trimming and counts UTF-16 units, so a character
    // outside the basic plane, such as an emoji, counts as two. A null value is treated like an
    // absent one.
    for (std::string_view key : {"signedOutSelector", "signedInSelector", "sessionOrigins"}) {
        const nlohmann::json* value = items::setting_value(settings, key);
        if (!value || value->is_null())
            continue;
        if (!value->is_string() ||
            support::utf16_length(value->get_ref<const std::string&>()) > k_longest_session_text)
            return fail("Use text of at most 2000 characters for session selectors and websites");
    }
    // Decoded to code points so that the white space test below sees whole characters, not single
    // bytes of a longer one.
    std::u32string origins = support::decode_utf8(trimmed_text(settings, "sessionOrigins"));
    std::u32string origin;
    // Checks the origin collected so far and clears it for the next one. Several white space
    // characters in a row leave it empty, which passes.
    auto check_origin = [&]() -> Result<> {
        if (!origin.empty() && !is_origin(support::encode_utf8(origin)))
            return fail("Enter each expected website as an origin such as " + std::string(k_example_origin));
        origin.clear();
        return {};
    };
    for (char32_t code_point : origins) {
        if (support::is_white_space(code_point))
            TRY(check_origin());
        else
            origin += code_point;
    }
    // The text was trimmed, so no white space follows the last origin and the loop alone would
    // leave it unchecked.
    TRY(check_origin());
    // The expected website is optional until a signed-in selector is given; then at least one is
    // required.
    if (origins.empty() && !trimmed_text(settings, "signedInSelector").empty())
        return fail("Add the expected website to confirm a signed-in account");
    nlohmann::json output = plain_preview();
    output["signedOutSelector"] = signed_out;
    return preview(std::move(output));
}

// The answer includes the time at which the run would resume, worked out from `now`, so the same
// settings can give different previews at different times.
Result<StepValidationOutcome> check_wait_until(const nlohmann::json& settings, int64_t now) {
    int64_t resume_at = TRY(steps::parse_wait_config(settings, now));
    return preview({
        {"browserActionPerformed", false},
        {"clockUnit", "milliseconds"},
        {"mode", "validation"},
        {"previewOnly", true},
        {"resumeAt", resume_at},
        {"validated", true},
    });
}

// The operation run on no items: every settings check of an item operation fails the same
// way without items.
Result<StepValidationOutcome> check_local_operation(std::string_view step_type, const nlohmann::json& settings) {
    // Only the failure is of interest; what the operation returns for the empty list is dropped.
    TRY(items::run_local_item_operation(step_type, settings, {}));
    return preview(local_check());
}

// False alike for a missing value, one that is not a list and an empty list.
bool has_entries(const nlohmann::json& settings, std::string_view key) {
    const nlohmann::json* value = items::setting_value(settings, key);
    return value && value->is_array() && !value->empty();
}

Result<StepValidationOutcome> check_save_result(const nlohmann::json& settings) {
    // Settings that turn out to be for a website monitor end here with a preview and no draft, so
    // title and content are not looked at.
    if (TRY(items::read_website_monitor_settings(settings)))
        return preview(plain_preview());
    SavedResultDraft draft;
    const std::string* title = items::text_setting(settings, "title");
    // The default title stands in only for a missing one. A title of nothing but spaces is trimmed
    // to an empty text and stays empty.
    draft.title = title ? std::string(support::trim_white_space(*title)) : "Saved result";
    draft.content = trimmed_text(settings, "content");
    if (const std::string* source = items::text_setting(settings, "sourceUrl"))
        draft.source_url = *source;
    // Nothing is stored here; the draft goes back to the caller beside the output.
    return StepValidationOutcome{{{"mode", "local-persistence"}, {"saved", true}}, std::move(draft)};
}

}  // namespace

// The settings text is parsed before the step type is looked up, so broken JSON is reported first
// even for an unknown type.
Result<StepValidationOutcome> validate_step_config(const records::WorkerStep& step, int64_t now) {
    auto parsed = json::parse(step.config_json);
    if (!parsed)
        return fail("Step configuration is not valid JSON");
    const StepTypeRow* row = find_step_type_row(step.step_type);
    // A type without a row and a row without a step check get the same answer.
    if (!row || !row->checks.step)
        return fail("This step type is not supported");
    return row->checks.step(step.step_type, *parsed, now);
}

namespace step_checks {

Result<StepValidationOutcome> page_wait(std::string_view, const nlohmann::json& settings, int64_t) {
    return check_wait(settings);
}

// The type is passed on because the password rule and the page read settings depend on it.
Result<StepValidationOutcome> page_element(std::string_view type, const nlohmann::json& settings, int64_t) {
    return check_element_step(type, settings);
}

Result<StepValidationOutcome> open_page(std::string_view, const nlohmann::json& settings, int64_t) {
    return check_open_page(settings);
}

Result<StepValidationOutcome> session(std::string_view, const nlohmann::json& settings, int64_t) {
    return check_session(settings);
}

Result<StepValidationOutcome> timed_wait(std::string_view, const nlohmann::json& settings, int64_t now) {
    return check_wait_until(settings, now);
}

Result<StepValidationOutcome> local_operation(std::string_view type, const nlohmann::json& settings, int64_t) {
    return check_local_operation(type, settings);
}

Result<StepValidationOutcome> sorting(std::string_view type, const nlohmann::json& settings, int64_t) {
    // Asked before the operation runs, so a missing or blank field gets this sentence whatever the
    // operation would say.
    if (trimmed_text(settings, "field").empty())
        return fail("Choose the detail to sort by");
    return check_local_operation(type, settings);
}

Result<StepValidationOutcome> filtering(std::string_view type, const nlohmann::json& settings, int64_t) {
    // Only the presence of rules is settled here; the rules themselves are judged when the
    // operation runs on its empty list.
    if (!has_entries(settings, "rules"))
        return fail("Add at least one readable filter rule");
    return check_local_operation(type, settings);
}

Result<StepValidationOutcome> deduplication(std::string_view type, const nlohmann::json& settings, int64_t) {
    if (!has_entries(settings, "matchBy"))
        return fail("Choose at least one detail that identifies the same item");
    return check_local_operation(type, settings);
}

Result<StepValidationOutcome> merge(std::string_view, const nlohmann::json& settings, int64_t) {
    TRY(items::check_item_match_settings(settings));
    return preview(local_check());
}

Result<StepValidationOutcome> comparison(std::string_view, const nlohmann::json& settings, int64_t) {
    TRY(items::read_item_match_settings(settings));
    return preview(local_check());
}

Result<StepValidationOutcome> calculation(std::string_view, const nlohmann::json& settings, int64_t) {
    TRY(items::read_calculation_settings(settings));
    return preview(local_check());
}

Result<StepValidationOutcome> condition(std::string_view, const nlohmann::json& settings, int64_t) {
    // The condition is evaluated on an empty list just to reach its settings checks. Whether it
    // holds is ignored.
    TRY(items::evaluate_item_condition(settings, {}));
    return preview(control_check());
}

// Body steps without bindings come back into this file through the one-argument
// `validate_step_config`, which reads the clock itself, so the time given here does not reach
// them.
Result<StepValidationOutcome> repeated_group(std::string_view, const nlohmann::json& settings, int64_t) {
    TRY(steps::validate_repeat_group_settings(settings));
    return preview(control_check());
}

// Checks the call's configuration alone; the output says outright that no child run was started.
Result<StepValidationOutcome> task_call(std::string_view, const nlohmann::json& settings, int64_t) {
    TRY(steps::check_callable_configuration(settings));
    return preview({{"browserActionPerformed", false},
                    {"childRunStarted", false},
                    {"mode", "validation"},
                    {"validated", true}});
}

Result<StepValidationOutcome> question(std::string_view, const nlohmann::json& settings, int64_t) {
    TRY(questions::validate_question_step_settings(settings));
    return preview({{"message", "A run will pause here for an answer."}, {"previewOnly", true}, {"validated", true}});
}

// The preview is whatever the items check returns, not one of the fixed outputs above.
Result<StepValidationOutcome> provided_items(std::string_view, const nlohmann::json& settings, int64_t) {
    return preview(TRY(items::validate_user_items_input(settings)));
}

Result<StepValidationOutcome> save_result(std::string_view, const nlohmann::json& settings, int64_t) {
    return check_save_result(settings);
}

// For step types whose settings need no check. Their text must still be valid JSON, because the
// entry point has parsed it by then.
Result<StepValidationOutcome> plain(std::string_view, const nlohmann::json&, int64_t) {
    return preview(plain_preview());
}

}  // namespace step_checks

Result<StepValidationOutcome> validate_step_config(const records::WorkerStep& step) {
    // Only a wait until a time is judged by the clock; the other checks leave it unread, so
    // that what they answer can be kept for the same settings (clock_reads_on_this_thread).
    return validate_step_config(step, step.step_type == step_types::wait_until ? store::now_ms() : 0);
}

}  // namespace tovik::steps
