/*
 * Answers both membership questions by searching the header's lists; an id missing from them gives
 * false.
 */
#include "ai/skills/skill_sets.h"

#include "support/text_lists.h"

namespace tovik::ai::skills {

bool is_marketing_skill(std::string_view skill_id) { return support::contains(k_marketing_skill_ids, skill_id); }

bool is_grounded_skill_id(std::string_view skill_id) { return support::contains(k_grounded_skill_ids, skill_id); }

}  // namespace tovik::ai::skills
