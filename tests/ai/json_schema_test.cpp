/*
 * Tests validate_json_schema in two depths: a table of small schemas fixes the exact issues, their
 * paths and their order, and a comparison with Python's jsonschema fixes only the verdict on
 * larger schemas. The validator appends to a list the caller owns, so an empty list after a call
 * on a fresh one means the value passed. For the comparison, differential_cases pairs each
 * document with its schema, and the same pairs go to both validators. The larger schemas are built
 * with object_json_schema, which is also tested on its own.
 */
#include <gtest/gtest.h>


#include <nlohmann/json.hpp>

#include "ai/json_schema.h"
#include "python_jsonschema.h"

namespace tovik::ai {
namespace {

using nlohmann::json;

// Starts with an empty list and the root path "$", which is why the expected paths in the table
// begin with it.
std::vector<records::AiValidationIssue> issues_of(const json& schema, const json& value) {
    std::vector<records::AiValidationIssue> issues;
    validate_json_schema(schema, value, "$", issues);
    return issues;
}

// "category path message" per issue, in order.
std::vector<std::string> described(const std::vector<records::AiValidationIssue>& issues) {
    std::vector<std::string> lines;
    for (const records::AiValidationIssue& issue : issues) {
        // The flag is not part of the text below, so it is checked here: a schema issue has to be
        // retryable.
        EXPECT_TRUE(issue.retryable);
        lines.push_back(issue.category + " " + issue.path + " " + issue.message);
    }
    return lines;
}

TEST(JsonSchemaTest, ObjectSchemaWritesItsMembersInKeyOrderAndKeepsTheRequiredOrder) {
    // nlohmann's default object sorts its keys, so "a" is written before "b" among the properties,
    // but an array keeps the order it was given, and "required" stays b, a.
    json schema = object_json_schema(json::parse(R"({"b":{},"a":{}})"), {"b", "a"});
    EXPECT_EQ(schema.dump(), R"({"additionalProperties":false,"properties":{"a":{},"b":{}},"required":["b","a"],"type":"object"})");
}

TEST(JsonSchemaTest, EachKeywordReportsItsRowAtItsPath) {
    // Schema and value are kept as JSON text so that a row can tell 3 from 3.0, which parse into
    // different kinds of number. The rows depend on that difference: 3.0 passes as an integer, but
    // a maxLength of 3.0 is not taken as a limit, and an enum holding 1 does not accept 1.0.
    struct Case {
        const char* name;
        const char* schema;
        const char* value;
        std::vector<std::string> expected;
    };
    const std::string type_row = "Value does not match the declared type";
    // The rows also fix when checking stops. A failing anyOf gives one issue and the type and enum
    // beside it add none. A type mismatch does the same, so [] against an object schema is not
    // reported for its enum as well. Without either, the order is missing members, issues inside
    // members, unexpected members, then enum, as the last row shows. The row on characters uses
    // three letters that take five bytes in UTF-8 (1 + 2 + 2) and still fit a maxLength of 3.
    const Case cases[] = {
        {"empty schema accepts anything", "{}", R"({"a":[1,2]})", {}},
        {"non-object schema accepts anything", "true", "5", {}},
        {"empty anyOf rejects with one issue only", R"({"anyOf":[],"type":"string","enum":[]})", "1",
         {"schema $ Value does not match any allowed shape"}},
        {"anyOf discards the failing alternative's issues",
         R"({"anyOf":[{"type":"object","required":["a"],"properties":{}},{"type":"null"}]})", "null", {}},
        {"type list accepts a listed type", R"({"type":["string","null"]})", "null", {}},
        {"type list rejects another", R"({"type":["string","null"]})", "1", {"schema $ " + type_row}},
        {"non-string type names are skipped", R"({"type":["string",7]})", "1", {"schema $ " + type_row}},
        {"a type list without names checks nothing", R"({"type":[7]})", "1", {}},
        {"integer accepts 3.0", R"({"type":"integer"})", "3.0", {}},
        {"integer accepts -3", R"({"type":"integer"})", "-3", {}},
        {"integer rejects 3.5", R"({"type":"integer"})", "3.5", {"schema $ " + type_row}},
        {"unknown type name matches nothing", R"({"type":"text"})", R"("x")", {"schema $ " + type_row}},
        {"a wrong type stops every other keyword",
         R"({"type":"object","properties":{},"required":["a"],"enum":[1]})", "[]", {"schema $ " + type_row}},
        {"required without properties checks nothing", R"({"required":["a"]})", "{}", {}},
        {"required reports in its own order", R"({"properties":{},"required":["b","a"]})", "{}",
         {"required_field $.b Required field is missing", "required_field $.a Required field is missing"}},
        {"unexpected members in key order", R"({"properties":{},"additionalProperties":false})", R"({"z":1,"b":2})",
         {"schema $.b Unexpected field", "schema $.z Unexpected field"}},
        {"additionalProperties as a schema allows extras",
         R"({"properties":{"a":{}},"additionalProperties":{"type":"string"}})", R"({"b":1})", {}},
        {"only unnamed members are unexpected", R"({"properties":{"a":{}},"additionalProperties":false})",
         R"({"b":1,"a":1})", {"schema $.b Unexpected field"}},
        {"maxLength counts characters, not bytes", R"({"maxLength":3})", "\"a\u00e9\u00e8\"", {}},
        {"maxLength rejects four letters", R"({"maxLength":3})", R"("abcd")",
         {"length $ Text exceeds the allowed length"}},
        {"maxLength 3.0 checks nothing", R"({"maxLength":3.0})", R"("abcd")", {}},
        {"maxLength -1 checks nothing", R"({"maxLength":-1})", R"("abcd")", {}},
        {"minLength", R"({"minLength":2})", R"("a")", {"length $ Text is shorter than the required length"}},
        {"minItems reports once", R"({"minItems":1,"maxItems":0})", "[]",
         {"length $ Item count falls outside the allowed range"}},
        {"minimum below", R"({"minimum":0.5})", "0", {"range $ Number falls outside the allowed range"}},
        {"maximum equal passes", R"({"maximum":10})", "10", {}},
        {"enum tells 1 from 1.0", R"({"enum":[1]})", "1.0", {"allowed_values $ Value is not in the allowed set"}},
        {"enum with null", R"({"enum":["a",null]})", "null", {}},
        {"items report at each element", R"({"items":{"type":"string"}})", R"(["a",2,"c"])",
         {"schema $[1] " + type_row}},
        {"nested paths",
         R"({"properties":{"entries":{"items":{"properties":{"id":{"type":"string"}}}}}})",
         R"({"entries":[{"id":5}]})", {"schema $.entries[0].id " + type_row}},
        {"missing members before member issues, then extras, then enum",
         R"({"properties":{"a":{"type":"string"}},"required":["m"],"additionalProperties":false,"enum":[{}]})",
         R"({"a":1,"x":0})",
         {"required_field $.m Required field is missing", "schema $.a " + type_row, "schema $.x Unexpected field",
          "allowed_values $ Value is not in the allowed set"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The full list is compared, so an additional issue or a changed order fails the row, not
        // just a wrong verdict.
        EXPECT_EQ(described(issues_of(json::parse(c.schema), json::parse(c.value))), c.expected);
    }
}

TEST(JsonSchemaTest, IssuesAreAppendedAfterTheOnesAlreadyThere) {
    // The first issue differs from what the validator writes, also in its retryable flag, so
    // clearing or rewriting the list would show. The path passed in replaces "$" as the start of
    // the new issue's path.
    std::vector<records::AiValidationIssue> issues{{"earlier", "$.x", "Kept", false}};
    validate_json_schema(json::parse(R"({"type":"string"})"), 1, "$.input", issues);
    ASSERT_EQ(issues.size(), 2u);
    EXPECT_EQ(issues[0].category, "earlier");
    EXPECT_EQ(issues[1].path, "$.input");
}

// Schemas shaped as the skills build them, each with documents that pass and fail in
// different places. Python's jsonschema (Draft 7) is the oracle for the verdict; the
// documents stay inside the subset where both readings agree by design (no 1 against 1.0
// in enum, no fractional counts, no required without properties).
json detector_input_schema() {
    // In nlohmann's braces a list whose elements are all pairs starting with a string becomes an
    // object, and any other list an array. That is why the doubled braces here give an object
    // while the two enum names further down give an array.
    auto string = json{{"type", "string"}};
    auto objects = json{{"type", "array"}, {"items", {{"type", "object"}}}};
    // Nullable means the value may be null, not that the member may be left out; it is still
    // listed as required below.
    auto nullable_string = json{{"type", json::array({"string", "null"})}};
    json properties = {
        {"responsibility_type", string},
        {"responsibility_id", string},
        {"run_id", nullable_string},
        {"current_phase", string},
        {"current_action", string},
        {"action_contract_id", nullable_string},
        {"intended_outcome", string},
        {"available_facts", objects},
        {"required_facts", objects},
        {"optional_facts", objects},
        {"previous_questions", objects},
        {"previous_answers", objects},
        {"policy_restrictions", objects},
        {"allowed_answer_scopes",
         {{"type", "array"},
          {"items", {{"type", "string"}, {"enum", {"use_this_time", "remember_for_future_tasks"}}}}}},
        {"source_references", {{"type", "array"}, {"items", string}}},
        {"blocked_reason", string},
        {"deterministic_requirement", {{"type", json::array({"object", "null"})}}},
        {"safe_alternatives", objects},
    };
    // Makes each property required, so a document lacking any one of them fails. The names have to
    // be collected before the properties are moved into the call below.
    std::vector<std::string> required;
    for (const auto& [key, value] : properties.items())
        required.push_back(key);
    return object_json_schema(std::move(properties), required);
}

// Complements the detector schema with what that one lacks: an anyOf, length, range and item
// limits, and a closed object nested in an array. Subject and tone are left out of the required
// list, so a draft may omit them.
json draft_output_schema() {
    return object_json_schema(
        {{"subject", {{"anyOf", {{{"type", "string"}, {"maxLength", 120}}, {{"type", "null"}}}}}},
         {"message_body", {{"type", "string"}, {"minLength", 1}, {"maxLength", 40}}},
         {"confidence", {{"type", "number"}, {"minimum", 0}, {"maximum", 1}}},
         {"requires_review", {{"type", "boolean"}}},
         {"tone", {{"type", "string"}, {"enum", {"friendly", "formal"}}}},
         {"source_refs",
          {{"type", "array"},
           {"minItems", 1},
           {"maxItems", 3},
           {"items", object_json_schema({{"source_id", {{"type", "string"}}}, {"count", {{"type", "integer"}}}},
                                        {"source_id"})}}}},
        {"message_body", "confidence", "requires_review", "source_refs"});
}

// Apart from the array and the null that stand in for a whole detector document, each case after a
// passing document changes one member of it, so a disagreement between the validators points at
// that member.
std::vector<std::pair<json, json>> differential_cases() {
    json detector = detector_input_schema();
    json valid_detector = {
        {"responsibility_type", "listing"}, {"responsibility_id", "w1"}, {"run_id", nullptr},
        {"current_phase", "p"}, {"current_action", "a"}, {"action_contract_id", "c"},
        {"intended_outcome", "o"}, {"available_facts", json::array({json::object()})},
        {"required_facts", json::array()}, {"optional_facts", json::array()},
        {"previous_questions", json::array()}, {"previous_answers", json::array()},
        {"policy_restrictions", json::array()}, {"allowed_answer_scopes", {"use_this_time"}},
        {"source_references", {"s1"}}, {"blocked_reason", ""}, {"deterministic_requirement", nullptr},
        {"safe_alternatives", json::array()},
    };
    std::vector<std::pair<json, json>> cases{{detector, valid_detector}};
    // Works on a copy, so the cases do not build on each other. A key the schema does not know is
    // added to the document, which is how the "extra" case arises.
    auto changed = [&](const char* key, json value) {
        json copy = valid_detector;
        copy[key] = std::move(value);
        return std::pair{detector, copy};
    };
    auto without = [&](const char* key) {
        json copy = valid_detector;
        copy.erase(key);
        return std::pair{detector, copy};
    };
    cases.push_back(changed("run_id", "r1"));
    cases.push_back(changed("run_id", 5));
    cases.push_back(changed("allowed_answer_scopes", {"forever"}));
    cases.push_back(changed("available_facts", {1}));
    // An object is allowed here and the array in the next case is not, so the two container types
    // must be told apart.
    cases.push_back(changed("deterministic_requirement", json::object()));
    cases.push_back(changed("deterministic_requirement", json::array()));
    cases.push_back(changed("extra", true));
    // The empty text in the passing document is a valid blocked_reason; only its absence is an
    // error.
    cases.push_back(without("blocked_reason"));
    cases.push_back({detector, json::array()});
    cases.push_back({detector, nullptr});

    json draft = draft_output_schema();
    json valid_draft = {{"subject", "Hello"}, {"message_body", "Is it still available?"}, {"confidence", 0.5},
                        {"requires_review", false}, {"tone", "friendly"},
                        {"source_refs", {{{"source_id", "r1"}, {"count", 2}}}}};
    cases.push_back({draft, valid_draft});
    auto draft_with = [&](const char* key, json value) {
        json copy = valid_draft;
        copy[key] = std::move(value);
        return std::pair{draft, copy};
    };
    cases.push_back(draft_with("subject", nullptr));
    cases.push_back(draft_with("subject", 3));
    // One character above the limit of 120, followed by a case exactly on it. The subject sits
    // behind an anyOf, so the length has to be enforced inside an alternative.
    cases.push_back(draft_with("subject", std::string(121, 'x')));
    cases.push_back(draft_with("subject", std::string(120, 'x')));
    cases.push_back(draft_with("message_body", ""));
    // Thirty letters of two bytes each: 30 characters fit the limit of 40, but 60 bytes would not,
    // so counting bytes would reject a document that passes. The next case is 41 one-byte letters
    // and fails either way.
    cases.push_back(draft_with("message_body", "\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9"
                                               "\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9"
                                               "\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9"));
    cases.push_back(draft_with("message_body", std::string(41, 'x')));
    // The bounds are inclusive, and an integer counts as a number. Likewise -0.0 equals 0 and is
    // therefore not below the minimum, while 1.01 is above the maximum.
    cases.push_back(draft_with("confidence", 1));
    cases.push_back(draft_with("confidence", 1.01));
    cases.push_back(draft_with("confidence", -0.0));
    cases.push_back(draft_with("confidence", "0.5"));
    // Zero is a number and must not pass as false.
    cases.push_back(draft_with("requires_review", 0));
    cases.push_back(draft_with("tone", "rude"));
    cases.push_back(draft_with("source_refs", json::array()));
    // Four otherwise valid references against a maxItems of 3, so the count alone decides.
    cases.push_back(draft_with("source_refs", json::array({{{"source_id", "a"}}, {{"source_id", "b"}},
                                                           {{"source_id", "c"}}, {{"source_id", "d"}}})));
    cases.push_back(draft_with("source_refs", json::array({{{"count", 1}}})));
    // A count of 1.0 has no fraction and is an integer to both validators; the 1.5 in the next
    // case is not.
    cases.push_back(draft_with("source_refs", json::array({{{"source_id", "a"}, {"count", 1.0}}})));
    cases.push_back(draft_with("source_refs", json::array({{{"source_id", "a"}, {"count", 1.5}}})));
    // The nested object is closed too, so an unknown member is rejected there as it is at the top
    // level.
    cases.push_back(draft_with("source_refs", json::array({{{"source_id", "a"}, {"other", 1}}})));
    return cases;
}

TEST(JsonSchemaTest, AgreesWithPythonsJsonschemaOnSkillShapedSchemas) {
    const auto cases = differential_cases();
    const std::vector<bool> expected = tovik::testing::python_verdicts(cases);
    // Has to stop the test and not merely record a failure, because the loop reads expected[i] for
    // each case and would run past the end of a shorter list.
    ASSERT_EQ(expected.size(), cases.size()) << "python3 with the jsonschema module is needed for this test";
    std::size_t valid = 0;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].second.dump());
        const auto issues = issues_of(cases[i].first, cases[i].second);
        // Only the verdicts are compared. The path of the first issue is printed to show where
        // this validator objected when Python's did not.
        EXPECT_EQ(issues.empty(), expected[i]) << (issues.empty() ? "" : issues.front().path);
        valid += expected[i] ? 1 : 0;
    }
    // Both verdicts occur, so agreement is not agreement on everything passing.
    EXPECT_GT(valid, 2u);
    // Together the two bounds demand at least three passing and three failing documents; keep that
    // in mind when removing cases.
    EXPECT_LT(valid, cases.size() - 2);
}

}  // namespace
}  // namespace tovik::ai
