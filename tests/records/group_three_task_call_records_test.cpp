// The records that describe the interface of a callable task, as the publishing,
// preview and version commands read them from their arguments.
#include <gtest/gtest.h>

#include "records/group_three_rows.h"
#include "records/task_calls/permission_requirements.h"
#include "records/task_calls/task_interfaces.h"
#include "records/marketplace/task_library_inputs.h"

namespace tovik::records {
namespace {

// Reads the records of a task's callable interface from JSON and compares the outcome, or the
// record itself, with what is expected. The tests go from the inside out: permissions and ports
// first, then the interface that holds the ports, then the publishing arguments that hold both. A
// failure deep inside comes out in its own wording without a path, so a row for an outer record
// may expect the message of an inner one. The text type below is shared by the port samples.
constexpr const char* text_type = R"({"type":"text","maxChars":200})";

// `extra` is placed before the closing brace, so it must be empty or start with a comma. With an
// empty one the port lacks `targets` and does not read.
std::string port(std::string extra) {
    return std::string(R"({"name":"query","label":"Query","dataType":)") + text_type + R"(,"required":true)" + extra + "}";
}

TEST(GroupThreeTaskCallRecords, PermissionRequirements) {
    expect_rows<PermissionRequirements>({
        {"extra notes", R"({"capabilityIds":[],"browserOrigins":[],"actionApprovalRequired":false,"notes":"n"})",
         "unknown field `notes`, expected one of `capabilityIds`, `browserOrigins`, `actionApprovalRequired`"},
        {"null capabilities", R"({"capabilityIds":null,"browserOrigins":[],"actionApprovalRequired":false})",
         "invalid type: null, expected a sequence"},
        {"number among capabilities", R"({"capabilityIds":[5],"browserOrigins":[],"actionApprovalRequired":false})",
         "invalid type: integer `5`, expected a string"},
        {"empty object", "{}", "missing field `capabilityIds`"},
        {"two lists", "[[],[]]", "invalid length 2, expected struct PermissionRequirements with 3 elements"},
    });
    // Origins are held in a sorted set: `b`, `a`, `a` becomes `a`, `b`, so neither the order nor
    // the repeats of the input come back when the record is written.
    auto permissions =
        read_ok<PermissionRequirements>(R"({"capabilityIds":[],"browserOrigins":["b","a","a"],"actionApprovalRequired":true})");
    EXPECT_EQ(permissions.browser_origins, (std::set<std::string>{"a", "b"}));
    EXPECT_EQ(write_text(permissions), R"({"capabilityIds":[],"browserOrigins":["a","b"],"actionApprovalRequired":true})");
}

TEST(GroupThreeTaskCallRecords, PortsAndSources) {
    const std::string port_keys = ", expected one of `name`, `label`, `dataType`, `required`, `default`, `targets`";
    // `default` may be left out by key, `targets` may not. In array form both need a place: null
    // fills the fifth, and the lack of a sixth value fails on length.
    expect_rows<InputPort>({
        {"without targets", port(""), "missing field `targets`"},
        {"targets as object", port(R"(,"targets":{})"), "invalid type: map, expected a sequence"},
        {"no targets", port(R"(,"targets":[])"), reads},
        {"extra key", port(R"(,"targets":[],"hint":"h")"), "unknown field `hint`" + port_keys},
        {"failing data type", R"({"name":"q","label":"Q","dataType":{"type":"text"},"required":true,"targets":[]})",
         "missing field `maxChars`"},
        {"five elements", std::string(R"(["q","Q",)") + text_type + ",true,null]",
         "invalid length 5, expected struct InputPort with 6 elements"},
    });
    // A null default counts as no default, the same as an absent key, while `false` is kept as a
    // JSON value. Code that uses the field must test for presence, not for truth.
    EXPECT_FALSE(read_ok<InputPort>(port(R"(,"default":null,"targets":[])")).default_value.has_value());
    EXPECT_FALSE(read_ok<InputPort>(port(R"(,"targets":[])")).default_value.has_value());
    EXPECT_EQ(read_ok<InputPort>(port(R"(,"default":false,"targets":[])")).default_value, nlohmann::json(false));

    const std::string variant_tags = ", expected `action_config` or `step_input`";
    // The `kind` is settled before the other fields are read, so a wrong tag is reported even
    // though a faulty `inputKey` stands ahead of it. Array lengths leave the tag out:
    // `["step_input","s"]` counts as 1 of 2, and `["action_config","a","p","x"]` as 3. An empty
    // array has no tag and reports the missing `kind`.
    expect_rows<InputTarget>({
        {"step input", R"({"kind":"step_input","stepId":"s","inputKey":"i"})", reads},
        {"without kind", R"({"stepId":"s","inputKey":"i"})", "missing field `kind`"},
        {"camel-case kind", R"({"kind":"stepInput","stepId":"s","inputKey":"i"})", "unknown variant `stepInput`" + variant_tags},
        {"numeric kind", R"({"kind":1})", "invalid type: integer `1`, expected variant identifier"},
        {"without input key", R"({"kind":"step_input","stepId":"s"})", "missing field `inputKey`"},
        {"extra key", R"({"kind":"action_config","actionId":"a","pointer":"/p","extra":1})",
         "unknown field `extra`, expected `actionId` or `pointer`"},
        {"tag decides first", R"({"inputKey":5,"kind":"nope"})", "unknown variant `nope`" + variant_tags},
        {"array form", R"(["step_input","s","i"])", reads},
        {"short array", R"(["step_input","s"])", "invalid length 1, expected struct variant InputTarget::StepInput with 2 elements"},
        {"short action array", R"(["action_config"])",
         "invalid length 0, expected struct variant InputTarget::ActionConfig with 2 elements"},
        {"long array", R"(["action_config","a","p","x"])", "invalid length 3, expected 2 elements in sequence"},
        {"empty array", "[]", "missing field `kind`"},
        {"as text", R"("step_input")", "invalid type: string \"step_input\", expected internally tagged enum InputTarget"},
        {"null", "null", "invalid type: null, expected internally tagged enum InputTarget"},
        {"boolean", "true", "invalid type: boolean `true`, expected internally tagged enum InputTarget"},
    });
    ASSERT_TRUE(std::holds_alternative<StepInputTarget>(read_ok<InputTarget>(R"({"kind":"step_input","stepId":"s","inputKey":"i"})")));

    // Unknown keys are reported before missing ones: the row with `outputkey` also lacks
    // `outputKey`, yet the unknown key is what it names. `pointer` may be absent or null in an
    // object but needs its place in an array.
    expect_rows<OutputSource>({
        {"null pointer", R"({"stepId":"s","outputKey":"o","pointer":null})", reads},
        {"without pointer", R"({"stepId":"s","outputKey":"o"})", reads},
        {"without output key", R"({"stepId":"s"})", "missing field `outputKey`"},
        {"lower-case key", R"({"stepId":"s","outputkey":"o"})",
         "unknown field `outputkey`, expected one of `stepId`, `outputKey`, `pointer`"},
        {"two texts", R"(["s","o"])", "invalid length 2, expected struct OutputSource with 3 elements"},
    });
    expect_rows<OutputPort>({
        {"source by position", std::string(R"({"name":"n","label":"l","dataType":)") + text_type +
                                   R"(,"required":false,"source":["s","o",null]})", reads},
        {"four elements", std::string(R"(["n","l",)") + text_type + ",false]",
         "invalid length 4, expected struct OutputPort with 5 elements"},
    });
}

TEST(GroupThreeTaskCallRecords, InterfacesPinsAndPublishing) {
    // Object and array forms may be mixed at different depths: the last row puts an object port
    // with an array target beside an array port with an object source.
    expect_rows<Interface>({
        {"extra version", R"({"inputs":[],"outputs":[],"version":1})", "unknown field `version`, expected `inputs` or `outputs`"},
        {"one element", "[[]]", "invalid length 1, expected struct Interface with 2 elements"},
        {"input as text", R"({"inputs":["q"],"outputs":[]})", "invalid type: string \"q\", expected struct InputPort"},
        {"output as number", R"({"inputs":[],"outputs":[1]})", "invalid type: integer `1`, expected struct OutputPort"},
        {"ports in both forms", R"({"inputs":[)" + port(R"(,"targets":[["step_input","s","i"]])") +
                                    R"(],"outputs":[["n","l",{"type":"boolean"},true,{"stepId":"s","outputKey":"o"}]]})", reads},
    });
    // The failure text says `VersionPin`, which is not the C++ name, so the expected wording has
    // to follow the reader's message and not the type.
    expect_rows<CallableVersionPin>({
        {"fourth key", R"({"taskId":"t","versionId":"v","digest":"d","extra":1})",
         "unknown field `extra`, expected one of `taskId`, `versionId`, `digest`"},
        {"two elements", R"(["t","v"])", "invalid length 2, expected struct VersionPin with 3 elements"},
    });
    const std::string publish_keys = ", expected one of `taskId`, `expectedSnapshotDigest`, `interface`, `permissions`";
    // By position, `[[],[]]` is an interface without ports and `[[],[],false]` are permissions
    // without entries. Both read, as the reader sets no minimum.
    expect_rows<PublishTaskCallableInput>({
        {"by position", R"(["t","d",[[],[]],[[],[],false]])", reads},
        {"three elements", R"(["t","d",[[],[]]])", "invalid length 3, expected struct PublishTaskCallableInput with 4 elements"},
        {"extra key", R"({"taskId":"t","expectedSnapshotDigest":"d","interface":[[],[]],"permissions":[[],[],false],"x":1})",
         "unknown field `x`" + publish_keys},
    });
}

}  // namespace
}  // namespace tovik::records
