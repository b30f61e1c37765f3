#pragma once
// The JSON Schemas that the answers of the built-in AI skills must satisfy. Each call
// builds a new value from constants; pure, any thread. Every object level is closed and
// requires all of its properties, so an optional value is written as null, never left out.

#include <nlohmann/json_fwd.hpp>

namespace tovik::ai::skills {

nlohmann::json node_configuration_planner_output_schema();
nlohmann::json campaign_configuration_planner_output_schema();
nlohmann::json node_settings_editor_output_schema();
nlohmann::json structured_extraction_output_schema();
nlohmann::json classification_output_schema();
nlohmann::json summarization_output_schema();
nlohmann::json grounded_message_composer_output_schema();
nlohmann::json grounded_resume_tailor_output_schema();
nlohmann::json grounded_cover_letter_writer_output_schema();
nlohmann::json grounded_brand_brief_builder_output_schema();
nlohmann::json grounded_content_planner_output_schema();
nlohmann::json grounded_marketing_content_composer_output_schema();

// The missing-information detector's answer: its fifteen members, with the missing-item
// schema embedded twice (as the items of the list and as the first branch of the primary
// item) and nullable objects written as anyOf with a null schema.
nlohmann::json missing_information_detector_output_schema();
nlohmann::json missing_information_item_schema();

}  // namespace tovik::ai::skills
