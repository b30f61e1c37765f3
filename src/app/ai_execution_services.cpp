#include "app/ai_execution_services.h"

#include "questions/missing_information_detection.h"
#include "questions/missing_information_request.h"

namespace tovik::app {

std::shared_ptr<const ai::execution::AiExecutionServices> ai_execution_services() {
    static const auto services = [] {
        auto filled = std::make_shared<ai::execution::AiExecutionServices>();
        filled->detector_input_schema = questions::missing_information_detector_input_schema();
        filled->deterministic_detector = [](const nlohmann::json& input,
                                            std::span<const records::AiContextItem> context) {
            return questions::detect_missing_information_deterministically(input, context);
        };
        return std::shared_ptr<const ai::execution::AiExecutionServices>(std::move(filled));
    }();
    return services;
}

}  // namespace tovik::app
