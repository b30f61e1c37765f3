#pragma once
// The page module of the step forms: the text of the ES module that the build writes from
// the step type table and embeds beside the pages ("/src/step-forms.js"), so that the
// pages draw each step's form from the same rows the settings checks read.

#include <string>

namespace tovik::steps {

// The whole module text. It exports `stepForms` (each step type's form by its id: its
// intro and fields, in table order), `stepSettings` (the settings the pages name, by the
// names of their definitions), `entrySizeLimits` (the most bytes of each entry of those of
// them that bound it), `providedItemLimits` (`items`, `bytes`, `depth` and `values` of the
// items a person provides), `settingRows` (the first rows and the added row of a rules,
// mappings or criteria field, by its type), `repeatEditorBody` (the actions the group
// editor shows for a repeated group that holds none), `actionForms` (by step type id: the `label`,
// `help`, `starting` and `repeatStarting` settings of a worker step type offered as one
// action, starting settings in the order they are stored), `offeredActions` (the task
// editor's action types in order), `customFunctions` (the custom node builder's functions
// in order: `id`, `kind`, `nodeType`, `label`, `description` and `asksFirst` when it asks
// first), the step type ids by what the table says of them (`itemOperations`, the local
// item operations in table order; `repeatableActions`, what a repeated group may hold, in
// the group editor's order; and the sets `localActions`, the local actions of a browser-free
// run, `paneActions`, the types handed to the run's pane, `itemInputActions`, those that
// take items by their "items" input, `singleActionNodes`, the plan step types whose node is
// one action of its own type with the node's settings, and `itemOutputActions`, those whose
// output hands on an item list), `filterOperators` and `valuelessOperators`. A field is an object of `key`,
// `label` and `type`, then whichever of `min`, `max`, `whole` (a count, given as a whole number), `sizeLimit`, `default`, `options`,
// `required`, `advanced`, `profileKey`, `help` and `when` it has.
std::string step_forms_module();

}  // namespace tovik::steps
