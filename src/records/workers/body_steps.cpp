/*
 * Pairs the members of a repeat step's inner step with their JSON keys in a single table, built on
 * first use.
 */
#include "records/workers/body_steps.h"

#include "records/engine/json_forms.h"

namespace tovik::records {

const RecordSpec& record_spec(std::type_identity<BodyStep>) {
    // `config` has to be present even if its value is null, while a step without `incoming` reads
    // as one with no connections. An extra key such as `title` makes the read fail instead of
    // being dropped.
    static const RecordSpec spec = make_record_spec("BodyStep",
                                                    {
                                                        required<&BodyStep::id>("id"),
                                                        required<&BodyStep::step_type>("stepType"),
                                                        required<&BodyStep::label>("label"),
                                                        required<&BodyStep::config>("config"),
                                                        defaulted<&BodyStep::incoming>("incoming"),
                                                    },
                                                    UnknownKeys::refuse);
    return spec;
}

}  // namespace tovik::records
