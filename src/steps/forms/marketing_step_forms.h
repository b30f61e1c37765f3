/*
 * Builds, at compile time, the questions each marketing step asks and the form that groups them.
 * The constants in `settings` come first. The arrays in `forms` then copy them in drawing order,
 * and each StepForm views its array through a span. step_forms_module() walks the step type rows
 * that have a form and writes its intro and fields as JSON for the pages, so a key, label, bound
 * or default changed here changes what the pages receive. Defaults are JSON texts, not plain
 * strings, and choices are tied to options by their value text alone.
 */
#pragma once
// The settings forms of the marketing steps: sources, brief, strategy, content plan,
// drafts, review, campaign image, social posts, search research and analytics.

#include <string_view>

#include "records/workers/step_setting.h"
#include "steps/forms/account_step_forms.h"
#include "steps/forms/step_form.h"

namespace tovik::steps {

namespace settings {

// Each pair is the value first and the label second, and option_pairs() writes them in that order,
// as in ["product","The product"]. Defaults and conditions refer to the value, so a label can be
// reworded freely while a changed value has to be changed wherever it is quoted.
inline constexpr records::SettingOption k_marketing_sources_source_purpose_options[] = {
    {"product_and_brand", "The product and brand"},
    {"product", "The product"},
    {"brand", "The brand"},
    {"campaign", "This campaign"},
};
// The raw string keeps the inner quotes because the default is JSON: the text "product_and_brand"
// with its quotes is a JSON string, and without them it would not parse. The value has to match
// one of the options above.
inline constexpr records::StepSetting marketing_sources_source_purpose{
    .key = "sourcePurpose",
    .label = "What should these sources establish?",
    .kind = records::SettingKind::choice,
    .default_value = R"("product_and_brand")",
    .options = k_marketing_sources_source_purpose_options,
};
// With no kind given, StepSetting's own default kind applies. With no default and no required flag
// either, field() leaves both of those entries out.
inline constexpr records::StepSetting marketing_sources_source_notes{
    .key = "sourceNotes",
    .label = "Anything Tovik should prioritize",
};
// Required without a default, so the page receives "required": true and no "default" to fall back
// on. The profile key is written separately as "profileKey"; it has the same text as the key here,
// but the two are independent members.
inline constexpr records::StepSetting brand_brief_goal{
    .key = "goal",
    .label = "What should the marketing accomplish?",
    .required = true,
    .profile_key = "goal",
};
inline constexpr records::StepSetting brand_brief_audience{
    .key = "audience",
    .label = "Who should it reach?",
    .required = true,
    .profile_key = "audience",
};
// Unlike the goal and audience this is optional and has no profile key, so a brief can be complete
// without it.
inline constexpr records::StepSetting brand_brief_voice{
    .key = "voice",
    .label = "How should the brand sound?",
    .kind = records::SettingKind::list,
};
inline constexpr records::SettingOption k_marketing_strategy_objectives_options[] = {
    {"awareness", "Build awareness"},
    {"education", "Explain the product"},
    {"consideration", "Help people compare"},
    {"conversion", "Encourage action"},
    {"retention", "Support existing customers"},
};
// A setting of kind several holds a JSON array even when one option is chosen, hence ["awareness"]
// and not "awareness". field() writes this kind to the page as "multi".
inline constexpr records::StepSetting marketing_strategy_objectives{
    .key = "objectives",
    .label = "Marketing priorities",
    .kind = records::SettingKind::several,
    .default_value = R"(["awareness"])",
    .options = k_marketing_strategy_objectives_options,
};
inline constexpr records::StepSetting marketing_strategy_avoid{
    .key = "avoid",
    .label = "Anything the strategy should avoid",
    .kind = records::SettingKind::list,
};
// The marketing formats a content plan may prepare.
inline constexpr records::SettingOption k_marketing_format_options[] = {
    {"instagram_post", "Instagram post"},
    {"facebook_post", "Facebook post"},
    {"linkedin_post", "LinkedIn post"},
    {"x_post", "X post"},
    {"x_thread", "X thread"},
    {"reddit_post", "Reddit post"},
    {"tiktok_text", "TikTok caption"},
    {"short_video_script", "Short video script"},
    {"blog_article", "Blog article"},
    {"blog_outline", "Blog outline"},
    {"newsletter", "Newsletter"},
    {"email", "Email"},
    {"seo_brief", "SEO brief"},
    {"seo_title", "SEO title"},
    {"seo_meta_description", "Meta description"},
    {"campaign_ideas", "Campaign ideas"},
};
// The formats kind has a page type of its own, "formats", although its default is an array of
// option values like that of a several setting. A format added to the list above is offered here
// without further change, but it is not preselected.
inline constexpr records::StepSetting content_plan_formats{
    .key = "formats",
    .label = "Content formats",
    .kind = records::SettingKind::formats,
    .default_value = R"(["instagram_post"])",
    .options = k_marketing_format_options,
    .profile_key = "formats",
};
// The default "3" is JSON for the number 3 and lies within 1 to 12. number() writes whole bounds
// as integers, so the page gets "min": 1 and "max": 12, not 1.0 and 12.0, with "whole": true
// beside them.
inline constexpr records::StepSetting content_plan_ideas_per_run{
    .key = "ideasPerRun",
    .label = "Ideas to prepare each time",
    .kind = records::SettingKind::number,
    .minimum = 1,
    .maximum = 12,
    .whole_number = true,
    .default_value = "3",
};
// The limit of a list belongs in size_limit, which reaches the page as "sizeLimit": 30. A minimum
// or maximum set here would be dropped, because field() writes those only for the number and money
// kinds.
inline constexpr records::StepSetting content_plan_themes{
    .key = "themes",
    .label = "Themes to include",
    .kind = records::SettingKind::list,
    .size_limit = 30,
};
// Starts at the lowest value allowed, so one version is prepared for unless the user asks for
// more, up to 6.
inline constexpr records::StepSetting marketing_drafts_variants{
    .key = "variants",
    .label = "Versions to prepare",
    .kind = records::SettingKind::number,
    .minimum = 1,
    .maximum = 6,
    .whole_number = true,
    .default_value = "1",
};
inline constexpr records::SettingOption k_marketing_drafts_length_options[] = {
    {"platform_default", "Best for the format"},
    {"short", "Short"},
    {"medium", "Medium"},
    {"long", "Long-form"},
};
inline constexpr records::StepSetting marketing_drafts_length{
    .key = "length",
    .label = "Preferred length",
    .kind = records::SettingKind::choice,
    .default_value = R"("platform_default")",
    .options = k_marketing_drafts_length_options,
};
// The value "custom" is the one that reveals the text field below. Renaming it also means changing
// the condition's list, since the two are linked only by equal text.
inline constexpr records::SettingOption k_marketing_drafts_call_to_action_options[] = {
    {"suggest", "Let Tovik choose"}, {"none", "No call to action"}, {"learn_more", "Learn more"},
    {"shop_now", "Shop now"},        {"sign_up", "Sign up"},        {"book_now", "Book now"},
    {"contact", "Contact us"},       {"custom", "Write my own"},
};
inline constexpr records::StepSetting marketing_drafts_call_to_action{
    .key = "callToAction",
    .label = "How should the post end?",
    .kind = records::SettingKind::choice,
    .default_value = R"("suggest")",
    .options = k_marketing_drafts_call_to_action_options,
};
// Values of callToAction for which the text field is shown. Another option that needs its own
// wording can be added to this array, and field() will write one more pair for it.
inline constexpr std::string_view k_marketing_drafts_call_to_action_text_shown_for[] = {"custom"};
// The condition takes its key from the setting above instead of repeating the text, so a renamed
// key stays in step; that setting must therefore be declared first. field() turns it into "when":
// [["callToAction","custom"]], one key and value pair for each listed value.
inline constexpr records::StepSetting marketing_drafts_call_to_action_text{
    .key = "callToActionText",
    .label = "Your call to action",
    .shown_when = records::SettingCondition{marketing_drafts_call_to_action.key,
                                            k_marketing_drafts_call_to_action_text_shown_for},
};
inline constexpr records::SettingOption k_marketing_review_approval_scope_options[] = {
    {"claims", "New factual claims"},
    {"final_copy", "Final copy"},
    {"creative", "Images and video"},
    {"publishing", "Publishing or sending"},
};
// Two of the four options are preselected, claims and publishing; final copy and creative wait for
// approval only if the user adds them. Both texts in the array must stay equal to option values.
inline constexpr records::StepSetting marketing_review_approval_scope{
    .key = "approvalScope",
    .label = "What should always wait for approval?",
    .kind = records::SettingKind::several,
    .default_value = R"(["claims","publishing"])",
    .options = k_marketing_review_approval_scope_options,
};
// The default is the bare JSON word false. Written with inner quotes, as the choice defaults are,
// it would become a string and no longer a boolean.
inline constexpr records::StepSetting allow_on_image_text{
    .key = "allowOnImageText",
    .label = "Allow words inside the image",
    .kind = records::SettingKind::toggle,
    .default_value = "false",
};
inline constexpr records::SettingOption k_campaign_image_source_mode_options[] = {
    {"reference_preferred", "Use a product or brand image when available"},
    {"user_supplied", "Use an image I provide"},
    {"fresh_generation", "Create an original image"},
};
inline constexpr records::StepSetting campaign_image_source_mode{
    .key = "sourceMode",
    .label = "Where should the visual start?",
    .kind = records::SettingKind::choice,
    .default_value = R"("reference_preferred")",
    .options = k_campaign_image_source_mode_options,
};
// Used in two places: as a field of the campaign image form and, through k_named_settings, as an
// entry of its own in the exported stepSettings. A change to its label or kind shows up in both.
inline constexpr records::StepSetting campaign_image_visual_instructions{
    .key = "visualInstructions",
    .label = "What should the image look and feel like?",
    .kind = records::SettingKind::long_text,
};
inline constexpr records::SettingOption k_assemble_social_post_destination_options[] = {
    {"instagram", "Instagram"}, {"facebook", "Facebook"}, {"linkedin", "LinkedIn"}, {"x", "X"},
    {"reddit", "Reddit"},       {"tiktok", "TikTok"},
};
inline constexpr records::StepSetting assemble_social_post_destination{
    .key = "destination",
    .label = "Which platform is this for?",
    .kind = records::SettingKind::choice,
    .default_value = R"("instagram")",
    .options = k_assemble_social_post_destination_options,
};
inline constexpr records::SettingOption k_schedule_social_post_approval_required_options[] = {
    {"always", "Always ask me"},
    {"campaign_rules", "Use my campaign approval rules"},
};
// This default is written with the field only. The starting list of the schedule form names a
// different setting, so approvalRequired is not among the settings a new step begins with.
inline constexpr records::StepSetting schedule_social_post_approval_required{
    .key = "approvalRequired",
    .label = "Before publishing",
    .kind = records::SettingKind::choice,
    .default_value = R"("always")",
    .options = k_schedule_social_post_approval_required_options,
};
inline constexpr records::StepSetting seo_research_market{
    .key = "market",
    .label = "Which market or location?",
};
inline constexpr records::StepSetting seo_research_topics{
    .key = "topics",
    .label = "Topics to focus on",
    .kind = records::SettingKind::list,
};
inline constexpr records::SettingOption k_seo_prepare_deliverable_options[] = {
    {"opportunities", "Opportunity list"},
    {"content_brief", "Content brief"},
    {"page_improvements", "Page improvements"},
    {"metadata", "Titles and descriptions"},
};
// Holds an array, so one step can ask for several deliverables at once, for example
// ["opportunities","metadata"].
inline constexpr records::StepSetting seo_prepare_deliverable{
    .key = "deliverable",
    .label = "What should Tovik prepare?",
    .kind = records::SettingKind::several,
    .default_value = R"(["opportunities"])",
    .options = k_seo_prepare_deliverable_options,
};
inline constexpr records::SettingOption k_analytics_collect_channels_options[] = {
    {"social", "Social performance"},
    {"website", "Website traffic"},
    {"search", "Search performance"},
    {"campaigns", "Campaign outcomes"},
};
inline constexpr records::StepSetting analytics_collect_channels{
    .key = "channels",
    .label = "What should be measured?",
    .kind = records::SettingKind::several,
    .default_value = R"(["social"])",
    .options = k_analytics_collect_channels_options,
};
inline constexpr records::SettingOption k_analytics_report_comparison_options[] = {
    {"previous_period", "The previous period"},
    {"campaign_goal", "The campaign goal"},
    {"no_comparison", "Show this period only"},
};
inline constexpr records::StepSetting analytics_report_comparison{
    .key = "comparison",
    .label = "What should the report compare?",
    .kind = records::SettingKind::choice,
    .default_value = R"("previous_period")",
    .options = k_analytics_report_comparison_options,
};

}  // namespace settings

namespace forms {

// The order here is the drawing order: sourcePurpose, then sourceNotes. The array has a name and
// static storage because StepForm keeps only a span of it and does not own the elements.
inline constexpr records::StepSetting k_marketing_sources_fields[] = {
    settings::marketing_sources_source_purpose, settings::marketing_sources_source_notes};
// An empty starting list means a new step stores nothing at first. The defaults of its fields
// still reach the page with the fields themselves.
inline constexpr StepForm marketing_sources{
    .intro = "Give Tovik reliable material about the product, business, or campaign.",
    .fields = k_marketing_sources_fields,
    .starting = {},
};

inline constexpr records::StepSetting k_brand_brief_fields[] = {
    settings::brand_brief_goal, settings::brand_brief_audience, settings::brand_brief_voice};
inline constexpr StepForm brand_brief{
    .intro = "Define the outcome and audience. Tovik will build the brief only from approved sources.",
    .fields = k_brand_brief_fields,
    .starting = {},
};

inline constexpr records::StepSetting k_marketing_strategy_fields[] = {
    settings::marketing_strategy_objectives, settings::marketing_strategy_avoid};
inline constexpr StepForm marketing_strategy{
    .intro = "Choose the priorities the content should support.",
    .fields = k_marketing_strategy_fields,
    .starting = {},
};

inline constexpr records::StepSetting k_content_plan_fields[] = {
    settings::content_plan_formats, settings::content_plan_ideas_per_run, settings::content_plan_themes};
inline constexpr StepForm content_plan{
    .intro = "Choose what Tovik should prepare. More formats can be added whenever you need them.",
    .fields = k_content_plan_fields,
    .starting = {},
};

// The text field comes right after the choice that reveals it. Removing callToAction from this
// array would leave the text field's condition naming a key this form does not have.
inline constexpr records::StepSetting k_marketing_drafts_fields[] = {
    settings::marketing_drafts_variants, settings::marketing_drafts_length,
    settings::marketing_drafts_call_to_action, settings::marketing_drafts_call_to_action_text};
inline constexpr StepForm marketing_drafts{
    .intro = "Choose how Tovik should turn the approved plan into finished drafts.",
    .fields = k_marketing_drafts_fields,
    .starting = {},
};

inline constexpr records::StepSetting k_marketing_review_fields[] = {
    settings::marketing_review_approval_scope};
inline constexpr StepForm marketing_review{
    .intro = "Keep control over consequential marketing actions.",
    .fields = k_marketing_review_fields,
    .starting = {},
};

// The order differs from the declarations above: the image text toggle is declared first but drawn
// last, after the source and the instructions.
inline constexpr records::StepSetting k_campaign_image_fields[] = {
    settings::campaign_image_source_mode, settings::campaign_image_visual_instructions,
    settings::allow_on_image_text};
inline constexpr StepForm campaign_image{
    .intro = "Create or supply the campaign visual separately from written copy.",
    .fields = k_campaign_image_fields,
    .starting = {},
};

inline constexpr records::StepSetting k_assemble_social_post_fields[] = {
    settings::assemble_social_post_destination};
inline constexpr StepForm assemble_social_post{
    .intro = "Join exact approved copy and media for one destination.",
    .fields = k_assemble_social_post_fields,
    .starting = {},
};

inline constexpr records::StepSetting k_schedule_social_post_fields[] = {
    settings::schedule_social_post_approval_required};
// Points at a setting that comes in through account_step_forms.h, which is why that header is
// included. No value is given, so the setting's own default is used, and it must therefore have
// one.
inline constexpr StartingValue k_schedule_social_post_starting[] = {
    {&settings::publish_social_publication_policy}};
// The publication policy is stored in a new step but is not among the fields, so this form does
// not draw it. The approval question is the reverse: drawn, but not stored at the start.
inline constexpr StepForm schedule_social_post{
    .intro = "Choose when an approved post may be handed to a connected account.",
    .fields = k_schedule_social_post_fields,
    .starting = k_schedule_social_post_starting,
};

inline constexpr records::StepSetting k_seo_research_fields[] = {settings::seo_research_market,
                                                                 settings::seo_research_topics};
inline constexpr StepForm seo_research{
    .intro = "Choose the market and approved places Tovik may use for search research.",
    .fields = k_seo_research_fields,
    .starting = {},
};

inline constexpr records::StepSetting k_seo_prepare_fields[] = {settings::seo_prepare_deliverable};
inline constexpr StepForm seo_prepare{
    .intro = "Choose the useful SEO work Tovik should prepare for review.",
    .fields = k_seo_prepare_fields,
    .starting = {},
};

// A single setting still needs an array, since StepForm takes its fields as a span; a second
// question can then be added without touching the form.
inline constexpr records::StepSetting k_analytics_collect_fields[] = {settings::analytics_collect_channels};
inline constexpr StepForm analytics_collect{
    .intro = "Choose which connected channels Tovik should measure.",
    .fields = k_analytics_collect_fields,
    .starting = {},
};

inline constexpr records::StepSetting k_analytics_report_fields[] = {settings::analytics_report_comparison};
inline constexpr StepForm analytics_report{
    .intro = "Choose the comparison and report Tovik should prepare.",
    .fields = k_analytics_report_fields,
    .starting = {},
};

}  // namespace forms

}  // namespace tovik::steps
