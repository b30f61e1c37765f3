#pragma once
// The id of a step type, as a worker step, a plan step and the store write it ("call_task").
// Code that branches on a step type compares with the named constants below rather than
// with a bare string, so a misspelt type is a compile error and every use of one type can be
// found by its name. The store and the records keep the id as text; a `StepType` compares
// equal to the text of its id.

#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

namespace tovik::records {

class StepType {
public:
    constexpr explicit StepType(std::string_view id) : m_id(id) {}

    constexpr std::string_view id() const { return m_id; }

    friend constexpr bool operator==(StepType a, StepType b) { return a.m_id == b.m_id; }
    friend constexpr bool operator==(StepType a, std::string_view text) { return a.m_id == text; }

private:
    std::string_view m_id;
};

// Whether one of `types` has the id `id`, compared exactly: the membership test of the code
// that decides by a list of step types.
constexpr bool contains(std::span<const StepType> types, std::string_view id) {
    for (StepType type : types)
        if (type == id)
            return true;
    return false;
}
constexpr bool contains(std::initializer_list<StepType> types, std::string_view id) {
    return contains(std::span<const StepType>(types.begin(), types.size()), id);
}

// The ids of `types` as a statement's list of text values, "('click','enter_text')" (a
// quote inside an id doubled): how a statement picks out the step runs of a set of types
// that the code names once. "(NULL)" for no types, which matches no row.
std::string sql_id_list(std::span<const StepType> types);

// Every step type id the program knows, plan step types first in catalogue order.
namespace step_types {
inline constexpr StepType search_collect{"search_collect"};
inline constexpr StepType extract{"extract"};
inline constexpr StepType save_findings{"save_findings"};
inline constexpr StepType capture_record{"capture_record"};
inline constexpr StepType custom_action{"custom_action"};
inline constexpr StepType prepare_message{"prepare_message"};
inline constexpr StepType send_message{"send_message"};
inline constexpr StepType request_information{"request_information"};
inline constexpr StepType wait_approval{"wait_approval"};
inline constexpr StepType notify{"notify"};
inline constexpr StepType filter_items{"filter_items"};
inline constexpr StepType score_items{"score_items"};
inline constexpr StepType select_resume_evidence{"select_resume_evidence"};
inline constexpr StepType compose_tailored_resume{"compose_tailored_resume"};
inline constexpr StepType compose_cover_letter{"compose_cover_letter"};
inline constexpr StepType inspect_listing_details{"inspect_listing_details"};
inline constexpr StepType sort_items{"sort_items"};
inline constexpr StepType ask_question{"ask_question"};
inline constexpr StepType create_items{"create_items"};
inline constexpr StepType limit_items{"limit_items"};
inline constexpr StepType deduplicate_items{"deduplicate_items"};
inline constexpr StepType edit_fields{"edit_fields"};
inline constexpr StepType aggregate_items{"aggregate_items"};
inline constexpr StepType merge_items{"merge_items"};
inline constexpr StepType compare_items{"compare_items"};
inline constexpr StepType summarize_text{"summarize_text"};
inline constexpr StepType classify_items{"classify_items"};
inline constexpr StepType extract_structured{"extract_structured"};
inline constexpr StepType generate_report{"generate_report"};
inline constexpr StepType condition{"condition"};
inline constexpr StepType repeat_items{"repeat_items"};
inline constexpr StepType wait_until{"wait_until"};
inline constexpr StepType call_task{"call_task"};
inline constexpr StepType send_email{"send_email"};
inline constexpr StepType submit_form{"submit_form"};
inline constexpr StepType create_calendar_event{"create_calendar_event"};
inline constexpr StepType update_spreadsheet{"update_spreadsheet"};
inline constexpr StepType publish_social{"publish_social"};
inline constexpr StepType website_action{"website_action"};
inline constexpr StepType marketing_sources{"marketing_sources"};
inline constexpr StepType brand_brief{"brand_brief"};
inline constexpr StepType marketing_strategy{"marketing_strategy"};
inline constexpr StepType content_plan{"content_plan"};
inline constexpr StepType marketing_drafts{"marketing_drafts"};
inline constexpr StepType marketing_review{"marketing_review"};
inline constexpr StepType image_generation{"image_generation"};
inline constexpr StepType video_generation{"video_generation"};
inline constexpr StepType campaign_image{"campaign_image"};
inline constexpr StepType assemble_social_post{"assemble_social_post"};
inline constexpr StepType schedule_social_post{"schedule_social_post"};
inline constexpr StepType seo_research{"seo_research"};
inline constexpr StepType seo_prepare{"seo_prepare"};
inline constexpr StepType analytics_collect{"analytics_collect"};
inline constexpr StepType analytics_report{"analytics_report"};
inline constexpr StepType wait{"wait"};
inline constexpr StepType click{"click"};
inline constexpr StepType scroll{"scroll"};
inline constexpr StepType open_page{"open_page"};
inline constexpr StepType enter_text{"enter_text"};
inline constexpr StepType save_result{"save_result"};
inline constexpr StepType extract_text{"extract_text"};
inline constexpr StepType check_session{"check_session"};
inline constexpr StepType extract_links{"extract_links"};
inline constexpr StepType queue_job_matches{"queue_job_matches"};
inline constexpr StepType read_job_postings{"read_job_postings"};
inline constexpr StepType capture_screenshot{"capture_screenshot"};
inline constexpr StepType submit_job_applications{"submit_job_applications"};
inline constexpr StepType prepare_job_applications{"prepare_job_applications"};
inline constexpr StepType prepare_tailored_resumes{"prepare_tailored_resumes"};
inline constexpr StepType prepare_marketplace_messages{"prepare_marketplace_messages"};
inline constexpr StepType prepare_tailored_cover_letters{"prepare_tailored_cover_letters"};
}  // namespace step_types

// Whether a plan step of this display type shows the newest result of its latest run.
constexpr bool plan_step_shows_latest_result(std::string_view display_type) {
    return contains({step_types::search_collect, step_types::extract, step_types::save_findings,
                     step_types::capture_record},
                    display_type);
}

}  // namespace tovik::records
