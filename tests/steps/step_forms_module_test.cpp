// The page module of the step forms agrees with the step type table it is written from.

#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "steps/step_forms_module.h"
#include "steps/step_type_table.h"

namespace tovik::steps {
namespace {

// The object that `export const <name> = {` opens, one `"key": value,` line per entry.
nlohmann::json exported_object(const std::string& module, const std::string& name) {
    const std::string opening = "export const " + name + " = {\n";
    std::size_t start = module.find(opening);
    if (start == std::string::npos)
        return nullptr;
    start += opening.size() - 2;
    std::size_t end = module.find("\n};\n", start);
    std::string body = module.substr(start, end - start);
    if (body.ends_with(','))
        body.pop_back();
    return nlohmann::json::parse(body + "\n}");
}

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
        const nlohmann::json& form = forms.at(id);
        EXPECT_EQ(form.at("intro"), row.form->intro);
        ASSERT_EQ(form.at("fields").size(), row.form->fields.size());
        for (std::size_t i = 0; i < row.form->fields.size(); ++i) {
            const records::StepSetting& setting = row.form->fields[i];
            const nlohmann::json& field = form.at("fields").at(i);
            EXPECT_EQ(field.at("key"), setting.key);
            EXPECT_EQ(field.at("label"), setting.label);
            EXPECT_EQ(field.contains("default"), setting.default_value.has_value()) << setting.key;
            if (setting.default_value) {
                EXPECT_EQ(field.at("default"), nlohmann::json::parse(*setting.default_value)) << setting.key;
            }
            if (setting.maximum) {
                EXPECT_EQ(field.at("max"), *setting.maximum) << setting.key;
            }
            EXPECT_EQ(field.value("options", nlohmann::json::array()).size(), setting.options.size());
            EXPECT_EQ(field.value("required", false), setting.required);
        }
    }
    EXPECT_EQ(forms.size(), with_form);
}

TEST(StepFormsModule, FieldsAndNamedSettingsHaveThePagesForm) {
    const std::string module = step_forms_module();
    // The collection wait, exactly as the extract form and the starters read it.
    const std::string wait =
        R"json({"key":"collectionTimeoutMs","label":"Wait for results (milliseconds)","type":"number",)json"
        R"json("min":0,"max":15000,"default":5000,"advanced":true})json";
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

}  // namespace
}  // namespace tovik::steps
