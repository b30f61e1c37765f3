#include "workers/plans/recipe_run_refusal.h"

#include <algorithm>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "json/parse.h"
#include "steps/task_capabilities.h"
#include "store/sqlite/query.h"

namespace tovik::workers {

namespace {

std::string text_of(const nlohmann::json& object, const char* key) {
    auto found = object.find(key);
    return found != object.end() && found->is_string() ? found->get<std::string>() : std::string();
}

// The capabilities that a task made from an idea runs through its generic steps without
// being listed in the catalogue, as the creator's review counts them.
bool ready_without_catalogue(std::string_view capability_id) {
    return capability_id.starts_with("local.") || capability_id.starts_with("approval.") ||
           capability_id == "browser.extract_information" || capability_id == "browser.open_page";
}

bool capability_ready(const std::vector<records::StepCapability>& catalogue, std::string_view capability_id) {
    auto known = std::ranges::find_if(catalogue, [&](const auto& capability) { return capability.id == capability_id; });
    if (known != catalogue.end())
        return known->availability_state.empty() || known->availability_state == "ready";
    return ready_without_catalogue(capability_id);
}

}  // namespace

Result<> refuse_run_of_unavailable_recipe(store::Database& connection, std::string_view worker_id) {
    auto stored = TRY(store::query_row(connection,
                                       "SELECT r.recipe_json FROM workers w JOIN worker_recipes r ON r.worker_id=w.id "
                                       "WHERE w.id=?1 AND w.status='draft'",
                                       [](const store::Row& row) { return row.text(0); }, worker_id));
    if (!stored)
        return {};
    auto recipe = json::parse(*stored);
    if (!recipe || !recipe->is_object())
        return {};
    const std::string availability = text_of(*recipe, "availabilityState");
    if (availability != "planned" && availability != "requires_setup")
        return {};
    auto stages = recipe->find("stages");
    if (stages == recipe->end() || !stages->is_array())
        return {};
    const std::vector<records::StepCapability> catalogue = steps::list_task_capabilities();
    std::string parts;
    for (const nlohmann::json& stage : *stages) {
        if (!stage.is_object() || capability_ready(catalogue, text_of(stage, "capabilityId")))
            continue;
        parts += (parts.empty() ? "" : "; ") + text_of(stage, "summary");
    }
    if (parts.empty())
        return {};
    return fail("Some parts are not available yet: " + parts +
                ". Tovik keeps this responsibility as a draft and offers no run until they are.");
}

}  // namespace tovik::workers
