// The schema checker against Python's jsonschema over the real skill schemas: for every
// input and output schema of the catalogue, a minimal conforming document and documents
// broken in one place each (a member missing, a member added, a value of the wrong type,
// a text past its length) get the same verdict from both.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "ai/json_schema.h"
#include "ai/skills/skill_definitions.h"
#include "questions/missing_information_request.h"
#include "python_jsonschema.h"

namespace tovik::ai::skills {
namespace {

using nlohmann::json;

// The smallest document the schema admits, taking the first type or branch offered.
json sample(const json& schema) {
    if (!schema.is_object())
        return nullptr;
    // Branches and enums are settled before the type is read, because such a schema may carry no
    // "type" and would otherwise fall through to null.
    if (schema.contains("anyOf"))
        return sample(schema["anyOf"][0]);
    if (schema.contains("enum"))
        return schema["enum"][0];
    std::string type = "null";
    // A list such as ["string","null"] yields "string"; a schema without a type keeps "null" and
    // samples as null.
    if (schema.contains("type"))
        type = schema["type"].is_array() ? schema["type"][0].get<std::string>() : schema["type"].get<std::string>();
    if (type == "object") {
        json document = json::object();
        // Only the required members are filled in, so optional ones are absent from the sample.
        // The schema is const and operator[] on a const json cannot insert, so a required name has
        // to be present under "properties".
        if (schema.contains("properties"))
            for (const json& name : schema.value("required", json::array()))
                document[name.get<std::string>()] = sample(schema["properties"][name.get<std::string>()]);
        return document;
    }
    if (type == "array") {
        json document = json::array();
        // Without minItems the array stays empty, which is why cases_of puts an element in by
        // itself to reach the item schema.
        for (int index = 0; index < schema.value("minItems", 0); ++index)
            document.push_back(sample(schema.value("items", json::object())));
        return document;
    }
    if (type == "string")
        return "x";
    if (type == "integer")
        return schema.value("minimum", 0);
    if (type == "number")
        return 0.5;
    if (type == "boolean")
        return true;
    return nullptr;
}

// Expects an object schema that has "required" and "properties". Two cases come from the whole
// document; a required name adds two, two more if it has a maxLength and two more if it is an
// array of objects. Three required names, one of them with a maxLength, give 2 + 3*2 + 2 = 10
// cases.
std::vector<std::pair<json, json>> cases_of(const json& schema) {
    std::vector<std::pair<json, json>> cases;
    const json document = sample(schema);
    cases.push_back({schema, document});
    json extra = document;
    extra["zz_unexpected"] = 1;
    cases.push_back({schema, extra});
    for (const json& name : schema["required"]) {
        const std::string key = name.get<std::string>();
        json missing = document;
        missing.erase(key);
        cases.push_back({schema, missing});
        json wrong = document;
        wrong[key] = json{{"wrong", true}};
        cases.push_back({schema, wrong});
        const json& property = schema["properties"][key];
        if (property.contains("maxLength")) {
            json longer = document;
            // With a maxLength of 80 this tries 81 characters and then exactly 80, so an
            // off-by-one at the limit shows as a disagreement.
            longer[key] = std::string(property["maxLength"].get<std::size_t>() + 1, 'y');
            cases.push_back({schema, longer});
            longer[key] = std::string(property["maxLength"].get<std::size_t>(), 'y');
            cases.push_back({schema, longer});
        }
        if (property.contains("items") && property["items"].is_object() && property["items"].contains("properties")) {
            json nested = document;
            nested[key] = json::array({sample(property["items"])});
            cases.push_back({schema, nested});
            nested[key][0]["zz_unexpected"] = 1;
            cases.push_back({schema, nested});
        }
    }
    return cases;
}

TEST(SkillSchemaDifferentialTest, TheCheckerAgreesWithPythonOnEverySkillSchema) {
    std::vector<std::pair<json, json>> cases;
    for (const records::AiSkillDefinition& skill :
         built_in_skill_definitions(questions::missing_information_detector_input_schema())) {
        for (auto& one : cases_of(skill.output_schema))
            cases.push_back(std::move(one));
        for (auto& one : cases_of(skill.input_schema))
            cases.push_back(std::move(one));
    }
    // The whole batch is judged in one call and the verdicts are matched by index below, so the
    // order of the cases must not change in between.
    const std::vector<bool> expected = tovik::testing::python_verdicts(cases);
    ASSERT_EQ(expected.size(), cases.size()) << "python3 with the jsonschema module is needed for this test";
    std::size_t valid = 0;
    for (std::size_t index = 0; index < cases.size(); ++index) {
        std::vector<records::AiValidationIssue> issues;
        validate_json_schema(cases[index].first, cases[index].second, "$", issues);
        EXPECT_EQ(issues.empty(), expected[index]) << cases[index].second.dump();
        valid += expected[index] ? 1 : 0;
    }
    // Agreement alone would also hold if sample() went wrong and both sides refused everything.
    // These bounds on Python's verdicts demand a batch with accepted documents in it and a
    // majority of refused ones.
    EXPECT_GT(valid, 26u);
    EXPECT_LT(valid, cases.size() / 2);
}

}  // namespace
}  // namespace tovik::ai::skills
