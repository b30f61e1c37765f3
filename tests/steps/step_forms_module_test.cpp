// The page module of the step forms agrees with the step type table it is written from.

#include <span>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "steps/forms/step_forms_module.h"
#include "steps/step_type_table.h"
#include "steps/vocabulary.h"
#include "steps/forms/worker_step_forms.h"

namespace tovik::steps {
namespace {

// The object that `export const <name> = {` opens, one `"key": value,` line per entry.
template <class Json = nlohmann::json>
Json exported_object(const std::string& module, const std::string& name) {
    // Ending the search text at the line break keeps a one-line export such as `export const x =
    // {"a":1};` from matching; those are read by exported_value.
    const std::string opening = "export const " + name + " = {\n";
    std::size_t start = module.find(opening);
    // A missing export becomes a JSON null rather than an exception here, so the caller's type
    // check or its first at() is what fails the test.
    if (start == std::string::npos)
        return nullptr;
    // Steps back over the last two characters of the opening, `{` and the line break, so that the
    // brace becomes the first character of the parsed text.
    start += opening.size() - 2;
    // The end is a closing brace at the start of its own line, so braces nested inside an entry's
    // line do not cut the object short. The match begins at the line break, which leaves the last
    // entry's comma as the end of the body.
    std::size_t end = module.find("\n};\n", start);
    std::string body = module.substr(start, end - start);
    // JavaScript accepts a comma after the last entry but JSON does not. For example `{\n  "a":
    // 1,` loses its comma here and gets `\n}` back below, giving a text that parses. An object
    // without entries leaves just `{`, which closes to an empty object.
    if (body.ends_with(','))
        body.pop_back();
    return Json::parse(body + "\n}");
}

// The value that `export const <name> = ` gives on one line.
nlohmann::ordered_json exported_value(const std::string& module, const std::string& name) {
    const std::string opening = "export const " + name + " = ";
    std::size_t start = module.find(opening);
    if (start == std::string::npos)
        return nullptr;
    start += opening.size();
    // The value ends at the first semicolon followed by a line break. A semicolon inside a string
    // cannot end it early, because JSON writes a line break within a string as an escape. The
    // ordered type keeps keys as written, which keys_of and the dump comparisons depend on.
    return nlohmann::ordered_json::parse(module.substr(start, module.find(";\n", start) - start));
}

// The keys of an object, in the order written.
std::vector<std::string> keys_of(const nlohmann::ordered_json& object) {
    std::vector<std::string> keys;
    for (const auto& [key, value] : object.items())
        keys.push_back(key);
    return keys;
}

// Walks the table and looks each row up in the parsed module, then compares the totals, so the two
// are checked in both directions.
TEST(StepFormsModule, EveryFormIsWrittenAsTheTableDeclaresIt) {
    const std::string module = step_forms_module();
    const nlohmann::json forms = exported_object(module, "stepForms");
    ASSERT_TRUE(forms.is_object());
    std::size_t with_form = 0;
    for (const StepTypeRow& row : step_type_rows()) {
        const std::string id(row.type.id());
        SCOPED_TRACE(id);
        if (!row.form) {
            EXPECT_FALSE(forms.contains(id));
            continue;
        }
        ++with_form;
        // A form missing from the module makes at() throw, which ends the test as a failure under
        // the traced id.
        const nlohmann::json& form = forms.at(id);
        EXPECT_EQ(form.at("intro"), row.form->intro);
        // The sizes must agree before the loop below, which pairs fields by index; this also makes
        // the order of the fields part of the check.
        ASSERT_EQ(form.at("fields").size(), row.form->fields.size());
        for (std::size_t i = 0; i < row.form->fields.size(); ++i) {
            const records::StepSetting& setting = row.form->fields[i];
            const nlohmann::json& field = form.at("fields").at(i);
            EXPECT_EQ(field.at("key"), setting.key);
            EXPECT_EQ(field.at("label"), setting.label);
            // Presence is compared apart from the value, so a setting without a default has to
            // leave the key out, not write it as null.
            EXPECT_EQ(field.contains("default"), setting.default_value.has_value()) << setting.key;
            if (setting.default_value) {
                // The table holds a default as JSON text, so it is parsed first: the text `5000`
                // is compared as a number, not as a string.
                EXPECT_EQ(field.at("default"), nlohmann::json::parse(*setting.default_value)) << setting.key;
            }
            if (setting.maximum) {
                EXPECT_EQ(field.at("max"), *setting.maximum) << setting.key;
            }
            // An absent "options" counts as an empty list and an absent "required" as false, so
            // the module may omit both for a plain field.
            EXPECT_EQ(field.value("options", nlohmann::json::array()).size(), setting.options.size());
            EXPECT_EQ(field.value("required", false), setting.required);
        }
    }
    // Catches a form in the module whose id has no table row, which the loop over the rows cannot
    // notice.
    EXPECT_EQ(forms.size(), with_form);
}

// Searches the raw text instead of parsed values, so key order, spacing and omitted keys all
// count. A change in how fields are written fails here even when the parsed content stays equal.
TEST(StepFormsModule, FieldsAndNamedSettingsHaveThePagesForm) {
    const std::string module = step_forms_module();
    // The collection wait, exactly as the extract form and the starters read it.
    const std::string wait =
        R"json({"key":"collectionTimeoutMs","label":"Wait for results (milliseconds)","type":"number",)json"
        R"json("min":0,"max":15000,"default":5000,"advanced":true})json";
    // The same field text has to occur in two places: as the first field of a form, and on a line
    // of its own under a snake_case name.
    EXPECT_NE(module.find(R"("fields":[)" + wait), std::string::npos);
    EXPECT_NE(module.find("  collection_timeout_ms: " + wait + ",\n"), std::string::npos);
    const std::pair<const char*, const char*> lines[] = {
        {"choice with its options and condition",
         R"({"key":"choices","label":"Answer choices","type":"list","sizeLimit":64,"required":true,)"
         R"("when":[["answerType","single_choice"],["answerType","multiple_choice"]]})"},
        {"amount", R"({"key":"maxDailyCostUsd","label":"Maximum per 24 hours","type":"money","min":0,)"
                   R"("max":100000,"default":10,"allowNoLimit":true})"},
        {"employer board words",
         R"({"key":"leverJobRole","label":"Words in the job title","type":"text",)"
         R"("help":"Check every opening on this employer board. Leave blank to include all titles."})"},
    };
    for (const auto& [name, text] : lines) {
        SCOPED_TRACE(name);
        EXPECT_NE(module.find(text), std::string::npos);
    }
    EXPECT_NE(module.find(R"(export const valuelessOperators = new Set(["exists","not_exists"]);)"),
              std::string::npos);
    EXPECT_TRUE(module.ends_with(";\n"));
}

TEST(StepFormsModule, ActionsStartWithTheirSettingsInTheOrderTheTableGives) {
    // The ordered type is essential here: the default JSON type sorts its keys, so "matchMode"
    // would come before "rules" whatever the module wrote.
    const auto actions = exported_object<nlohmann::ordered_json>(step_forms_module(), "actionForms");
    for (const StepTypeRow& row : step_type_rows()) {
        const std::string id(row.type.id());
        SCOPED_TRACE(id);
        if (!row.action_form) {
            EXPECT_FALSE(actions.contains(id));
            continue;
        }
        const nlohmann::ordered_json& action = actions.at(id);
        const std::pair<const char*, std::span<const StartingValue>> starts[] = {
            {"starting", row.action_form->starting}, {"repeatStarting", row.action_form->repeat_starting}};
        for (const auto& [name, starting] : starts) {
            SCOPED_TRACE(name);
            // An empty list has to be left out of the action, not written as an empty object. The
            // assertion also guards the at(name) below.
            ASSERT_EQ(action.contains(name), !starting.empty());
            if (starting.empty())
                continue;
            const nlohmann::ordered_json& settings = action.at(name);
            std::vector<std::string> expected;
            for (const StartingValue& start : starting)
                expected.emplace_back(start.setting->key);
            // Comparing the key lists as vectors checks the order as well as the names, and
            // reveals a key the table does not give.
            EXPECT_EQ(keys_of(settings), expected);
            for (const StartingValue& start : starting) {
                const nlohmann::ordered_json& value = settings.at(std::string(start.setting->key));
                // Dumping both sides evens out spacing between the table's text and the module's
                // while nested key order still counts.
                EXPECT_EQ(value.dump(), nlohmann::ordered_json::parse(
                                            start.value.value_or(*start.setting->default_value))
                                            .dump());
            }
        }
    }
    // Written as stored: the rules of a new filter action come before its match mode, and
    // the nested rule keeps its own key order.
    EXPECT_EQ(actions.at("filter_items").at("starting").dump(),
              R"({"rules":[{"field":"title","operator":"contains","value":""}],"matchMode":"all"})");
    EXPECT_EQ(actions.at("edit_fields").at("repeatStarting").dump(),
              R"({"fields":[{"source":"title","name":"title"}]})");
}

// The task editor's fields are written differently from the step forms': "choices" is a "list"
// with a size limit in the test above, and "lines" with another label here.
TEST(StepFormsModule, TaskEditorFieldsShowEachSettingByItsKind) {
    const std::string module = step_forms_module();
    const std::pair<const char*, const char*> fields[] = {
        {"rules as the words a title must contain",
         R"("fields":[{"key":"rules","label":"Keep items whose title contains","type":"rule"}])"},
        {"choice with its options",
         R"({"key":"direction","label":"Order","type":"select","options":[["ascending","Lowest or A–Z first"],)"
         R"(["descending","Highest or Z–A first"]]})"},
        {"list one entry a line", R"json({"key":"choices","label":"Choices (one per line)","type":"lines"})json"},
        {"items one a line", R"json({"key":"items","label":"Items (one per line)","type":"lines"})json"},
        {"number with its bounds",
         R"({"key":"amount","label":"Distance in pixels","type":"number","min":-100000,"max":100000})"},
        {"address", R"({"key":"expectedPageUrl","label":"Expected source page","type":"url"})"},
    };
    for (const auto& [name, text] : fields) {
        SCOPED_TRACE(name);
        EXPECT_NE(module.find(text), std::string::npos);
    }
}

TEST(StepFormsModule, CustomFunctionsAreTheOfferedActionsWithANodeFunction) {
    const std::string module = step_forms_module();
    const nlohmann::ordered_json functions = exported_value(module, "customFunctions");
    ASSERT_TRUE(functions.is_array());
    // The expected ids follow the order of the offered actions, leaving out those without a node
    // function. Every offered type needs a table row, since the lookup is dereferenced directly.
    std::vector<std::string> expected;
    for (records::StepType type : k_offered_action_types)
        if (find_step_type_row(type.id())->node_function)
            expected.emplace_back(type.id());
    std::vector<std::string> ids;
    for (const nlohmann::ordered_json& function : functions) {
        const std::string id = function.at("id");
        SCOPED_TRACE(id);
        ids.push_back(id);
        const StepTypeRow& row = *find_step_type_row(id);
        EXPECT_EQ(function.at("kind"), row.node_function->family);
        // The node type comes from the executor lookup, not from the function's family, and the
        // two can differ: open_page has the kind "browser" but the node type "website".
        EXPECT_EQ(function.at("nodeType"), executor_action_for_node_type(id)->executor);
        EXPECT_EQ(function.at("label"), row.action_form->label);
        EXPECT_EQ(function.at("description"), row.action_form->help);
        // The key may be left out when the function does not ask first, so absence is read as
        // false.
        EXPECT_EQ(function.value("asksFirst", false), row.node_function->asks_first);
    }
    // Compared after the loop so that a missing, extra, repeated or reordered function shows up as
    // one difference between whole lists.
    EXPECT_EQ(ids, expected);
    EXPECT_EQ(functions.at(0).dump(),
              R"({"id":"open_page","kind":"browser","nodeType":"website","label":"Open a website",)"
              R"("description":"Go to a specific page."})");
}

TEST(StepFormsModule, RowsAndEntryLimitsAreWrittenByKindAndName) {
    const std::string module = step_forms_module();
    const nlohmann::ordered_json rows = exported_value(module, "settingRows");
    // Fixes the order of the row kinds as well as their names, so adding a kind to the module
    // means extending this list.
    EXPECT_EQ(keys_of(rows), (std::vector<std::string>{"rules", "mappings", "criteria"}));
    for (const auto& [kind, written] : rows.items()) {
        SCOPED_TRACE(kind);
        // The two members differ in shape: "first" is a list of rows, while "added" is a single
        // row object.
        EXPECT_TRUE(written.at("first").is_array());
        EXPECT_TRUE(written.at("added").is_object());  // the one row, not the list
    }
    // This is the same rule that a new filter_items action starts with in the test of the actions
    // above, so a change to one expected text probably concerns the other.
    EXPECT_EQ(rows.at("rules").at("added").dump(), R"({"field":"title","operator":"contains","value":""})");
    const nlohmann::ordered_json limits = exported_value(module, "entrySizeLimits");
    // Limits are looked up by snake_case name, and a name missing from the export makes at()
    // throw.
    EXPECT_EQ(limits.at("answer_choices"), 1024);
    EXPECT_EQ(limits.at("deduplicate_items_match_by"), 240);
}

}  // namespace
}  // namespace tovik::steps
