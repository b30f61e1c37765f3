#pragma once
// The page module of the step forms: the text of the ES module that the build writes from
// the step type table and embeds beside the pages ("/src/step-forms.js"), so that the
// pages draw each step's form from the same rows the settings checks read.

#include <string>

namespace tovik::steps {

// The whole module text. It exports `stepForms` (each step type's form by its id: its
// intro and fields, in table order), `stepSettings` (the settings the pages name, by the
// names of their definitions), `filterOperators` and `valuelessOperators`. A field is an
// object of `key`, `label` and `type`, then whichever of `min`, `max`, `sizeLimit`,
// `default`, `options`, `required`, `advanced`, `profileKey`, `help` and `when` it has.
std::string step_forms_module();

}  // namespace tovik::steps
