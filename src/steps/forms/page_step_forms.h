/*
 * Describes, as constants, what the page-facing steps ask the user and what they store from the
 * start. Settings take different routes: some are drawn as form fields, some only fill the
 * starting list of a new step, and some belong to no form here and are reached by other means,
 * such as k_named_settings in step_forms_module.cpp. A form can also have no fields and consist of
 * an intro and starting values. The extraction form mixes in settings declared in `browser`, so
 * its questions are not all defined here.
 */
#pragma once
// The settings forms of the steps that open and read a website, save and capture what it
// shows, wait for approval, notify, and call another task.

#include <string_view>

#include "browser/pane/collection_settings.h"
#include "records/workers/step_setting.h"
#include "steps/forms/step_form.h"

namespace tovik::steps {

namespace settings {

inline constexpr records::StepSetting search_collect_source_url{
    .key = "sourceUrl",
    .label = "Website or page",
    .kind = records::SettingKind::url,
    .required = true,
};
// Words a result's text must hold, and words it must not hold (checked only).
inline constexpr records::StepSetting search_collect_include_terms{
    .key = "includeTerms",
    .kind = records::SettingKind::list,
    .size_limit = 50,
};
inline constexpr records::StepSetting search_collect_exclude_terms{
    .key = "excludeTerms",
    .kind = records::SettingKind::list,
    .size_limit = 50,
};
// Used three ways: drawn in the extract form, stored in a new extract step, and exported by name
// in stepSettings. The default of 25 has to stay within 1 to 200, and it must not be removed while
// the starting list relies on it.
inline constexpr records::StepSetting extract_max_items{
    .key = "maxItems",
    .label = "Maximum number to keep",
    .kind = records::SettingKind::number,
    .minimum = 1,
    .maximum = 200,
    .whole_number = true,
    .default_value = "25",
    .required = true,
};
// Which of several equal results a collection keeps (checked only).
inline constexpr records::SettingOption k_extract_duplicates_options[] = {
    {"keep_newest", ""},
    {"keep_first", ""},
    {"keep_both", ""},
};
// Has no default, so a StartingValue that names it would have to carry a value of its own.
inline constexpr records::StepSetting extract_duplicates{
    .key = "duplicates",
    .kind = records::SettingKind::choice,
    .options = k_extract_duplicates_options,
};
// The settings of a save node (a custom node of the built-in type "save_result").
inline constexpr records::StepSetting save_result_title{
    .key = "title",
    .label = "Result title",
    .required = true,
};
inline constexpr records::StepSetting save_result_content{
    .key = "content",
    .label = "Content",
    .kind = records::SettingKind::long_text,
};
// Shares the key "sourceUrl" with the search setting above. The two are separate settings of
// different steps, and this one is optional while the other is required.
inline constexpr records::StepSetting save_result_source_url{
    .key = "sourceUrl",
    .label = "Source URL",
    .kind = records::SettingKind::url,
};
// Has no label because no form draws it; it only supplies a starting value. Its default is a JSON
// string, while that of showInUpdates below is a JSON boolean.
inline constexpr records::StepSetting save_findings_save_mode{
    .key = "saveMode",
    .default_value = R"("new_only")",
};
inline constexpr records::StepSetting save_findings_show_in_updates{
    .key = "showInUpdates",
    .default_value = "true",
};
inline constexpr records::StepSetting capture_record_capture_area{
    .key = "captureArea",
    .default_value = R"("website_pane")",
};
inline constexpr records::StepSetting wait_approval_decision{
    .key = "decision",
    .label = "What should I ask you to approve?",
};
inline constexpr records::SettingOption k_notify_notify_when_options[] = {
    {"new_results", "Something new is found"},
    {"completed", "This step finishes"},
    {"attention", "Tovik needs help"},
};
// The default must repeat one of the option values above exactly, inner JSON quotes included.
inline constexpr records::StepSetting notify_notify_when{
    .key = "notifyWhen",
    .label = "Let me know when",
    .kind = records::SettingKind::choice,
    .default_value = R"("new_results")",
    .options = k_notify_notify_when_options,
};
// The default is a whole JSON object, so a new step already has all three keys in place. Parsing
// into an ordered JSON type keeps them in the order written here.
inline constexpr records::StepSetting call_task_target{
    .key = "target",
    .default_value = R"({"taskId":"","versionId":"","digest":""})",
};
inline constexpr records::StepSetting call_task_input_bindings{
    .key = "inputBindings",
    .default_value = "[]",
};
inline constexpr records::StepSetting call_task_wait_for_result{
    .key = "waitForResult",
    .default_value = "true",
};
inline constexpr records::StepSetting call_task_failure_behavior{
    .key = "failureBehavior",
    .default_value = R"("pause")",
};

}  // namespace settings

namespace forms {

inline constexpr records::StepSetting k_search_collect_fields[] = {settings::search_collect_source_url};
inline constexpr StepForm search_collect{
    .intro =
        "Choose the results page Tovik should open. Use a Keep matching items step to set matching rules.",
    .fields = k_search_collect_fields,
    .starting = {},
};

// The order reads across the rows, not down the columns: timeout, ready selector, empty state
// selector, capture context, context selector, and the item limit last.
inline constexpr records::StepSetting k_extract_fields[] = {
    browser::collection_timeout_ms, browser::ready_selector,   browser::empty_state_selector,
    browser::capture_context,       browser::context_selector, settings::extract_max_items};
// The limit is stored in a new step as well as drawn, so the step begins with "maxItems": 25 even
// if the user leaves the field alone.
inline constexpr StartingValue k_extract_starting[] = {{&settings::extract_max_items}};
inline constexpr StepForm extract{
    .intro =
        "Choose what Tovik should keep. Missing page elements stop the task; an empty result is accepted "
        "only when the page confirms it.",
    .fields = k_extract_fields,
    .starting = k_extract_starting,
};

// Gives a new step "saveMode": "new_only" and "showInUpdates": true, each taken from its setting's
// default because no value is listed.
inline constexpr StartingValue k_save_findings_starting[] = {{&settings::save_findings_save_mode},
                                                             {&settings::save_findings_show_in_updates}};
// With no fields, step_forms_module() still writes the form, as its intro and an empty "fields"
// array.
inline constexpr StepForm save_findings{
    .intro = "Findings from this step appear in Updates on this device.",
    .fields = {},
    .starting = k_save_findings_starting,
};

inline constexpr StartingValue k_capture_record_starting[] = {{&settings::capture_record_capture_area}};
inline constexpr StepForm capture_record{
    .intro = "Keep a screenshot of the visible website pane at this step.",
    .fields = {},
    .starting = k_capture_record_starting,
};

inline constexpr records::StepSetting k_wait_approval_fields[] = {settings::wait_approval_decision};
inline constexpr StepForm wait_approval{
    .intro = "Choose what must wait for your decision.",
    .fields = k_wait_approval_fields,
    .starting = {},
};

inline constexpr records::StepSetting k_notify_fields[] = {settings::notify_notify_when};
inline constexpr StepForm notify{
    .intro = "Choose when Tovik should bring something to your attention.",
    .fields = k_notify_fields,
    .starting = {},
};

// None of these four is drawn by the form below. They start as the target object, an empty array
// of input bindings, true and "pause", and each needs its default because no entry supplies a
// value.
inline constexpr StartingValue k_call_task_starting[] = {{&settings::call_task_target},
                                                         {&settings::call_task_input_bindings},
                                                         {&settings::call_task_wait_for_result},
                                                         {&settings::call_task_failure_behavior}};
inline constexpr StepForm call_task{
    .intro =
        "Ask an exact saved version of another task to help. Map its inputs explicitly and review its named "
        "outputs and permissions.",
    .fields = {},
    .starting = k_call_task_starting,
};

}  // namespace forms

}  // namespace tovik::steps
