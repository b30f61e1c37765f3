#pragma once
// Whether a task recipe (the stages, phases and policies a task creator wrote for a
// worker) may be stored with the worker and, when activating, whether the worker may
// become active with it.

#include <string_view>

#include "records/workers/recipes.h"
#include "support/result.h"

namespace tovik::workers {

enum class RecipeUse {
    store,     // the recipe is kept with a worker that is not being enabled
    activate,  // the worker is to become active: planned or unfinished capabilities refuse
};

// The parsed recipe, or the first failed rule's sentence ("Task recipe is invalid: " and
// the reader's text for a text that is not a recipe). Reads only the built-in capability
// and action contract catalogues; pure, any thread.
Result<records::TaskRecipe> validate_task_recipe(std::string_view recipe_json, RecipeUse use);

}  // namespace tovik::workers
