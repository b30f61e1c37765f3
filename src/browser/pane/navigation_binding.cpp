/*
 * Turns a navigation binding into JSON text for the page and reads it back from the value the page
 * returns. The writer emits the keys by hand in a fixed order; the reader goes through two helpers
 * that fetch a required key and name it in the failure, and it stops at the first key that does
 * not fit.
 */
#include "browser/pane/navigation_binding.h"

#include <nlohmann/json.hpp>

#include "json/writer.h"

namespace tovik::browser {

namespace {

// The pointer leads into `value` and is valid only as long as that object lives unchanged.
Result<const nlohmann::json*> binding_member(const nlohmann::json& value, const char* key) {
    auto found = value.find(key);
    if (found == value.end())
        return fail(std::string("The navigation binding has no ").append(key).append("."));
    return &*found;
}

Result<std::string> binding_text(const nlohmann::json& value, const char* key) {
    const nlohmann::json* member = TRY(binding_member(value, key));
    if (!member->is_string())
        return fail(std::string("The navigation binding's ").append(key).append(" must be a text."));
    return member->get<std::string>();
}

}  // namespace

std::string write_navigation_binding(const NavigationBinding& binding) {
    std::string out = "{\"navigationId\":";
    json::write_string(out, binding.navigation_id);
    out.append(",\"documentId\":");
    json::write_string(out, binding.document_id);
    out.append(",\"documentStartedAt\":");
    // The page's start time is later compared for exact equality with the stored one, so a rounded
    // number here would keep the binding from matching.
    json::write_double(out, binding.document_started_at);
    out.append(",\"runId\":");
    json::write_string(out, binding.run_id);
    out.append(",\"stepRunId\":");
    json::write_string(out, binding.step_run_id);
    out.append(",\"attemptNumber\":").append(std::to_string(binding.attempt_number));
    out.append(",\"queueItemId\":");
    if (binding.queue_item_id)
        json::write_string(out, *binding.queue_item_id);
    else
        out.append("null");
    out.push_back('}');
    return out;
}

Result<NavigationBinding> read_navigation_binding(const nlohmann::json& value) {
    // Checked first, since a lookup in a list or a text would otherwise be reported as a missing
    // navigationId.
    if (!value.is_object())
        return fail("The navigation binding must be an object.");
    NavigationBinding binding;
    binding.navigation_id = TRY(binding_text(value, "navigationId"));
    binding.document_id = TRY(binding_text(value, "documentId"));
    const nlohmann::json* started = TRY(binding_member(value, "documentStartedAt"));
    // Whole and fractional numbers both count: 1000 and 1000.5 are each read as a double.
    if (!started->is_number())
        return fail("The navigation binding's documentStartedAt must be a number.");
    binding.document_started_at = started->get<double>();
    binding.run_id = TRY(binding_text(value, "runId"));
    binding.step_run_id = TRY(binding_text(value, "stepRunId"));
    const nlohmann::json* attempt = TRY(binding_member(value, "attemptNumber"));
    // Stricter than the start time: 2 is accepted, but 2.0 is parsed as a floating-point number
    // and refused.
    if (!attempt->is_number_integer())
        return fail("The navigation binding's attemptNumber must be a whole number.");
    binding.attempt_number = attempt->get<std::int64_t>();
    // The writer puts null for a binding without a queue item, so null has to read back as none
    // for the round trip to hold.
    if (auto queue = value.find("queueItemId"); queue != value.end() && !queue->is_null()) {
        if (!queue->is_string())
            return fail("The navigation binding's queueItemId must be a text.");
        binding.queue_item_id = queue->get<std::string>();
    }
    return binding;
}

}  // namespace tovik::browser
