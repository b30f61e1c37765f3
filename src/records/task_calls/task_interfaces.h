#pragma once
// The interface that a callable task publishes (its typed input and output ports, where
// each input is delivered and where each output comes from), and the records that move
// values across a call: the bindings of the calling side and the injected inputs of the
// called side. Every record here refuses unknown keys.

#include <optional>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "records/task_calls/callable_types.h"
#include "records/engine/record_declaration.h"

namespace tovik::records {

// The value is placed at JSON pointer `pointer` inside the settings of action `actionId`.
struct ActionConfigTarget {
    std::string action_id;
    std::string pointer;
};
// The value becomes input `inputKey` of plan step `stepId` (named "InputTarget::StepInput";
// not the worker editor's step input).
struct StepInputTarget {
    std::string step_id;
    std::string input_key;
};
using InputTarget = std::variant<ActionConfigTarget, StepInputTarget>;

struct LiteralSource {
    nlohmann::json value;  // null is a value
};
struct StepOutputSource {
    std::string step_id;
    std::string output_key;
    std::optional<std::string> pointer;  // none takes the whole output
};
using InputSource = std::variant<LiteralSource, StepOutputSource>;

struct OutputSource {
    std::string step_id;
    std::string output_key;
    std::optional<std::string> pointer;
};

struct InputPort {
    std::string name;
    std::string label;
    DataType data_type;
    bool required = false;
    std::optional<nlohmann::json> default_value;  // `default`; null reads as none
    std::vector<InputTarget> targets;
};

struct OutputPort {
    std::string name;
    std::string label;
    DataType data_type;
    bool required = false;
    OutputSource source;
};

struct Interface {
    std::vector<InputPort> inputs;
    std::vector<OutputPort> outputs;
};

// On the calling side: which value a call passes to one input of the called interface.
struct InputBinding {
    std::string input;
    InputSource source;
};

// On the called side: one input value as it was placed into one step input.
struct InjectedInput {
    std::string step_id;
    std::string input_key;
    std::string input_name;
    nlohmann::json value;  // null is a value
};

const TaggedSpec& tagged_spec(std::type_identity<InputTarget>);
const TaggedSpec& tagged_spec(std::type_identity<InputSource>);
const RecordSpec& record_spec(std::type_identity<ActionConfigTarget>);
const RecordSpec& record_spec(std::type_identity<StepInputTarget>);
const RecordSpec& record_spec(std::type_identity<LiteralSource>);
const RecordSpec& record_spec(std::type_identity<StepOutputSource>);
const RecordSpec& record_spec(std::type_identity<OutputSource>);
const RecordSpec& record_spec(std::type_identity<InputPort>);
const RecordSpec& record_spec(std::type_identity<OutputPort>);
const RecordSpec& record_spec(std::type_identity<Interface>);
const RecordSpec& record_spec(std::type_identity<InputBinding>);
const RecordSpec& record_spec(std::type_identity<InjectedInput>);

}  // namespace tovik::records
