#include "workers/plans/plan_text_cache.h"

#include <memory>

#include "records/engine/json_forms.h"
#include "support/kept_by_text.h"

namespace tovik::workers {

namespace {

// Enough for the pages a person moves between; a plan of ten steps keeps about 60 KB.
// Reading is a function of the text alone, so a plan kept for a text is the plan it reads
// as, whichever version held it and however often a version's text was rewritten.
support::KeptByText<records::ResponsibilityPlanDefinition>& kept_plans() {
    static support::KeptByText<records::ResponsibilityPlanDefinition> plans(16);
    return plans;
}

}  // namespace

Result<std::shared_ptr<const records::ResponsibilityPlanDefinition>> read_plan_text(std::string_view text) {
    if (auto kept = kept_plans().find(text))
        return kept;
    auto plan = records::read_from_text<records::ResponsibilityPlanDefinition>(text);
    if (!plan)
        return fail(std::move(plan.error()));
    auto read = std::make_shared<const records::ResponsibilityPlanDefinition>(std::move(*plan));
    kept_plans().keep(text, read);
    return read;
}

}  // namespace tovik::workers
