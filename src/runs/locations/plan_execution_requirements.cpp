#include "runs/locations/plan_execution_requirements.h"

#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "json/parse.h"
#include "runs/locations/cloud_readiness_schema.h"
#include "store/sqlite/query.h"

namespace tovik::runs {

namespace {

const nlohmann::json& member_list(const nlohmann::json& recipe, const char* key) {
    static const nlohmann::json empty = nlohmann::json::array();
    if (!recipe.is_object())
        return empty;
    auto found = recipe.find(key);
    return found != recipe.end() && found->is_array() ? *found : empty;
}

}  // namespace

records::ExecutionTargetResolution resolve_execution_target(std::string_view worker_id, const nlohmann::json& recipe) {
    std::vector<std::string> capabilities;
    for (const auto& element : member_list(recipe, "capabilityRequirements"))
        if (element.is_string())
            capabilities.push_back(element.get<std::string>());
    bool browser = false;
    bool local_file = false;
    bool presence = false;
    for (const std::string& capability : capabilities) {
        browser = browser || capability.starts_with("browser.");
        local_file = local_file || capability.starts_with("local.capture") || capability.find("file") != std::string::npos;
        presence = presence || capability == "browser.send_message" || capability == "browser.submit_form" ||
                   capability == "approval.request";
    }
    const char* selected = presence     ? "user_presence_required"
                           : browser    ? "local_required"
                           : local_file ? "local_required"
                                        : "local_supported";
    std::set<std::string> connections;
    for (const auto& stage : member_list(recipe, "stages"))
        if (stage.is_object() && stage.contains("provider") && stage["provider"] == "browser")
            connections.insert("browser_session");

    records::ExecutionTargetResolution resolution;
    resolution.worker_id = worker_id;
    resolution.theoretical_support = browser ? std::vector<std::string>{"local_required", "user_presence_required"}
                                             : std::vector<std::string>{"local_supported", "cloud_supported", "either"};
    resolution.currently_available = {selected};
    resolution.selected_target = selected;
    resolution.resolved_target = selected;
    resolution.requires_user_presence = presence;
    resolution.browser_dependency = browser;
    resolution.local_file_dependency = local_file;
    resolution.interactive_authentication_required = browser;
    resolution.connection_requirements.assign(connections.begin(), connections.end());
    resolution.capability_resolution = {{"required", capabilities}, {"resolvedBy", "desktop_capability_registry"}};
    resolution.validation = {{"valid", true},
                             {"cloudSelectionAllowed", false},
                             {"reason", "Tovik currently executes every responsibility on this device."}};
    return resolution;
}

Result<records::ExecutionTargetResolution> get_plan_execution_requirements(std::string_view worker_id) {
    store::Database connection = TRY(apply_cloud_readiness_schema());
    auto recipe_text = TRY(store::query_row(
        connection, "SELECT recipe_json FROM worker_recipes WHERE worker_id=?1",
        [](const store::Row& row) { return row.optional_text(0); }, worker_id));
    nlohmann::json recipe = nlohmann::json::object();
    if (recipe_text && *recipe_text)
        if (auto parsed = json::parse(**recipe_text))
            recipe = std::move(*parsed);
    return resolve_execution_target(worker_id, recipe);
}

}  // namespace tovik::runs
