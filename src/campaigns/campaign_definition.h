#pragma once
// The one document a campaign program runs from, `CampaignProgramDefinition` (scheduled
// slots, their Task assignments with decisions, rotating directions and dependencies, and
// shared decisions), and its checker. Every writer stores what the checker answers: a
// normalized copy with only the known keys and the names trimmed. Activation adds the
// checks a campaign must pass before it runs on its own. Pure, any thread.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "support/result.h"

namespace tovik::campaigns {

enum class DefinitionCheck {
    saving,      // the checks of every save
    activating,  // also an exact schedule, a Task and a worker in every slot, required decisions
};

// The normalized definition, or the first problem's sentence.
Result<nlohmann::json> validate_campaign_definition(const nlohmann::json& definition, DefinitionCheck check);

// A slot's schedule as the schedule rules read it.
struct CampaignSchedule {
    std::string type;           // `kind` as given
    std::string configuration;  // the rest as compact JSON, `timezone` "UTC" when absent
};

// The schedule of one slot, checked by the worker schedule rules, or its sentence (a
// "monthly" slot cannot be activated: its day is not exact).
Result<CampaignSchedule> read_campaign_schedule(const nlohmann::json& schedule);

// A copy of `schedule` when it is an object with one of the nine kinds, or its sentence.
Result<nlohmann::json> check_campaign_slot_schedule(const nlohmann::json& schedule);

// A copy of `decisions` when every key is a field of the kind or a custom field and, when
// activating, every required field is filled in; or the sentence.
Result<nlohmann::json> check_assignment_decisions(std::string_view task_kind, const nlohmann::json& decisions,
                                                  const nlohmann::json& custom_fields, DefinitionCheck check);

// True when the `dependsOn` entries of a slot's normalized assignments form a loop.
bool assignment_dependencies_form_loop(const nlohmann::json& assignments);

// The first element of the definition's `slots` whose text `id` equals `slot_id`.
std::optional<nlohmann::json> find_campaign_slot(const nlohmann::json& definition, std::string_view slot_id);

// The text `id`s of the definition's slots, in order, duplicates kept.
std::vector<std::string> definition_slot_ids(const nlohmann::json& definition);

// The text `workerId`s of every assignment of every slot, in order.
std::vector<std::string> definition_worker_ids(const nlohmann::json& definition);

// True when some assignment of some slot of the definition names `worker_id`.
bool definition_assigns_worker(const nlohmann::json& definition, std::string_view worker_id);

// The same for the `definition` of a program's JSON form.
bool campaign_assigns_worker(const nlohmann::json& program, std::string_view worker_id);

}  // namespace tovik::campaigns
