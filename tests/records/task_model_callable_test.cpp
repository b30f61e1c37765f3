// Callable tasks: declared types, interfaces and ports, targets, sources and bindings,
// call configurations, snapshots, frozen invocations and the publishing input.
#include <gtest/gtest.h>

#include "json/parse.h"
#include "records/record_cases.h"
#include "records/task_calls/task_calls.h"
#include "records/marketplace/task_library_inputs.h"

namespace tovik::records {
namespace {

// Holds plain pointers and owns no text, so strings built for a row must outlive the loop that
// reads it.
struct TaskModelCallableCase {
    const char* name;
    const char* json;
    const char* expected;  // "reads" or the failure text
};

// `T` cannot be deduced from the rows, so callers name it. A row whose text is not valid JSON ends
// the helper at once and leaves later rows unchecked, whereas a wrong outcome is recorded and the
// loop goes on.
template <class T>
void expect_task_model_callable_cases(std::initializer_list<TaskModelCallableCase> cases) {
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto value = json::parse(c.json);
        ASSERT_TRUE(value.has_value()) << value.error();
        EXPECT_EQ(outcome(read_from_value<T>(*value)), c.expected);
    }
}

constexpr const char* pin = R"({"taskId":"t","versionId":"v","digest":"d"})";
constexpr const char* text_type = R"({"type":"text","maxChars":80})";
// The two targets use the two accepted spellings: an object with a `kind` key, and an array whose
// first element is the kind. The pinned text further down expects both to be written as objects.
constexpr const char* input_port =
    R"({"name":"query","label":"Query","dataType":{"type":"text","maxChars":80},"required":true,"default":"shoes",)"
    R"("targets":[{"kind":"step_input","stepId":"s1","inputKey":"q"},["action_config","a1","/url"]]})";
constexpr const char* output_port =
    R"({"name":"items","label":"Items","dataType":{"type":"array","items":{"type":"boolean"},"maxItems":5},)"
    R"("required":false,"source":{"stepId":"s2","outputKey":"items","pointer":null}})";

std::string interface_text() {
    return concat({R"({"inputs":[)", input_port, R"(],"outputs":[)", output_port, "]}"});
}

// The plan's keys are deliberately out of order (`b` before `a`) so that the pinned text can show
// them being sorted. All nine snapshot keys are present, and the pin and the ports come from the
// constants above, so editing one of those also changes the pinned bytes.
std::string snapshot_text() {
    return concat({R"({"schemaVersion":1,"taskId":"t","planVersionId":"pv","title":"T","plan":{"b":1,"a":null},)"
                   R"("actions":[{"id":"a1","position":0,"stepType":"open_page","label":"Open","config":{},"enabled":true}],)"
                   R"("interface":)",
                   interface_text(),
                   R"(,"permissions":{"capabilityIds":["browser.open_page"],"browserOrigins":[],"actionApprovalRequired":false},)"
                   R"("dependencies":[{"actionId":"a9","target":)",
                   pin, "}]}"});
}

TEST(TaskModelCallable, GenericCases) {
    expect_generic_cases<CallableVersionPin>(pin);
    expect_generic_cases<DependencyPin>(concat({R"({"actionId":"a","target":)", pin, "}"}));
    expect_generic_cases<ObjectField>(concat({R"({"dataType":)", text_type, R"(,"required":true})"}));
    expect_generic_cases<InputPort>(input_port);
    expect_generic_cases<OutputPort>(output_port);
    expect_generic_cases<OutputSource>(R"({"stepId":"s","outputKey":"o","pointer":"/0"})");
    expect_generic_cases<Interface>(interface_text());
    expect_generic_cases<InputBinding>(R"({"input":"query","source":{"kind":"literal","value":[1]}})");
    expect_generic_cases<InjectedInput>(R"({"stepId":"s","inputKey":"k","inputName":"n","value":{"b":1,"a":2}})");
    expect_generic_cases<CallConfiguration>(
        concat({R"({"target":)", pin,
                R"(,"inputBindings":[{"input":"q","source":{"kind":"step_output","stepId":"s","outputKey":"o","pointer":null}}],)"
                R"("waitForResult":true,"failureBehavior":"pause"})"}));
    expect_generic_cases<Snapshot>(snapshot_text());
    // This sample carries `inheritedAuthority`, the one key of the record that may be left off.
    expect_generic_cases<FrozenInvocation>(
        R"({"definition":)" + snapshot_text() +
        R"(,"inputs":{"q":1},"actions":[],"injectedInputs":[],"provenance":{"q":null},)"
        R"("inheritedAuthority":{"authorityId":"a","origins":["https://a.example"]}})");
    expect_generic_cases<PublishTaskCallableInput>(
        R"({"taskId":"t","expectedSnapshotDigest":"d","interface":{"inputs":[],"outputs":[]},)"
        R"("permissions":{"capabilityIds":[],"browserOrigins":[],"actionApprovalRequired":true}})");
    // These three types choose their variant by a tag, `type` or `kind`, and therefore go through
    // the tagged helper instead of the plain one.
    expect_tagged_generic_cases<DataType>(text_type);
    expect_tagged_generic_cases<InputTarget>(R"({"kind":"action_config","actionId":"a","pointer":"/x"})");
    expect_tagged_generic_cases<InputSource>(R"({"kind":"step_output","stepId":"s","outputKey":"o","pointer":"/p"})");
}

TEST(TaskModelCallable, DataTypes) {
    // Strictness differs by variant: `text` refuses an extra key while `integer` ignores it. An
    // unknown key is reported ahead of a missing one, as the `item` row shows. In the array form
    // the tag is not counted, so `["text",10,20]` has length 2 and `["array",{"type":"boolean"}]`
    // length 1. A limit of 0 reads, so reading checks that a limit is a non-negative integer, not
    // that it is useful.
    expect_task_model_callable_cases<DataType>({
        {"text", R"({"type":"text","maxChars":2000})", "reads"},
        {"text without limit", R"({"type":"text"})", "missing field `maxChars`"},
        {"text extra key", R"({"type":"text","maxChars":2000,"extra":1})", "unknown field `extra`, expected `maxChars`"},
        {"integer ignores keys", R"({"type":"integer","maxChars":5})", "reads"},
        {"array without items", R"({"type":"array","maxItems":10})", "missing field `items`"},
        {"array without limit", R"({"type":"array","items":{"type":"boolean"}})", "missing field `maxItems`"},
        {"array misspelt", R"({"type":"array","item":{"type":"boolean"},"maxItems":3})",
         "unknown field `item`, expected `items` or `maxItems`"},
        {"nested arrays", R"({"type":"array","items":{"type":"array","items":{"type":"number"},"maxItems":3},"maxItems":2})",
         "reads"},
        {"empty object", R"({"type":"object","fields":{}})", "reads"},
        {"fields as list", R"({"type":"object","fields":[]})", "invalid type: sequence, expected a map"},
        {"object without fields", R"({"type":"object"})", "missing field `fields`"},
        {"field without required", R"({"type":"object","fields":{"a":{"dataType":{"type":"number"}}}})",
         "missing field `required`"},
        {"field extra key", R"({"type":"object","fields":{"a":{"dataType":{"type":"number"},"required":true,"label":"x"}}})",
         "unknown field `label`, expected `dataType` or `required`"},
        {"field as array", R"({"type":"object","fields":{"a":[{"type":"number"},true]}})", "reads"},
        {"capital tag", R"({"type":"Text","maxChars":5})",
         "unknown variant `Text`, expected one of `text`, `integer`, `number`, `boolean`, `array`, `object`"},
        {"quoted", R"("text")", "invalid type: string \"text\", expected internally tagged enum DataType"},
        {"negative limit", R"({"type":"text","maxChars":-1})", "invalid value: integer `-1`, expected usize"},
        {"fraction limit", R"({"type":"text","maxChars":1.5})", "invalid type: floating point `1.5`, expected usize"},
        {"zero limit", R"({"type":"text","maxChars":0})", "reads"},
        {"integer with element", R"(["integer",1])", "invalid length 1, expected 0 elements in sequence"},
        {"text with two", R"(["text",10,20])", "invalid length 2, expected 1 element in sequence"},
        {"text without element", R"(["text"])", "invalid length 0, expected struct variant DataType::Text with 1 element"},
        {"array short", R"(["array",{"type":"boolean"}])",
         "invalid length 1, expected struct variant DataType::Array with 2 elements"},
    });
    auto object = read_from_text<DataType>(
        R"({"type":"object","fields":{"b":{"dataType":{"type":"boolean"},"required":false},)"
        R"("a":{"dataType":{"type":"text","maxChars":64},"required":true}}})");
    ASSERT_TRUE(object.has_value()) << object.error();
    // Object fields are written sorted by name, whatever order they arrived in: `b` then `a` in
    // the input becomes `a` then `b`.
    EXPECT_EQ(write_text(*object),
              R"({"type":"object","fields":{"a":{"dataType":{"type":"text","maxChars":64},"required":true},)"
              R"("b":{"dataType":{"type":"boolean"},"required":false}}})");
    // The array form is accepted on input only; writing turns it back into the tagged object.
    auto list = read_from_text<DataType>(R"(["array",{"type":"text","maxChars":80},20])");
    ASSERT_TRUE(list.has_value()) << list.error();
    // Writing from a copy shows that the nested element type travels with it, not just the outer
    // variant and its limit.
    DataType copy = *list;
    EXPECT_EQ(write_text(copy), R"({"type":"array","items":{"type":"text","maxChars":80},"maxItems":20})");
}

TEST(TaskModelCallable, PortsTargetsAndSources) {
    // When several keys are missing, the first in declared order is named, here `label` before
    // `targets`. `default` may be left out of an object, but the array form is positional and has
    // to hold all six values.
    expect_task_model_callable_cases<InputPort>({
        {"without default", R"({"name":"n","label":"l","dataType":{"type":"number"},"required":false,"targets":[]})", "reads"},
        {"extra description", R"({"name":"n","label":"l","dataType":{"type":"number"},"required":false,"targets":[],"description":"d"})",
         "unknown field `description`, expected one of `name`, `label`, `dataType`, `required`, `default`, `targets`"},
        {"without targets", R"({"name":"n","label":"l","dataType":{"type":"number"},"required":false})",
         "missing field `targets`"},
        {"without label and targets", R"({"name":"n","dataType":{"type":"number"},"required":false})",
         "missing field `label`"},
        {"five elements", R"(["n","l",{"type":"number"},false,null])",
         "invalid length 5, expected struct InputPort with 6 elements"},
        {"four elements", R"(["n","l",{"type":"number"},false])",
         "invalid length 4, expected struct InputPort with 6 elements"},
    });
    auto port = read_from_text<InputPort>(R"({"name":"n","label":"l","dataType":{"type":"number"},"required":false,"targets":[]})");
    ASSERT_TRUE(port.has_value());
    // An absent default is written as an explicit null, so the text has the same keys with or
    // without one.
    EXPECT_EQ(write_text(*port), R"({"name":"n","label":"l","dataType":{"type":"number"},"required":false,"default":null,"targets":[]})");
    // A default of 0 must survive as the number 0 and not be taken for an absent value. The port
    // is declared `boolean` and still reads, so reading does not compare a default with the
    // declared type.
    auto zero = read_from_value<InputPort>(json::parse(R"(["n","l",["boolean"],true,0,[]])").value());
    ASSERT_TRUE(zero.has_value()) << zero.error();
    EXPECT_EQ(zero->default_value, nlohmann::json(0));

    // Both lists must be present even when empty, and permissions are not accepted inside an
    // interface.
    expect_task_model_callable_cases<Interface>({
        {"only inputs", R"({"inputs":[]})", "missing field `outputs`"},
        {"empty arrays", R"([[],[]])", "reads"},
        {"permissions", R"({"inputs":[],"outputs":[],"permissions":{}})",
         "unknown field `permissions`, expected `inputs` or `outputs`"},
    });
    // Output ports have no default, so the key that input ports accept is refused here as unknown.
    expect_task_model_callable_cases<OutputPort>({
        {"default refused", R"({"name":"n","label":"l","dataType":{"type":"number"},"required":true,"source":{"stepId":"s","outputKey":"o"},"default":1})",
         "unknown field `default`, expected one of `name`, `label`, `dataType`, `required`, `source`"},
        {"required text", R"({"name":"n","label":"l","dataType":{"type":"number"},"required":"yes","source":["s","o",null]})",
         "invalid type: string \"yes\", expected a boolean"},
    });
    // In the array form a missing pointer has to be spelled as null; leaving the element off is a
    // length error.
    expect_task_model_callable_cases<OutputSource>({
        {"two elements", R"(["s","items"])", "invalid length 2, expected struct OutputSource with 3 elements"},
        {"null pointer element", R"(["s","items",null])", "reads"},
    });
    // The tag may stand anywhere in the object, so the variant can only be chosen once the keys
    // before it have been kept. `step_output` is a kind of source, not of target, and is refused.
    // A tag that is not a string fails on its type before any variant is looked up.
    expect_task_model_callable_cases<InputTarget>({
        {"tag after keys", R"({"stepId":"s2","kind":"step_input","inputKey":"items"})", "reads"},
        {"config without pointer", R"({"kind":"action_config","actionId":"a1"})", "missing field `pointer`"},
        {"output kind", R"({"kind":"step_output","stepId":"s"})",
         "unknown variant `step_output`, expected `action_config` or `step_input`"},
        {"numeric kind", R"({"kind":3,"stepId":"s","inputKey":"k"})", "invalid type: integer `3`, expected variant identifier"},
        {"array form", R"(["step_input","s2","items"])", "reads"},
    });
    // A null literal is a real value, whereas a literal without `value` is an error. Keys of one
    // variant are refused in the other, so a binding cannot mix a literal with a step reference.
    expect_task_model_callable_cases<InputSource>({
        {"literal null", R"({"kind":"literal","value":null})", "reads"},
        {"literal without value", R"({"kind":"literal"})", "missing field `value`"},
        {"literal note", R"({"kind":"literal","value":1,"note":"x"})", "unknown field `note`, expected `value`"},
        {"value and step", R"({"kind":"literal","value":1,"stepId":"s"})", "unknown field `stepId`, expected `value`"},
        {"output with value", R"({"kind":"step_output","stepId":"s","outputKey":"o","value":1})",
         "unknown field `value`, expected one of `stepId`, `outputKey`, `pointer`"},
        {"output short", R"(["step_output","s1","items"])",
         "invalid length 2, expected struct variant InputSource::StepOutput with 3 elements"},
        {"capital tag", R"({"kind":"Literal","value":1})", "unknown variant `Literal`, expected `literal` or `step_output`"},
        {"boolean tag", R"({"kind":true,"value":1})", "invalid type: boolean `true`, expected variant identifier"},
    });
    // Leaves `pointer` out, which the object form allows although the array form above does not.
    auto source = read_from_text<InputSource>(R"({"kind":"step_output","stepId":"s","outputKey":"o"})");
    ASSERT_TRUE(source.has_value());
    // Two writers, two orders: `write_text` keeps the declared key order (`stepId`, `outputKey`,
    // `pointer`), while the value form sorts the keys. Compare or hash texts from the same writer
    // only.
    EXPECT_EQ(write_text(*source), R"({"kind":"step_output","stepId":"s","outputKey":"o","pointer":null})");
    EXPECT_EQ(json::to_text(to_value(*source)), R"({"kind":"step_output","outputKey":"o","pointer":null,"stepId":"s"})");
    EXPECT_EQ(write_text(InputSource{LiteralSource{nullptr}}), R"({"kind":"literal","value":null})");
    auto injected = read_from_text<InjectedInput>(R"({"stepId":"s","inputKey":"k","inputName":"n","value":{"b":1,"a":2}})");
    ASSERT_TRUE(injected.has_value());
    // Free-form JSON inside a record is sorted by key even in the declared-order text:
    // `{"b":1,"a":2}` comes out as `{"a":2,"b":1}`.
    EXPECT_EQ(write_text(*injected), R"({"stepId":"s","inputKey":"k","inputName":"n","value":{"a":2,"b":1}})");
}

TEST(TaskModelCallable, CallConfigurationsAndPublishing) {
    // Starts with a comma because it is spliced in after the target. Both levels use the array
    // form: the binding is input `q`, and its source is the literal `shoes`.
    const std::string bindings = R"(,"inputBindings":[["q",["literal","shoes"]]])";
    // The `c_str()` pointer stays valid because the temporary string lives until the end of this
    // whole statement, which includes the helper's run. Moving the row into a named list would
    // leave it dangling.
    expect_task_model_callable_cases<CallConfiguration>({
        {"not waiting", concat({R"({"target":)", pin, bindings, R"(,"waitForResult":false,"failureBehavior":"stop"})"}).c_str(),
         "reads"},
    });
    // Here `json` is just the tail of an object, including its closing brace, so these rows cannot
    // go through the shared helper. Each is joined to the same target and bindings first, which
    // keeps the difference between rows visible.
    for (const TaskModelCallableCase& c : std::initializer_list<TaskModelCallableCase>{
             {"retry reads", R"(,"waitForResult":true,"failureBehavior":"retry"})", "reads"},
             {"label refused", R"(,"waitForResult":true,"failureBehavior":"stop","label":"x"})",
              "unknown field `label`, expected one of `target`, `inputBindings`, `waitForResult`, `failureBehavior`"},
             {"without behaviour", R"(,"waitForResult":true})", "missing field `failureBehavior`"},
         }) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(outcome(read_from_value<CallConfiguration>(
                      json::parse(concat({R"({"target":)", pin, bindings, c.json})).value())),
                  c.expected);
    }
    // Unknown keys are refused at the nested levels too, in the pin and in a single binding, and
    // the message lists the keys of that inner record.
    expect_task_model_callable_cases<CallConfiguration>({
        {"without bindings", R"({"target":{"taskId":"t","versionId":"v","digest":"d"},"waitForResult":true,"failureBehavior":"stop"})",
         "missing field `inputBindings`"},
        {"pin extra key", R"({"target":{"taskId":"t","versionId":"v","digest":"d","packageId":"p"},"inputBindings":[],"waitForResult":true,"failureBehavior":"stop"})",
         "unknown field `packageId`, expected one of `taskId`, `versionId`, `digest`"},
        {"binding extra key", R"({"target":["t","v","d"],"inputBindings":[{"input":"q","source":["literal",1],"mode":"x"}],"waitForResult":true,"failureBehavior":"stop"})",
         "unknown field `mode`, expected `input` or `source`"},
    });
    // None of the four values has a fallback in the array form.
    expect_task_model_callable_cases<CallConfiguration>({
        {"three elements", R"([["t","v","d"],[],true])", "invalid length 3, expected struct CallConfiguration with 4 elements"},
    });
    // With both the digest and the permissions absent, the digest is reported because it is
    // declared first. Key names match by exact case, so `TaskId` beside `taskId` is an unknown
    // key, not a duplicate.
    expect_task_model_callable_cases<PublishTaskCallableInput>({
        {"two missing", R"({"taskId":"t","interface":{"inputs":[],"outputs":[]}})", "missing field `expectedSnapshotDigest`"},
        {"case differs", R"({"taskId":"t","TaskId":"t"})",
         "unknown field `TaskId`, expected one of `taskId`, `expectedSnapshotDigest`, `interface`, `permissions`"},
    });
}

// A started call stores these bytes beside their SHA-256.
TEST(TaskModelCallable, FrozenInvocationTextIsPinned) {
    // Mixes what the reader tolerates: keys out of order, an action in array form, a null
    // `provenance` and no inherited authority. The text below is what all of this must settle
    // into.
    const std::string stored =
        R"({"definition":)" + snapshot_text() +
        R"(,"inputs":{"zeta":[1,2],"alpha":{"y":true,"x":null}},"actions":[["a1",0,"open_page","Open",{"url":"https://a.example"},true]],)"
        R"("injectedInputs":[{"stepId":"s1","inputKey":"q","inputName":"alpha","value":"é\n"}],"provenance":null})";
    auto invocation = read_from_text<FrozenInvocation>(stored);
    ASSERT_TRUE(invocation.has_value()) << invocation.error();
    // Record keys stand in declared order, keys of free-form JSON are sorted, and array forms are
    // expanded to objects. The `é` is written as itself and the newline stays an escape. Any
    // difference in these bytes would give the same call another digest, so a writer change that
    // breaks this text affects calls already stored.
    const std::string pinned =
        R"({"definition":{"schemaVersion":1,"taskId":"t","planVersionId":"pv","title":"T","plan":{"a":null,"b":1},)"
        R"("actions":[{"id":"a1","position":0,"stepType":"open_page","label":"Open","config":{},"enabled":true}],)"
        R"("interface":{"inputs":[{"name":"query","label":"Query","dataType":{"type":"text","maxChars":80},)"
        R"("required":true,"default":"shoes","targets":[{"kind":"step_input","stepId":"s1","inputKey":"q"},)"
        R"({"kind":"action_config","actionId":"a1","pointer":"/url"}]}],"outputs":[{"name":"items","label":"Items",)"
        R"("dataType":{"type":"array","items":{"type":"boolean"},"maxItems":5},"required":false,)"
        R"("source":{"stepId":"s2","outputKey":"items","pointer":null}}]},"permissions":{"capabilityIds":)"
        R"(["browser.open_page"],"browserOrigins":[],"actionApprovalRequired":false},"dependencies":[{"actionId":"a9",)"
        R"("target":{"taskId":"t","versionId":"v","digest":"d"}}]},"inputs":{"alpha":{"x":null,"y":true},"zeta":[1,2]},)"
        R"("actions":[{"id":"a1","position":0,"stepType":"open_page","label":"Open","config":{"url":"https://a.example"},)"
        R"("enabled":true}],"injectedInputs":[{"stepId":"s1","inputKey":"q","inputName":"alpha","value":"é\n"}],)"
        R"("provenance":null})";
    EXPECT_EQ(write_text(*invocation), pinned);

    // The origins are passed with `b` first and expected with `a` first, so their order on input
    // cannot alter the stored bytes.
    invocation->inherited_authority = InheritedBrowserAuthority{"auth", {"https://b.example", "https://a.example"}};
    // The expected text is the pinned one without its final brace plus the new key. An absent
    // authority therefore adds nothing at all, unlike `pointer` or `default`, which are written as
    // null.
    EXPECT_EQ(write_text(*invocation),
              pinned.substr(0, pinned.size() - 1) +
                  R"(,"inheritedAuthority":{"authorityId":"auth","origins":["https://a.example","https://b.example"]}})");
    auto again = read_from_text<FrozenInvocation>(write_text(*invocation));
    ASSERT_TRUE(again.has_value()) << again.error();
    // Reading back what was written and writing it again must give the same text, otherwise a
    // stored call would change on each pass.
    EXPECT_EQ(write_text(*again), write_text(*invocation));

    // An explicit null authority reads as absent and is dropped on writing, so both spellings end
    // in the same bytes.
    auto with_null = read_from_text<FrozenInvocation>(pinned.substr(0, pinned.size() - 1) + R"(,"inheritedAuthority":null})");
    ASSERT_TRUE(with_null.has_value()) << with_null.error();
    EXPECT_EQ(write_text(*with_null), pinned);
    // A repeated key among the inputs is no error; the later value replaces the earlier, so
    // `[1,2]` followed by 3 leaves 3. The 12 is the length of `"zeta":[1,2]`.
    auto last_wins = read_from_text<FrozenInvocation>(
        std::string(pinned).replace(pinned.find(R"("zeta":[1,2])"), 12, R"("zeta":[1,2],"zeta":3)"));
    ASSERT_TRUE(last_wins.has_value()) << last_wins.error();
    EXPECT_EQ(last_wins->inputs.at("zeta"), nlohmann::json(3));
    // `provenance` may be null but not missing. The 18 characters removed are
    // `,"provenance":null`, and the expected column equals the length of the shortened text, which
    // places the failure at the closing brace. Columns count bytes, as `size()` does, so `é` takes
    // more than one.
    EXPECT_EQ(outcome(read_from_text<FrozenInvocation>(
                  std::string(pinned).replace(pinned.rfind(R"(,"provenance":null)"), 18, ""))),
              "missing field `provenance` at line 1 column " + std::to_string(pinned.size() - 18));
    // Compares the first 22 characters only, up to the space after the comma, so the list of
    // accepted keys and the position that follow are not pinned here.
    EXPECT_EQ(outcome(read_from_text<FrozenInvocation>(
                  std::string(pinned).replace(pinned.size() - 1, 1, R"(,"note":1})"))).substr(0, 22),
              "unknown field `note`, ");

    // The array form needs the first five values; the inherited authority may be left off.
    nlohmann::json array = nlohmann::json::array();
    // Position decides the meaning in the array form, so the keys must be listed in declared
    // order. Starting from the value form supplies each element in a shape the reader accepts.
    for (const char* key : {"definition", "inputs", "actions", "injectedInputs", "provenance"})
        array.push_back(to_value(*with_null)[key]);
    auto from_array = read_from_value<FrozenInvocation>(array);
    ASSERT_TRUE(from_array.has_value()) << from_array.error();
    EXPECT_EQ(write_text(*from_array), pinned);
    // Index 4 is `provenance`. With four values left a required one is missing, and the message
    // still counts all six, including the optional authority.
    array.erase(4);
    EXPECT_EQ(outcome(read_from_value<FrozenInvocation>(array)),
              "invalid length 4, expected struct FrozenInvocation with 6 elements");
    nlohmann::json snapshot_array = nlohmann::json::array();
    // Takes the order from the record's own key list instead of repeating it, so the array follows
    // the declaration.
    for (std::string_view key : record_spec(std::type_identity<Snapshot>{}).keys)
        snapshot_array.push_back(to_value(with_null->definition)[std::string(key)]);
    // Removes the last of the nine values, `dependencies`. A snapshot has no optional tail, so
    // eight values are already too few, in contrast to the invocation, which reads with its last
    // one left off.
    snapshot_array.erase(8);
    EXPECT_EQ(outcome(read_from_value<Snapshot>(snapshot_array)), "invalid length 8, expected struct Snapshot with 9 elements");
}

}  // namespace
}  // namespace tovik::records
