/*
 * Declares, as compile-time constants, the settings that steps acting through an account carry,
 * and groups them into one form per kind of step. Each form is built from the bottom up: option
 * arrays, then the settings that refer to them, then an array of fields and, for most forms, an
 * array of starting entries. The field arrays hold copies of the settings, while the starting
 * entries hold addresses of the constants themselves, so code that relates the two must compare
 * keys and not addresses. Starting texts are parsed as JSON by default_step_settings, which is why
 * the defaults are written in JSON form.
 */
#pragma once
// The settings forms of the steps that act through a connected account: messages, email,
// website forms, calendar events, spreadsheets and social publishing.

#include <string_view>

#include "records/workers/step_setting.h"
#include "steps/forms/step_form.h"

namespace tovik::steps {

namespace settings {

// The email form has a setting with the same key, "account", and another label. Keys need to
// differ only within one form, while the constants share a namespace and so carry a prefix.
inline constexpr records::StepSetting send_message_account{
    .key = "account",
    .label = "Website account",
    .size_limit = 240,
    .required = true,
};
inline constexpr records::StepSetting send_message_recipient{
    .key = "recipient",
    .label = "Who should receive it?",
    .size_limit = 500,
    .required = true,
};
// The first text of each pair is the value kept in the settings and the second is the wording
// shown to the user. Renaming a value also means changing the default and the condition arrays
// that repeat it, and settings already saved would still hold the old text.
inline constexpr records::SettingOption k_delivery_policy_options[] = {
    {"always_ask", "Always ask me first"},
    {"approved_rules", "Use rules I approve"},
    {"automatic", "Send automatically"},
};
// The quotes inside the raw string are part of the JSON text: with them it parses as a string,
// while the bare word would not parse. This one constant is a field of both the message form and
// the email form, so a change here reaches both.
inline constexpr records::StepSetting delivery_policy{
    .key = "deliveryPolicy",
    .label = "When may Tovik send it?",
    .kind = records::SettingKind::choice,
    .default_value = R"("always_ask")",
    .options = k_delivery_policy_options,
};
// Holds the policies under which the dependent field is shown. The default, "always_ask", is left
// out, so a step that keeps it does not meet the condition. The spelling must match the option
// values exactly.
inline constexpr std::string_view k_send_message_allowed_recipients_shown_for[] = {"approved_rules",
                                                                                   "automatic"};
// The condition takes its key from delivery_policy instead of repeating the text, so a renamed key
// carries over. It also means that delivery_policy has to be declared earlier.
inline constexpr records::StepSetting send_message_allowed_recipients{
    .key = "allowedRecipients",
    .label = "Allowed recipients",
    .kind = records::SettingKind::list,
    .shown_when = records::SettingCondition{delivery_policy.key, k_send_message_allowed_recipients_shown_for},
};
inline constexpr std::string_view k_send_message_allowed_message_types_shown_for[] = {"approved_rules",
                                                                                      "automatic"};
inline constexpr records::StepSetting send_message_allowed_message_types{
    .key = "allowedMessageTypes",
    .label = "Allowed message purposes",
    .kind = records::SettingKind::list,
    .shown_when =
        records::SettingCondition{delivery_policy.key, k_send_message_allowed_message_types_shown_for},
};
inline constexpr records::SettingOption k_send_message_failure_behavior_options[] = {
    {"pause", "Pause and tell me"},
    {"retry_then_pause", "Retry once, then pause"},
};
// A delivery that cannot be confirmed may still have happened, so a retry can deliver the same
// message twice. The default is the choice without a retry.
inline constexpr records::StepSetting send_message_failure_behavior{
    .key = "failureBehavior",
    .label = "If delivery cannot be confirmed",
    .kind = records::SettingKind::choice,
    .default_value = R"("pause")",
    .options = k_send_message_failure_behavior_options,
};
inline constexpr records::StepSetting send_email_account{
    .key = "account",
    .label = "Email account",
    .size_limit = 240,
    .required = true,
};
// Holds a list, where the message form has a single recipient under another key, so code that
// reads one form cannot read the other in the same way.
inline constexpr records::StepSetting send_email_recipients{
    .key = "recipients",
    .label = "Recipients",
    .kind = records::SettingKind::list,
    .size_limit = 100,
    .required = true,
};
inline constexpr records::StepSetting send_email_subject{
    .key = "subject",
    .label = "Subject",
    .size_limit = 500,
    .required = true,
};
inline constexpr std::string_view k_send_email_allowed_message_types_shown_for[] = {"approved_rules",
                                                                                    "automatic"};
// Has the same key and condition values as the message form's setting but its own label, so a
// change to the rule for message purposes has to be made in both places.
inline constexpr records::StepSetting send_email_allowed_message_types{
    .key = "allowedMessageTypes",
    .label = "Allowed email purposes",
    .kind = records::SettingKind::list,
    .shown_when =
        records::SettingCondition{delivery_policy.key, k_send_email_allowed_message_types_shown_for},
};
inline constexpr records::StepSetting submit_form_form_label{
    .key = "formLabel",
    .label = "Which form?",
    .required = true,
};
inline constexpr records::StepSetting submit_form_fields_to_complete{
    .key = "fieldsToComplete",
    .label = "Information it may enter",
    .kind = records::SettingKind::list,
    .required = true,
};
// Offers no "automatic" value, unlike the delivery, calendar and publication policies, so code
// that handles those policies alike cannot count on finding it here.
inline constexpr records::SettingOption k_submit_form_submission_policy_options[] = {
    {"always_ask", "Always ask me first"},
    {"approved_rules", "Use rules I approve"},
};
inline constexpr records::StepSetting submit_form_submission_policy{
    .key = "submissionPolicy",
    .label = "Before submitting",
    .kind = records::SettingKind::choice,
    .default_value = R"("always_ask")",
    .options = k_submit_form_submission_policy_options,
};
inline constexpr records::StepSetting create_calendar_event_calendar{
    .key = "calendar",
    .label = "Calendar",
    .size_limit = 240,
    .required = true,
};
inline constexpr records::StepSetting create_calendar_event_title{
    .key = "title",
    .label = "Event title",
    .size_limit = 500,
    .required = true,
};
// The bounds are minutes: 1440 is 24 × 60, one full day, and 5 is the shortest length. The default
// has no inner quotes because it has to parse as the number 30 and not as a string.
inline constexpr records::StepSetting create_calendar_event_duration{
    .key = "duration",
    .label = "Typical length in minutes",
    .kind = records::SettingKind::number,
    .minimum = 5,
    .maximum = 1440,
    .default_value = "30",
};
inline constexpr records::StepSetting create_calendar_event_guests{
    .key = "guests",
    .label = "Guests",
    .kind = records::SettingKind::list,
};
inline constexpr records::SettingOption k_create_calendar_event_approval_policy_options[] = {
    {"always_ask", "Always ask me"},
    {"approved_rules", "Use approved scheduling rules"},
    {"automatic", "Create automatically"},
};
// The settings for allowed days and allowed hours both depend on this key and on two of these
// values, so a change here has to be carried into their condition arrays.
inline constexpr records::StepSetting create_calendar_event_approval_policy{
    .key = "approvalPolicy",
    .label = "Before creating it",
    .kind = records::SettingKind::choice,
    .default_value = R"("always_ask")",
    .options = k_create_calendar_event_approval_policy_options,
};
inline constexpr std::string_view k_create_calendar_event_allowed_days_shown_for[] = {"approved_rules",
                                                                                      "automatic"};
inline constexpr records::StepSetting create_calendar_event_allowed_days{
    .key = "allowedDays",
    .label = "Allowed days",
    .kind = records::SettingKind::list,
    .shown_when = records::SettingCondition{create_calendar_event_approval_policy.key,
                                            k_create_calendar_event_allowed_days_shown_for},
};
inline constexpr std::string_view k_create_calendar_event_allowed_hours_shown_for[] = {"approved_rules",
                                                                                       "automatic"};
// Shown under the same policies as the allowed days, but declared without the list kind, so its
// value does not have the same form as theirs.
inline constexpr records::StepSetting create_calendar_event_allowed_hours{
    .key = "allowedHours",
    .label = "Allowed hours",
    .shown_when = records::SettingCondition{create_calendar_event_approval_policy.key,
                                            k_create_calendar_event_allowed_hours_shown_for},
};
inline constexpr records::StepSetting update_spreadsheet_spreadsheet{
    .key = "spreadsheet",
    .label = "Spreadsheet",
    .size_limit = 500,
    .required = true,
};
inline constexpr records::StepSetting update_spreadsheet_sheet{
    .key = "sheet",
    .label = "Sheet",
    .size_limit = 240,
    .required = true,
};
inline constexpr records::StepSetting update_spreadsheet_columns{
    .key = "columns",
    .label = "Columns to fill",
    .kind = records::SettingKind::list,
    .size_limit = 100,
    .required = true,
};
inline constexpr records::SettingOption k_update_spreadsheet_write_policy_options[] = {
    {"append", "Add new rows"},
    {"update_matching", "Update matching rows"},
    {"ask_each_time", "Ask me each time"},
};
// The default is the last option in the array. The order of the options therefore does not decide
// the starting choice; only this text does, and it must equal one of the option values.
inline constexpr records::StepSetting update_spreadsheet_write_policy{
    .key = "writePolicy",
    .label = "How should rows be written?",
    .kind = records::SettingKind::choice,
    .default_value = R"("ask_each_time")",
    .options = k_update_spreadsheet_write_policy_options,
};
inline constexpr records::StepSetting publish_social_accounts{
    .key = "accounts",
    .label = "Social accounts",
    .kind = records::SettingKind::list,
    .size_limit = 50,
    .required = true,
};
// Uses the same three values as the delivery policy but has its own array because the wording
// differs. A value added to one is not added to the other.
inline constexpr records::SettingOption k_publish_social_publication_policy_options[] = {
    {"always_ask", "Always ask me"},
    {"approved_rules", "Use approved campaign rules"},
    {"automatic", "Publish automatically"},
};
inline constexpr records::StepSetting publish_social_publication_policy{
    .key = "publicationPolicy",
    .label = "Before publishing",
    .kind = records::SettingKind::choice,
    .default_value = R"("always_ask")",
    .options = k_publish_social_publication_policy_options,
};
inline constexpr std::string_view k_publish_social_allowed_content_shown_for[] = {"approved_rules",
                                                                                  "automatic"};
// Depends on publicationPolicy and not on deliveryPolicy. The two share their value texts, so
// naming the wrong key here would still compile.
inline constexpr records::StepSetting publish_social_allowed_content{
    .key = "allowedContent",
    .label = "Content allowed for automatic publishing",
    .kind = records::SettingKind::list,
    .shown_when = records::SettingCondition{publish_social_publication_policy.key,
                                            k_publish_social_allowed_content_shown_for},
};

// The rules an automatic or rule-bound policy needs, which the step form writes from the
// fields it shows (checked only).
inline constexpr records::StepSetting automatic_delivery_rules{
    .key = "automaticRules",
};
// Like the other two rule settings around it, this one has no label and stands in none of the
// field arrays below.
inline constexpr records::StepSetting calendar_scheduling_rules{
    .key = "schedulingRules",
};
inline constexpr records::StepSetting publication_rules{
    .key = "publicationRules",
};

}  // namespace settings

namespace forms {

// The policy comes before the two fields whose conditions depend on it, so reading in array order
// meets the choice before what it reveals.
inline constexpr records::StepSetting k_send_message_fields[] = {settings::send_message_account,
                                                                 settings::send_message_recipient,
                                                                 settings::delivery_policy,
                                                                 settings::send_message_allowed_recipients,
                                                                 settings::send_message_allowed_message_types,
                                                                 settings::send_message_failure_behavior};
// An entry with only an address takes the setting's own default, so a setting listed this way must
// declare one. These two give {"deliveryPolicy":"always_ask","failureBehavior":"pause"}; the
// required account and recipient stay absent until filled in.
inline constexpr StartingValue k_send_message_starting[] = {{&settings::delivery_policy},
                                                            {&settings::send_message_failure_behavior}};
inline constexpr StepForm send_message{
    .intro = "Choose exactly who may receive a prepared message and when Tovik may send it.",
    .fields = k_send_message_fields,
    .starting = k_send_message_starting,
};

inline constexpr records::StepSetting k_send_email_fields[] = {
    settings::send_email_account, settings::send_email_recipients, settings::send_email_subject,
    settings::delivery_policy, settings::send_email_allowed_message_types};
// Only the policy has a starting value. The account, recipients and subject are required but have
// no default, so a new step does not hold those keys.
inline constexpr StartingValue k_send_email_starting[] = {{&settings::delivery_policy}};
inline constexpr StepForm send_email{
    .intro = "Choose the connected inbox, recipients, and delivery policy.",
    .fields = k_send_email_fields,
    .starting = k_send_email_starting,
};

inline constexpr records::StepSetting k_submit_form_fields[] = {settings::submit_form_form_label,
                                                                settings::submit_form_fields_to_complete,
                                                                settings::submit_form_submission_policy};
// With no starting entries, default_step_settings returns {} for this form. The submission policy
// has a default, but its key is absent from a new step, so a reader has to cope with a missing
// value.
inline constexpr StepForm submit_form{
    .intro = "Choose the form and the approval boundary. Tovik never stores passwords in a task.",
    .fields = k_submit_form_fields,
    .starting = {},
};

// The two columns read across and then down: calendar, title, duration, guests, approval policy,
// allowed days and allowed hours.
inline constexpr records::StepSetting k_create_calendar_event_fields[] = {
    settings::create_calendar_event_calendar,        settings::create_calendar_event_title,
    settings::create_calendar_event_duration,        settings::create_calendar_event_guests,
    settings::create_calendar_event_approval_policy, settings::create_calendar_event_allowed_days,
    settings::create_calendar_event_allowed_hours};
// The order differs from the fields without any effect, since nlohmann::json keeps object keys
// sorted. The result is {"approvalPolicy":"always_ask","duration":30}.
inline constexpr StartingValue k_create_calendar_event_starting[] = {
    {&settings::create_calendar_event_approval_policy}, {&settings::create_calendar_event_duration}};
inline constexpr StepForm create_calendar_event{
    .intro = "Choose the calendar and the boundaries for events Tovik may create.",
    .fields = k_create_calendar_event_fields,
    .starting = k_create_calendar_event_starting,
};

inline constexpr records::StepSetting k_update_spreadsheet_fields[] = {
    settings::update_spreadsheet_spreadsheet, settings::update_spreadsheet_sheet,
    settings::update_spreadsheet_columns, settings::update_spreadsheet_write_policy};
// A new step starts as {"writePolicy":"ask_each_time"}, so neither appending nor updating rows is
// chosen until the user picks it.
inline constexpr StartingValue k_update_spreadsheet_starting[] = {
    {&settings::update_spreadsheet_write_policy}};
inline constexpr StepForm update_spreadsheet{
    .intro = "Choose where task results should be written.",
    .fields = k_update_spreadsheet_fields,
    .starting = k_update_spreadsheet_starting,
};

inline constexpr records::StepSetting k_publish_social_fields[] = {
    settings::publish_social_accounts, settings::publish_social_publication_policy,
    settings::publish_social_allowed_content};
// Gives {"publicationPolicy":"always_ask"}, a value outside the condition of allowedContent, so
// that field does not apply to a step just added.
inline constexpr StartingValue k_publish_social_starting[] = {{&settings::publish_social_publication_policy}};
inline constexpr StepForm publish_social{
    .intro = "Choose the connected accounts and the exact publication boundary.",
    .fields = k_publish_social_fields,
    .starting = k_publish_social_starting,
};

}  // namespace forms

}  // namespace tovik::steps
