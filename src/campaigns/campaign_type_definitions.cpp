/*
 * Builds the catalogue of campaign assignment kinds as JSON, each with its id, label, task kinds,
 * description and the fields a user fills in. Small helpers shape a field, its options and a kind,
 * one function for each kind puts them together, and the list function gathers the four. The
 * lookup searches whatever list it is handed rather than the built-in one, so the caller supplies
 * the definitions. No state is kept: each call to the list function builds the values anew.
 */
#include "campaigns/campaign_type_definitions.h"

#include <initializer_list>
#include <utility>

#include <nlohmann/json.hpp>

namespace tovik::campaigns {

namespace {

using nlohmann::json;
using Options = std::initializer_list<std::pair<const char*, const char*>>;

// A scoped enum rather than a bool, since it stands among `const char*` parameters: a pointer
// converts silently to bool, whereas a misplaced argument here does not compile.
enum class Required { no, yes };

// Makes the part that every field shares. The result has no `options` key; with_field_options adds
// one where it is wanted, so a reader of the catalogue must allow for its absence, as in the field
// `item`.
json blueprint_field(const char* id, const char* label, const char* field_type, Required required, const char* group) {
    json field = json::object();
    field["id"] = id;
    field["label"] = label;
    field["fieldType"] = field_type;
    field["required"] = required == Required::yes;
    field["group"] = group;
    return field;
}

// The listed options as objects of `id` and `label`, in their order.
json choice_options_to_json(Options options) {
    // Starting from an explicit array makes an empty option list come out as [] and not as null.
    json list = json::array();
    for (const auto& [id, label] : options)
        list.push_back({{"id", id}, {"label", label}});
    return list;
}

// Takes the field by value and returns the extended copy, so it can wrap a blueprint_field call
// directly. An `options` value already present would be replaced.
json with_field_options(json field, Options options) {
    field["options"] = choice_options_to_json(options);
    return field;
}

// The outer braces become a JSON object only because each entry is a pair that begins with a
// string; one entry of another shape would turn the whole value into an array. `taskKinds` is a
// list even though each kind here names a single one.
json kind(const char* id, const char* label, const char* task_kind, const char* description, json fields) {
    return {{"id", id},
            {"label", label},
            {"taskKinds", json::array({task_kind})},
            {"description", description},
            {"fields", std::move(fields)}};
}

// The ids are the values to match on and the labels are the wording shown, so a label can be
// reworded without touching stored answers, but an id cannot. Option ids are local to their field:
// `none` appears under copy, image and video with a different label each time. The required
// choices offer `none` as an explicit answer, so declining an image is still an answer, while
// `videoMode` may also be left out.
json marketing_kind() {
    return kind("marketing", "Marketing", "marketing", "Prepare and deliver one distinct marketing direction.",
                json::array({
                    blueprint_field("creativeDirection", "Creative direction", "longText", Required::yes, "Direction"),
                    with_field_options(blueprint_field("copyMode", "Written copy", "choice", Required::yes, "Content"),
                                       {{"prepare", "Have Tovik prepare it"},
                                        {"use_own", "Use my own"},
                                        {"none", "No written copy"}}),
                    blueprint_field("captionDirection", "Caption direction", "longText", Required::no, "Content"),
                    with_field_options(blueprint_field("imageMode", "Image", "choice", Required::yes, "Creative"),
                                       {{"reference_preferred", "Start with a real image"},
                                        {"user_supplied", "Use my upload"},
                                        {"fresh_generation", "Create from scratch"},
                                        {"none", "No image"}}),
                    blueprint_field("imageDirection", "Image direction", "longText", Required::no, "Creative"),
                    with_field_options(blueprint_field("videoMode", "Video", "choice", Required::no, "Creative"),
                                       {{"from_image", "Create from the approved image"},
                                        {"user_supplied", "Use my upload"},
                                        {"fresh_generation", "Create from scratch"},
                                        {"none", "No video"}}),
                    blueprint_field("videoDirection", "Video direction", "longText", Required::no, "Creative"),
                    blueprint_field("platforms", "Posting destinations", "multiChoice", Required::yes, "Delivery"),
                    blueprint_field("callToAction", "Call to action", "text", Required::no, "Delivery"),
                    blueprint_field("approvalPolicy", "What must wait for approval", "approval", Required::yes, "Safety"),
                }));
}

// An id that begins with "required" says nothing about the flag: `requiredFeatures` carries
// Required::no and may be left empty. `maximumBudget` and `offerCeiling` are separate amounts, the
// first required and the second optional, and nothing in the definition ties one to the other.
json marketplace_kind() {
    return kind("marketplace", "Marketplace buying", "marketplace", "Search for one defined buying opportunity.",
                json::array({
                    blueprint_field("item", "What to buy", "text", Required::yes, "Search"),
                    blueprint_field("sources", "Where to look", "sources", Required::yes, "Search"),
                    blueprint_field("maximumBudget", "Maximum budget", "money", Required::yes, "Limits"),
                    blueprint_field("location", "Location", "location", Required::no, "Limits"),
                    blueprint_field("travelRadius", "Travel radius", "distance", Required::no, "Limits"),
                    blueprint_field("preferredBrands", "Preferred brands", "chips", Required::no, "Preferences"),
                    blueprint_field("requiredFeatures", "Required features", "chips", Required::no, "Preferences"),
                    blueprint_field("exclusions", "Things to avoid", "chips", Required::no, "Preferences"),
                    with_field_options(
                        blueprint_field("whenFound", "When a good option is found", "choice", Required::yes, "Actions"),
                        {{"notify", "Let me know"},
                         {"compare", "Compare options"},
                         {"prepare_message", "Prepare a seller message"},
                         {"prepare_purchase", "Continue toward arranging a purchase"}}),
                    blueprint_field("offerCeiling", "Highest offer to prepare", "money", Required::no, "Actions"),
                    blueprint_field("approvalPolicy", "Approval policy", "approval", Required::yes, "Safety"),
                }));
}

// The fields stay in the order written, because a JSON array keeps its order, and `group` repeats
// on neighbouring fields. A new field therefore belongs beside the others of its group.
// `requiredSkills` is optional here too.
json jobs_kind() {
    return kind("jobs", "Job applications", "jobs",
                "Search for a defined group of roles and prepare approved application work.",
                json::array({
                    blueprint_field("role", "Role or job title", "text", Required::yes, "Search"),
                    blueprint_field("workArrangement", "Remote, hybrid, or on-site", "choice", Required::yes, "Search"),
                    blueprint_field("locations", "Locations", "chips", Required::no, "Search"),
                    blueprint_field("minimumPay", "Minimum pay", "money", Required::no, "Search"),
                    blueprint_field("sources", "Where to look", "sources", Required::yes, "Search"),
                    blueprint_field("requiredSkills", "Required skills or words", "chips", Required::no, "Fit"),
                    blueprint_field("exclusions", "Things to exclude", "chips", Required::no, "Fit"),
                    blueprint_field("candidateProfile", "Approved profile or resume", "document", Required::yes,
                                    "Materials"),
                    blueprint_field("materials", "Materials to prepare", "multiChoice", Required::yes, "Materials"),
                    blueprint_field("submissionApproval", "Submission approval", "approval", Required::yes, "Safety"),
                }));
}

// The one kind whose id differs from its task kind: the id is "custom" and `taskKinds` holds
// "any". A lookup for "any" in the built-in list therefore finds nothing.
json custom_kind() {
    return kind("custom", "Another task", "any", "Supply typed decisions to any compatible Task.",
                json::array({
                    blueprint_field("goal", "What this assignment should accomplish", "text", Required::yes,
                                    "Assignment"),
                    blueprint_field("approvalPolicy", "What must wait for approval", "approval", Required::yes, "Safety"),
                }));
}

}  // namespace

// The order here is the order in which find_campaign_type_definition meets the kinds when it is
// given this list.
json list_campaign_type_definitions() {
    return json::array({marketing_kind(), marketplace_kind(), jobs_kind(), custom_kind()});
}

// Compares `task_kind` with each entry's `id`, not with its `taskKinds`. In the built-in list
// "jobs" gives the third entry, and an unknown name gives no value rather than the custom kind.
// With duplicate ids the first wins. The answer is a copy, so it stays valid after `definitions`
// is gone.
std::optional<json> find_campaign_type_definition(std::string_view task_kind, const json& definitions) {
    if (!definitions.is_array())
        return std::nullopt;
    // Entries that are not objects, or whose `id` is missing or not a string, are passed over, so
    // one malformed entry does not hide the good ones after it.
    for (const json& definition : definitions)
        if (definition.is_object())
            if (auto id = definition.find("id"); id != definition.end() && id->is_string() && *id == task_kind)
                return definition;
    return std::nullopt;
}

}  // namespace tovik::campaigns
