/*
 * Describes the handoff records, all of which refuse keys they do not declare, and the two
 * variants built from them. For a variant, a tagged table names the tag key and links each tag
 * value to the record table of its alternative. Those links are pointers to function-local statics
 * in the other overloads, which are built when the tagged table first asks for them and stay valid
 * until the program ends.
 */
#include "records/marketing/handoff_records.h"

#include "records/engine/json_forms.h"

namespace tovik::records {

const RecordSpec& record_spec(std::type_identity<DeliveryVersions>) {
    using R = DeliveryVersions;
    static const RecordSpec spec = make_record_spec(
        "DeliveryVersions",
        {
            required<&R::draft_version_id>("draftVersionId"),
            required<&R::media_version_ids>("mediaVersionIds"),
        },
        UnknownKeys::refuse);
    return spec;
}

const RecordSpec& record_spec(std::type_identity<MoveReminder>) {
    // Refusing unknown keys matters here: a move that also carries `versions` is turned down
    // rather than losing them unnoticed, as new versions need `replace`.
    static const RecordSpec spec =
        make_record_spec("Edit::Move", {required<&MoveReminder::scheduled_for>("scheduledFor")},
                         UnknownKeys::refuse, RecordNaming::variant);
    return spec;
}

const RecordSpec& record_spec(std::type_identity<ReplaceReminder>) {
    using R = ReplaceReminder;
    static const RecordSpec spec = make_record_spec(
        "Edit::Replace",
        {
            required<&R::scheduled_for>("scheduledFor"),
            required<&R::versions>("versions"),
        },
        UnknownKeys::refuse, RecordNaming::variant);
    return spec;
}

const TaggedSpec& tagged_spec(std::type_identity<Edit>) {
    // The rows follow the order of the alternatives in `Edit`. `cancel` has no members and so a
    // null table pointer, which a reader of the rows must allow for. With `action` set to `move`
    // and `scheduledFor` to 5000, the second row leads to a MoveReminder whose scheduled_for is
    // 5000.
    static const TaggedSpec spec{"Edit",
                                 "action",
                                 {{"cancel", nullptr},
                                  {"move", &record_spec(std::type_identity<MoveReminder>{})},
                                  {"replace", &record_spec(std::type_identity<ReplaceReminder>{})}}};
    return spec;
}

const RecordSpec& record_spec(std::type_identity<ReminderChange>) {
    using R = ReminderChange;
    static const RecordSpec spec = make_record_spec(
        "ReminderChange",
        {
            required<&R::id>("id"),
            required<&R::request_id>("requestId"),
            required<&R::edit>("edit"),
        },
        UnknownKeys::refuse);
    return spec;
}

const RecordSpec& record_spec(std::type_identity<ExportDraft>) {
    using R = ExportDraft;
    static const RecordSpec spec = make_record_spec(
        "ExportSource::Draft",
        {
            required<&R::id>("id"),
            required<&R::versions>("versions"),
        },
        UnknownKeys::refuse, RecordNaming::variant);
    return spec;
}

const RecordSpec& record_spec(std::type_identity<ExportHandoff>) {
    // A handoff is named by its id alone; `versions` beside it counts as an unknown key and is
    // refused.
    static const RecordSpec spec = make_record_spec(
        "ExportSource::Handoff", {required<&ExportHandoff::id>("id")}, UnknownKeys::refuse,
        RecordNaming::variant);
    return spec;
}

const TaggedSpec& tagged_spec(std::type_identity<ExportSource>) {
    static const TaggedSpec spec{"ExportSource",
                                 "kind",
                                 {{"draft", &record_spec(std::type_identity<ExportDraft>{})},
                                  {"handoff", &record_spec(std::type_identity<ExportHandoff>{})}}};
    return spec;
}

}  // namespace tovik::records
