/*
 * Describes the settings of a task call and the frozen start of its child run as strict records.
 */
#include "records/task_calls/task_calls.h"

#include "records/engine/container_kinds.h"
#include "records/engine/json_forms.h"

namespace tovik::records {

const RecordSpec& record_spec(std::type_identity<CallConfiguration>) {
    using C = CallConfiguration;
    // waitForResult has to be given: the member's initial false does not stand in for a missing
    // key.
    static const RecordSpec spec = make_record_spec("CallConfiguration",
                                                    {
                                                        required<&C::target>("target"),
                                                        required<&C::input_bindings>("inputBindings"),
                                                        required<&C::wait_for_result>("waitForResult"),
                                                        required<&C::failure_behavior>("failureBehavior"),
                                                    },
                                                    UnknownKeys::refuse);
    return spec;
}

const RecordSpec& record_spec(std::type_identity<FrozenInvocation>) {
    using F = FrozenInvocation;
    // inheritedAuthority may be missing on reading and is left out when empty, so a text without
    // it is written back without it. Writing it as null instead would change the text and with it
    // the stored SHA-256.
    static const RecordSpec spec = make_record_spec(
        "FrozenInvocation",
        {
            required<&F::definition>("definition"),
            required<&F::inputs>("inputs"),
            required<&F::actions>("actions"),
            required<&F::injected_inputs>("injectedInputs"),
            required<&F::provenance>("provenance"),
            defaulted<&F::inherited_authority>("inheritedAuthority").omit_when_empty(),
        },
        UnknownKeys::refuse);
    return spec;
}

}  // namespace tovik::records
