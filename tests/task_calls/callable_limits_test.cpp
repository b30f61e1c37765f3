#include "task_calls/callables/callable_limits.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "json/parse.h"
#include "json/structure_limits.h"
#include "task_calls/callable_test_support.h"

namespace tovik::task_calls {
namespace {

using testing::type_from;

nlohmann::json nested_lists(int levels, nlohmann::json inner) {
    for (int level = 0; level < levels; ++level)
        inner = nlohmann::json::array({std::move(inner)});
    return inner;
}

nlohmann::json nested_list_types(int levels) {
    nlohmann::json type = {{"type", "integer"}};
    for (int level = 0; level < levels; ++level)
        type = {{"type", "array"}, {"items", std::move(type)}, {"maxItems", 3}};
    return type;
}

TEST(CallableLimits, Identifiers) {
    EXPECT_TRUE(check_stable_identifier(std::string(160, 'a'), "Task").has_value());
    EXPECT_TRUE(check_stable_identifier("a.b_c:d-9", "Task").has_value());
    for (std::string refused : {std::string(161, 'a'), std::string(), std::string("a b"), std::string("é")}) {
        SCOPED_TRACE(refused);
        auto checked = check_stable_identifier(refused, "Source node");
        ASSERT_FALSE(checked.has_value());
        EXPECT_EQ(checked.error(), "Source node needs a bounded stable identifier.");
    }
    EXPECT_TRUE(check_interface_name("_").has_value());
    EXPECT_TRUE(check_interface_name("9lives").has_value());
    EXPECT_FALSE(check_interface_name("first-name").has_value());
    EXPECT_FALSE(check_interface_name(std::string(65, 'a')).has_value());
}

TEST(CallableLimits, PointersAndPins) {
    struct Case {
        std::string pointer;
        const char* error;  // empty: passes
    };
    const Case cases[] = {
        {"", ""},
        {"/", ""},
        {"/a~0b~1c", ""},
        {"items", "Use a bounded JSON pointer to select data."},
        {"/" + std::string(512, 'a'), "Use a bounded JSON pointer to select data."},
        {"/a~2", "The data pointer contains an invalid escape."},
        {"/a~", "The data pointer contains an invalid escape."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pointer);
        auto checked = check_data_pointer(c.pointer);
        EXPECT_EQ(checked.has_value() ? "" : checked.error(), c.error);
    }
    records::CallableVersionPin pin{"task", "v1", std::string(64, 'a')};
    EXPECT_TRUE(check_version_pin(pin).has_value());
    std::string upper_case(63, 'a');
    upper_case.push_back('A');
    for (const std::string& digest : std::vector<std::string>{std::string(63, 'a'), std::string(65, 'a'), upper_case}) {
        pin.digest = digest;
        auto checked = check_version_pin(pin);
        ASSERT_FALSE(checked.has_value());
        EXPECT_EQ(checked.error(), "A callable version needs its exact SHA-256 digest.");
    }
}

TEST(CallableLimits, DeclaredTypes) {
    auto many_fields = [](int count, const std::string& prefix) {
        nlohmann::json fields = nlohmann::json::object();
        for (int index = 0; index < count; ++index)
            fields[prefix + std::to_string(index)] = {{"dataType", {{"type", "boolean"}}}, {"required", false}};
        return fields;
    };
    // Five objects of 64 fields, each holding the next: the 257th field is met inside the fifth.
    nlohmann::json wide = {{"type", "boolean"}};
    for (int level = 0; level < 5; ++level) {
        nlohmann::json fields = many_fields(63, "f");
        fields["z"] = {{"dataType", wide}, {"required", true}};
        wide = {{"type", "object"}, {"fields", fields}};
    }
    struct Case {
        const char* name;
        nlohmann::json type;
        const char* error;
    };
    const Case cases[] = {
        {"text of no characters", {{"type", "text"}, {"maxChars", 0}}, "Text limits must be between 1 and 1000000 characters."},
        {"list of 10000 items", {{"type", "array"}, {"items", {{"type", "number"}}}, {"maxItems", 10000}}, ""},
        {"list of 10001 items", {{"type", "array"}, {"items", {{"type", "number"}}}, {"maxItems", 10001}},
         "List limits must be between 1 and 10000 items."},
        {"six nested lists", nested_list_types(6), ""},
        {"seven nested lists", nested_list_types(7), "Interface types may be nested at most six levels."},
        {"65 fields", {{"type", "object"}, {"fields", many_fields(65, "f")}}, "An object may declare at most 64 fields."},
        {"257 fields in all", wide, "An interface type may declare at most 256 fields."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto checked = check_data_type_limits(type_from(c.type));
        EXPECT_EQ(checked.has_value() ? "" : checked.error(), c.error);
    }
}

TEST(CallableLimits, ValueBounds) {
    EXPECT_TRUE(json::check_structure_limits(nested_lists(32, 1)).has_value());
    EXPECT_FALSE(json::check_structure_limits(nested_lists(33, 1)).has_value());
    EXPECT_TRUE(json::check_structure_limits(nlohmann::json(std::vector<int>(99999, 1))).has_value());
    auto crowded = json::check_structure_limits(nlohmann::json(std::vector<int>(100000, 1)));
    ASSERT_FALSE(crowded.has_value());
    EXPECT_EQ(crowded.error(), "Structured data is too deeply nested or contains too many values.");

    nlohmann::json exact = std::string(8388606, 'x');  // with its quotes: 8388608 bytes
    EXPECT_TRUE(check_value_bounds(exact, 8388608, "Typed value").has_value());
    auto over = check_value_bounds(std::string(8388607, 'x'), 8388608, "Typed value");
    ASSERT_FALSE(over.has_value());
    EXPECT_EQ(over.error(), "Typed value exceeds its 8388608-byte limit.");
}

TEST(CallableLimits, TypedValues) {
    nlohmann::json text5 = {{"type", "text"}, {"maxChars", 5}};
    nlohmann::json noted = {{"type", "object"},
                            {"fields", {{"note", {{"dataType", text5}, {"required", false}}},
                                        {"city", {{"dataType", text5}, {"required", true}}}}}};
    nlohmann::json list3 = {{"type", "array"}, {"items", noted}, {"maxItems", 3}};
    struct Case {
        const char* name;
        nlohmann::json type;
        const char* value;  // JSON text, so 3.0 stays a floating-point number
        const char* error;
    };
    const Case cases[] = {
        {"integer", {{"type", "integer"}}, "-3", ""},
        {"3.0 is no integer", {{"type", "integer"}}, "3.0", "value does not match its declared type or size limit."},
        {"1e3 is no integer", {{"type", "integer"}}, "1e3", "value does not match its declared type or size limit."},
        {"3.0 is a number", {{"type", "number"}}, "3.0", ""},
        {"characters, not bytes", text5, "\"caf\\u00e9s\"", ""},
        {"six characters", text5, "\"abcdef\"", "value does not match its declared type or size limit."},
        {"too many items before a wrong item", list3, "[1,2,3,4]",
         "value exceeds its item limit; input is never silently truncated."},
        {"not a list", list3, "{}", "value must be a list."},
        {"missing required field", list3, "[{\"city\":\"Oslo\"},{}]", "value[1].city is required."},
        {"undeclared member first", noted, "{\"zip\":1,\"city\":2}", "value contains an undeclared field."},
        {"optional field holding null", noted, "{\"city\":\"Oslo\",\"note\":null}",
         "value.note does not match its declared type or size limit."},
        {"screened before matched", noted, "{\"password\":\"\"}",
         "Callable data cannot include credentials, local account/session references, or local file paths. Declare "
         "connection requirements instead."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto checked = check_typed_value(type_from(c.type), MUST(json::parse(c.value)));
        EXPECT_EQ(checked.has_value() ? "" : checked.error(), c.error);
    }
}

}  // namespace
}  // namespace tovik::task_calls
