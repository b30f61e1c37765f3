/*
 * Describes how values enter and leave a callable task: its ports, the places an input is written
 * to, and the sources that values come from. InputTarget and InputSource are choices told apart by
 * the key "kind", whose value selects one of the record tables. Those four tables use the variant
 * naming, while the untagged records do not. All the records refuse undeclared keys.
 */
#include "records/task_calls/task_interfaces.h"

#include "records/engine/json_forms.h"

namespace tovik::records {

// The pointer is required here, whereas the pointers of the step output sources further down are
// optional.
const RecordSpec& record_spec(std::type_identity<ActionConfigTarget>) {
    static const RecordSpec spec = make_record_spec(
        "InputTarget::ActionConfig",
        {required<&ActionConfigTarget::action_id>("actionId"), required<&ActionConfigTarget::pointer>("pointer")},
        UnknownKeys::refuse, RecordNaming::variant);
    return spec;
}

// Addresses an input by step and key alone; a "pointer" in this form is an undeclared key and is
// refused.
const RecordSpec& record_spec(std::type_identity<StepInputTarget>) {
    static const RecordSpec spec = make_record_spec(
        "InputTarget::StepInput",
        {required<&StepInputTarget::step_id>("stepId"), required<&StepInputTarget::input_key>("inputKey")},
        UnknownKeys::refuse, RecordNaming::variant);
    return spec;
}

// {"kind":"step_input","stepId":"s1","inputKey":"q"} is read with the StepInputTarget table, so an
// actionId beside these keys is refused even though the other kind declares it. Both kinds carry
// data, so neither entry is a nullptr.
const TaggedSpec& tagged_spec(std::type_identity<InputTarget>) {
    // The tags in the order that the unknown-variant failure lists them.
    static const TaggedSpec spec{"InputTarget",
                                 "kind",
                                 {
                                     {"action_config", &record_spec(std::type_identity<ActionConfigTarget>{})},
                                     {"step_input", &record_spec(std::type_identity<StepInputTarget>{})},
                                 }};
    return spec;
}

// The value key must be present, so a literal source cannot leave its value to be assumed.
const RecordSpec& record_spec(std::type_identity<LiteralSource>) {
    static const RecordSpec spec = make_record_spec("InputSource::Literal", {required<&LiteralSource::value>("value")},
                                                    UnknownKeys::refuse, RecordNaming::variant);
    return spec;
}

const RecordSpec& record_spec(std::type_identity<StepOutputSource>) {
    using S = StepOutputSource;
    // Without a pointer the source names the step's output by its key only; stepId and outputKey
    // are needed either way.
    static const RecordSpec spec = make_record_spec(
        "InputSource::StepOutput",
        {required<&S::step_id>("stepId"), required<&S::output_key>("outputKey"), optional<&S::pointer>("pointer")},
        UnknownKeys::refuse, RecordNaming::variant);
    return spec;
}

// Fetching the two tables here also builds them if they have not been used yet, so no earlier call
// is needed.
const TaggedSpec& tagged_spec(std::type_identity<InputSource>) {
    static const TaggedSpec spec{"InputSource",
                                 "kind",
                                 {
                                     {"literal", &record_spec(std::type_identity<LiteralSource>{})},
                                     {"step_output", &record_spec(std::type_identity<StepOutputSource>{})},
                                 }};
    return spec;
}

// Has the same three keys as StepOutputSource but no "kind", since this source is a plain record
// and not one of several choices. The two tables are separate, so a key added to one has to be
// added to the other if both forms are to accept it, and a "kind" given here is refused.
const RecordSpec& record_spec(std::type_identity<OutputSource>) {
    using S = OutputSource;
    static const RecordSpec spec = make_record_spec(
        "OutputSource",
        {required<&S::step_id>("stepId"), required<&S::output_key>("outputKey"), optional<&S::pointer>("pointer")},
        UnknownKeys::refuse);
    return spec;
}

const RecordSpec& record_spec(std::type_identity<InputPort>) {
    using P = InputPort;
    // The "default" key is the only one that may be missing, and the table does not relate it to
    // "required": a port with "required" false and no default is a complete record. Any rule that
    // joins the two has to be checked elsewhere. The member is called default_value because
    // default is a C++ keyword.
    static const RecordSpec spec = make_record_spec("InputPort",
                                                    {
                                                        required<&P::name>("name"),
                                                        required<&P::label>("label"),
                                                        required<&P::data_type>("dataType"),
                                                        required<&P::required>("required"),
                                                        optional<&P::default_value>("default"),
                                                        required<&P::targets>("targets"),
                                                    },
                                                    UnknownKeys::refuse);
    return spec;
}

// Mirrors InputPort, but carries a source where an input has targets, and declares no "default",
// so that key is refused on an output.
const RecordSpec& record_spec(std::type_identity<OutputPort>) {
    using P = OutputPort;
    static const RecordSpec spec = make_record_spec("OutputPort",
                                                    {
                                                        required<&P::name>("name"),
                                                        required<&P::label>("label"),
                                                        required<&P::data_type>("dataType"),
                                                        required<&P::required>("required"),
                                                        required<&P::source>("source"),
                                                    },
                                                    UnknownKeys::refuse);
    return spec;
}

// A task without inputs or outputs still needs both keys. A Snapshot holds this record, so a
// change of keys here also changes which stored snapshots can be read.
const RecordSpec& record_spec(std::type_identity<Interface>) {
    static const RecordSpec spec = make_record_spec(
        "Interface", {required<&Interface::inputs>("inputs"), required<&Interface::outputs>("outputs")},
        UnknownKeys::refuse);
    return spec;
}

// Pairs one input with the source of its value; a CallConfiguration holds a list of these. The
// table treats each binding alone, so it does not notice two bindings for the same input.
const RecordSpec& record_spec(std::type_identity<InputBinding>) {
    static const RecordSpec spec = make_record_spec(
        "InputBinding", {required<&InputBinding::input>("input"), required<&InputBinding::source>("source")},
        UnknownKeys::refuse);
    return spec;
}

// stepId and inputKey are the pair by which StepInputTarget addresses a step's input. Here they
// stand beside the input's name and the value itself, so a FrozenInvocation records what was
// injected and where.
const RecordSpec& record_spec(std::type_identity<InjectedInput>) {
    using I = InjectedInput;
    static const RecordSpec spec = make_record_spec("InjectedInput",
                                                    {
                                                        required<&I::step_id>("stepId"),
                                                        required<&I::input_key>("inputKey"),
                                                        required<&I::input_name>("inputName"),
                                                        required<&I::value>("value"),
                                                    },
                                                    UnknownKeys::refuse);
    return spec;
}

}  // namespace tovik::records
