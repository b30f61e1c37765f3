/*
 * Maps the shareable task, its steps, snapshot actions and pack references between C++ fields and
 * JSON keys, and turns a whole task into text or a JSON value. The type_identity tag picks the
 * record_spec overload, so a type's rules can be found without an instance. Because digests are
 * taken over the written text, renaming a key, moving an entry or changing an omission rule alters
 * the digest of an unchanged task.
 */
#include "records/marketplace/portable_task.h"

#include "records/engine/json_forms.h"

namespace tovik::records {

// A plain task carries neither children nor reusableInterface in its text; adding a single child
// brings the children key in and so changes the digest.
const RecordSpec& record_spec(std::type_identity<PortableMarketplaceTask>) {
    using T = PortableMarketplaceTask;
    // The static is built on the first call and lives until the program ends, so the returned
    // reference stays valid. The children entry has this same record type, and re-entering a
    // static's initialiser while it runs is undefined behaviour, so building an entry must not ask
    // for this spec.
    static const RecordSpec spec = make_record_spec(
        "PortableMarketplaceTask", {
                                       defaulted<&T::children>("children").omit_when_empty(),
                                       defaulted<&T::reusable_interface>("reusableInterface").omit_when_empty(),
                                       required<&T::schema_version>("schemaVersion"),
                                       required<&T::name>("name"),
                                       required<&T::purpose>("purpose"),
                                       optional<&T::description>("description"),
                                       required<&T::category>("category"),
                                       required<&T::steps>("steps"),
                                       defaulted<&T::release_notes>("releaseNotes"),
                                       defaulted<&T::evidence>("evidence"),
                                       required<&T::plan>("plan"),
                                       required<&T::setup_requirements>("setupRequirements"),
                                   });
    return spec;
}

// For config, required asks for the key and not for content: a step with config null is complete,
// one without the key is not.
const RecordSpec& record_spec(std::type_identity<PortableMarketplaceStep>) {
    using S = PortableMarketplaceStep;
    static const RecordSpec spec = make_record_spec("PortableMarketplaceStep",
                                                    {
                                                        required<&S::portable_id>("portableId"),
                                                        required<&S::position>("position"),
                                                        required<&S::step_type>("stepType"),
                                                        required<&S::label>("label"),
                                                        required<&S::config>("config"),
                                                        required<&S::enabled>("enabled"),
                                                    });
    return spec;
}

// Not interchangeable with a portable step: a step's object lacks id, and its portableId is an
// undeclared key that is refused here.
const RecordSpec& record_spec(std::type_identity<ActionSnapshot>) {
    using S = ActionSnapshot;
    static const RecordSpec spec = make_record_spec("ActionSnapshot",
                                                    {
                                                        required<&S::id>("id"),
                                                        required<&S::position>("position"),
                                                        required<&S::step_type>("stepType"),
                                                        required<&S::label>("label"),
                                                        required<&S::config>("config"),
                                                        required<&S::enabled>("enabled"),
                                                    },
                                                    UnknownKeys::refuse);
    return spec;
}

const RecordSpec& record_spec(std::type_identity<MarketplacePackItemReference>) {
    using R = MarketplacePackItemReference;
    static const RecordSpec spec = make_record_spec("MarketplacePackItemReference",
                                                    {
                                                        required<&R::package_id>("packageId"),
                                                        required<&R::package_version>("packageVersion"),
                                                    });
    return spec;
}

std::string serialize_portable_marketplace_task(const PortableMarketplaceTask& task) {
    return write_text(task);
}

// nlohmann::json sorts object keys by name, so a dump of this value puts category ahead of
// children. Take digests over serialize_portable_marketplace_task instead.
nlohmann::json portable_marketplace_task_to_value(const PortableMarketplaceTask& task) {
    return to_value(task);
}

}  // namespace tovik::records
