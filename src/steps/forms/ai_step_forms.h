/*
 * Declares the settings and forms of steps that produce text, images or video, as constants fixed
 * at compile time. Settings come first and forms after them, because a form's field array copies
 * the settings and its starting array takes their addresses. The image and video forms share three
 * spending limits and also draw on settings from the marketing forms header, so a change to a
 * shared constant reaches more than one form. A form's starting list is separate from its fields:
 * a setting can have a default and still be absent from a new step.
 */
#pragma once
// The settings forms of the steps that an AI provider performs: messages, questions,
// summaries, categories, details, reports, images and videos.

#include <string_view>

#include "records/workers/step_setting.h"
#include "steps/forms/marketing_step_forms.h"
#include "steps/forms/step_form.h"

namespace tovik::steps {

namespace settings {

// Required, with no default and no starting entry, so a new step has no "intent" key until the
// user writes one.
inline constexpr records::StepSetting prepare_message_intent{
    .key = "intent",
    .label = "What should the message ask or say?",
    .required = true,
};
inline constexpr records::SettingOption k_prepare_message_tone_options[] = {
    {"friendly", "Friendly"},
    {"concise", "Brief and direct"},
    {"professional", "Professional"},
};
// The default has to repeat one of the option values above, including its JSON quotes. Nothing in
// these declarations ties the two texts together, so renaming "friendly" means changing both.
inline constexpr records::StepSetting prepare_message_tone{
    .key = "tone",
    .label = "How should it sound?",
    .kind = records::SettingKind::choice,
    .default_value = R"("friendly")",
    .options = k_prepare_message_tone_options,
};
inline constexpr records::StepSetting prepare_message_allowed_topics{
    .key = "allowedTopics",
    .label = "What may Tovik ask about?",
    .kind = records::SettingKind::list,
    .size_limit = 30,
};
// The range includes both ends, 1 and 12, and whole_number restricts it further, so 2.5 lies
// within the bounds but is not a valid count. The default parses as the number 3.
inline constexpr records::StepSetting prepare_message_max_drafts_per_run{
    .key = "maxDraftsPerRun",
    .label = "Most messages to prepare per run",
    .kind = records::SettingKind::number,
    .minimum = 1,
    .maximum = 12,
    .whole_number = true,
    .default_value = "3",
};
inline constexpr records::StepSetting request_information_required_facts{
    .key = "requiredFacts",
    .label = "Information this step may need",
    .kind = records::SettingKind::list,
    .required = true,
};
inline constexpr records::SettingOption k_request_information_safe_alternative_options[] = {
    {"pause", "Pause and tell me"},
    {"continue_without_it", "Continue without it"},
    {"finish", "Finish here"},
};
// Applies when the answer cannot be had. Of the three values, "pause" is the default, so carrying
// on without the information or finishing early takes a deliberate choice.
inline constexpr records::StepSetting request_information_safe_alternative{
    .key = "safeAlternative",
    .label = "If the answer is unavailable",
    .kind = records::SettingKind::choice,
    .default_value = R"("pause")",
    .options = k_request_information_safe_alternative_options,
};
// Optional here, while the report form marks its setting with the same "focus" key as required.
// Code that reads this key from a summary step must accept its absence.
inline constexpr records::StepSetting summarize_text_focus{
    .key = "focus",
    .label = "What should the summary focus on?",
};
inline constexpr records::SettingOption k_summarize_text_length_options[] = {
    {"short", "Short"},
    {"medium", "Balanced"},
    {"detailed", "Detailed"},
};
// The default is the middle option, not the first, so reordering the options leaves the starting
// length unchanged.
inline constexpr records::StepSetting summarize_text_length{
    .key = "length",
    .label = "How detailed should it be?",
    .kind = records::SettingKind::choice,
    .default_value = R"("medium")",
    .options = k_summarize_text_length_options,
};
inline constexpr records::SettingOption k_summarize_text_format_options[] = {
    {"bullets", "Bullet points"},
    {"paragraphs", "Paragraphs"},
    {"brief", "Executive brief"},
};
// The report form also uses the key "format" but with other values: "brief" is in both, while
// "bullets" exists only here. A format value means something only together with its step type.
inline constexpr records::StepSetting summarize_text_format{
    .key = "format",
    .label = "How should it read?",
    .kind = records::SettingKind::choice,
    .default_value = R"("bullets")",
    .options = k_summarize_text_format_options,
};
// Required but without a default_value. The starting array further down therefore supplies the
// text for it.
inline constexpr records::StepSetting classify_items_categories{
    .key = "categories",
    .label = "Categories",
    .kind = records::SettingKind::list,
    .size_limit = 50,
    .required = true,
};
inline constexpr records::SettingOption k_classify_items_unmatched_behavior_options[] = {
    {"other", "Put it in Other"},
    {"leave_unclassified", "Leave it unclassified"},
    {"ask", "Ask me"},
};
// "other" is a fallback outside the user's own categories, so code that reads the results can meet
// a category that is not in the configured list.
inline constexpr records::StepSetting classify_items_unmatched_behavior{
    .key = "unmatchedBehavior",
    .label = "If something does not fit",
    .kind = records::SettingKind::choice,
    .default_value = R"("other")",
    .options = k_classify_items_unmatched_behavior_options,
};
inline constexpr records::StepSetting extract_structured_fields{
    .key = "fields",
    .label = "Details to collect",
    .kind = records::SettingKind::list,
    .size_limit = 100,
    .required = true,
};
inline constexpr records::SettingOption k_extract_structured_missing_field_behavior_options[] = {
    {"leave_blank", "Leave it blank"},
    {"ask", "Ask me"},
    {"skip_item", "Skip that item"},
};
// The three values differ in what becomes of the item: it is kept with a gap, held for an answer
// or dropped. The default keeps it, so later steps must accept blank details.
inline constexpr records::StepSetting extract_structured_missing_field_behavior{
    .key = "missingFieldBehavior",
    .label = "If a detail is missing",
    .kind = records::SettingKind::choice,
    .default_value = R"("leave_blank")",
    .options = k_extract_structured_missing_field_behavior_options,
};
inline constexpr records::StepSetting generate_report_focus{
    .key = "focus",
    .label = "What should the report focus on?",
    .required = true,
};
inline constexpr records::StepSetting generate_report_sections{
    .key = "sections",
    .label = "Sections to include",
    .kind = records::SettingKind::list,
};
inline constexpr records::SettingOption k_generate_report_format_options[] = {
    {"readable_report", "Readable report"},
    {"brief", "Short brief"},
    {"table", "Structured table"},
};
inline constexpr records::StepSetting generate_report_format{
    .key = "format",
    .label = "Report style",
    .kind = records::SettingKind::choice,
    .default_value = R"("readable_report")",
    .options = k_generate_report_format_options,
};
inline constexpr records::StepSetting image_generation_prompt{
    .key = "prompt",
    .label = "What should the finished image communicate?",
    .kind = records::SettingKind::long_text,
};
// Each value is width by height in pixels, so 1536x1024 is wider than it is high and is labelled
// Landscape, and swapping the numbers gives Portrait. The value is one text and not two numbers.
inline constexpr records::SettingOption k_image_generation_size_options[] = {
    {"1536x1024", "Landscape"},
    {"1024x1024", "Square"},
    {"1024x1536", "Portrait"},
};
inline constexpr records::StepSetting image_generation_size{
    .key = "size",
    .label = "Image shape",
    .kind = records::SettingKind::choice,
    .default_value = R"("1536x1024")",
    .options = k_image_generation_size_options,
};
// The limit applies to a single image and has its own constant because the video form uses the
// same key with another label and default. The text 0.15 parses as a JSON number, so it has no
// inner quotes.
inline constexpr records::StepSetting image_generation_max_request_cost_usd{
    .key = "maxRequestCostUsd",
    .label = "Maximum per image",
    .kind = records::SettingKind::money,
    .minimum = 0,
    .maximum = 100000,
    .default_value = "0.15",
};
// Shared by the image and video forms, as are the two longer limits below. At the defaults, 66
// images at 0.15 come to 9.90 and fit within 10, while a 67th would bring the total to 10.05.
inline constexpr records::StepSetting max_daily_cost_usd{
    .key = "maxDailyCostUsd",
    .label = "Maximum per 24 hours",
    .kind = records::SettingKind::money,
    .minimum = 0,
    .maximum = 100000,
    .default_value = "10",
};
// Tighter than seven times the daily limit: 7 × 10 is 70, but the default is 50, so spending the
// full daily amount reaches this limit after five days.
inline constexpr records::StepSetting max_7_day_cost_usd{
    .key = "max7DayCostUsd",
    .label = "Maximum per 7 days",
    .kind = records::SettingKind::money,
    .minimum = 0,
    .maximum = 100000,
    .default_value = "50",
};
// At the full daily default of 10, this limit is reached after ten days, and at the full 7-day
// default of 50 after two such periods. Raising only a shorter limit therefore does not raise what
// a month can cost.
inline constexpr records::StepSetting max_30_day_cost_usd{
    .key = "max30DayCostUsd",
    .label = "Maximum per 30 days",
    .kind = records::SettingKind::money,
    .minimum = 0,
    .maximum = 100000,
    .default_value = "100",
};
inline constexpr records::StepSetting video_generation_prompt{
    .key = "prompt",
    .label = "What should the finished video communicate?",
    .kind = records::SettingKind::long_text,
};
// The default equals the lower bound, so a new step starts with the shortest length the range
// allows, 4 seconds, and can go up to 8.
inline constexpr records::StepSetting video_generation_duration_seconds{
    .key = "durationSeconds",
    .label = "Length in seconds",
    .kind = records::SettingKind::number,
    .minimum = 4,
    .maximum = 8,
    .default_value = "4",
};
inline constexpr records::SettingOption k_video_generation_aspect_ratio_options[] = {
    {"9:16", "Vertical"},
    {"16:9", "Landscape"},
};
// The ratio is width to height, so 9:16 is the upright shape. The colon makes it a text, and the
// default needs its inner quotes to parse as one.
inline constexpr records::StepSetting video_generation_aspect_ratio{
    .key = "aspectRatio",
    .label = "Video shape",
    .kind = records::SettingKind::choice,
    .default_value = R"("9:16")",
    .options = k_video_generation_aspect_ratio_options,
};
inline constexpr records::SettingOption k_video_generation_resolution_options[] = {
    {"720p", "720p"},
    {"1080p", "1080p"},
};
inline constexpr records::StepSetting video_generation_resolution{
    .key = "resolution",
    .label = "Resolution",
    .kind = records::SettingKind::choice,
    .default_value = R"("720p")",
    .options = k_video_generation_resolution_options,
};
// Five times the image default under the same key. At the default daily limit of 10, 13 videos at
// 0.75 come to 9.75 and a 14th would pass it.
inline constexpr records::StepSetting video_generation_max_request_cost_usd{
    .key = "maxRequestCostUsd",
    .label = "Maximum per video",
    .kind = records::SettingKind::money,
    .minimum = 0,
    .maximum = 100000,
    .default_value = "0.75",
};

}  // namespace settings

namespace forms {

inline constexpr records::StepSetting k_prepare_message_fields[] = {
    settings::prepare_message_intent, settings::prepare_message_tone,
    settings::prepare_message_allowed_topics, settings::prepare_message_max_drafts_per_run};
// The first two entries use the defaults of their settings. The list of topics declares no
// default, so its entry carries its own JSON text, an empty array.
inline constexpr StartingValue k_prepare_message_starting[] = {
    {&settings::prepare_message_tone},
    {&settings::prepare_message_max_drafts_per_run},
    {&settings::prepare_message_allowed_topics, "[]"}};
inline constexpr StepForm prepare_message{
    .intro = "Tell Tovik what the message should accomplish.",
    .fields = k_prepare_message_fields,
    .starting = k_prepare_message_starting,
};

inline constexpr records::StepSetting k_request_information_fields[] = {
    settings::request_information_required_facts, settings::request_information_safe_alternative};
// The starting list is empty, so a new step begins as {} and the default of safeAlternative is not
// written into it.
inline constexpr StepForm request_information{
    .intro = "Choose the smallest useful information this step may ask for.",
    .fields = k_request_information_fields,
    .starting = {},
};

inline constexpr records::StepSetting k_summarize_text_fields[] = {
    settings::summarize_text_focus, settings::summarize_text_length, settings::summarize_text_format};
// Gives {"format":"bullets","length":"medium"}. The focus has no default and is left out here, so
// its key is absent and not an empty text.
inline constexpr StartingValue k_summarize_text_starting[] = {{&settings::summarize_text_format},
                                                              {&settings::summarize_text_length}};
inline constexpr StepForm summarize_text{
    .intro = "Choose the focus and shape of the summary.",
    .fields = k_summarize_text_fields,
    .starting = k_summarize_text_starting,
};

inline constexpr records::StepSetting k_classify_items_fields[] = {
    settings::classify_items_categories, settings::classify_items_unmatched_behavior};
// The categories are required, yet their starting text is an empty array. Having the key is
// therefore not enough to show that the setting has been filled in.
inline constexpr StartingValue k_classify_items_starting[] = {{&settings::classify_items_categories, "[]"},
                                                              {&settings::classify_items_unmatched_behavior}};
inline constexpr StepForm classify_items{
    .intro = "Choose the categories Tovik may use.",
    .fields = k_classify_items_fields,
    .starting = k_classify_items_starting,
};

inline constexpr records::StepSetting k_extract_structured_fields[] = {
    settings::extract_structured_fields, settings::extract_structured_missing_field_behavior};
inline constexpr StartingValue k_extract_structured_starting[] = {
    {&settings::extract_structured_fields, "[]"}, {&settings::extract_structured_missing_field_behavior}};
inline constexpr StepForm extract_structured{
    .intro = "Name the details Tovik should pull out. No schemas or code are required.",
    .fields = k_extract_structured_fields,
    .starting = k_extract_structured_starting,
};

inline constexpr records::StepSetting k_generate_report_fields[] = {
    settings::generate_report_focus, settings::generate_report_sections, settings::generate_report_format};
// The required focus is missing from this list while the optional sections are in it, so being
// listed here says nothing about whether a setting is required.
inline constexpr StartingValue k_generate_report_starting[] = {{&settings::generate_report_format},
                                                               {&settings::generate_report_sections, "[]"}};
inline constexpr StepForm generate_report{
    .intro = "Choose what the report should cover and how it should be organized.",
    .fields = k_generate_report_fields,
    .starting = k_generate_report_starting,
};

// The on-image text setting is declared in the marketing forms header. The four cost limits run
// from the single image to 30 days, and the last three are the constants shared with video.
inline constexpr records::StepSetting k_image_generation_fields[] = {
    settings::image_generation_prompt, settings::allow_on_image_text,
    settings::image_generation_size,   settings::image_generation_max_request_cost_usd,
    settings::max_daily_cost_usd,      settings::max_7_day_cost_usd,
    settings::max_30_day_cost_usd};
// The source mode is not among the fields above, yet its default goes into a new step. The cost
// limits are the opposite case: they are fields with defaults, but no entry here writes them, so a
// new step lacks those keys.
inline constexpr StartingValue k_image_generation_starting[] = {{&settings::campaign_image_source_mode},
                                                                {&settings::allow_on_image_text},
                                                                {&settings::image_generation_size}};
inline constexpr StepForm image_generation{
    .intro = "Create a new visual, transform one you provide, or use your image exactly as it is.",
    .fields = k_image_generation_fields,
    .starting = k_image_generation_starting,
};

inline constexpr records::StepSetting k_video_generation_fields[] = {
    settings::video_generation_prompt,
    settings::video_generation_duration_seconds,
    settings::video_generation_aspect_ratio,
    settings::video_generation_resolution,
    settings::video_generation_max_request_cost_usd,
    settings::max_daily_cost_usd,
    settings::max_7_day_cost_usd,
    settings::max_30_day_cost_usd};
// Besides the source mode, a new step gets "aspectRatio":"9:16", "resolution":"720p" and
// "durationSeconds":4, the last as a number. The prompt and the four cost limits are left out, as
// in the image form, so code that reads them must handle missing keys.
inline constexpr StartingValue k_video_generation_starting[] = {
    {&settings::campaign_image_source_mode},
    {&settings::video_generation_aspect_ratio},
    {&settings::video_generation_resolution},
    {&settings::video_generation_duration_seconds}};
inline constexpr StepForm video_generation{
    .intro = "Create a new video, animate an approved image, or use your own video exactly as it is.",
    .fields = k_video_generation_fields,
    .starting = k_video_generation_starting,
};

}  // namespace forms

}  // namespace tovik::steps
