/*
 * Describes the port types and version pins as strict JSON records, and ties the type tags to
 * them. DataType is recursive: an array's items and an object's fields are again a DataType, so a
 * reader alternates between the tag table and the record tables until it reaches a type without
 * nested types.
 */
#include "records/task_calls/callable_types.h"

#include "records/engine/container_kinds.h"
#include "records/engine/json_forms.h"
#include "records/engine/usize_kind.h"

namespace tovik::records {

const RecordSpec& record_spec(std::type_identity<TextType>) {
    static const RecordSpec spec = make_record_spec(
        "DataType::Text", {required<&TextType::max_chars>("maxChars")}, UnknownKeys::refuse, RecordNaming::variant);
    return spec;
}

// This table is built while the static in tagged_spec for DataType is still being initialised.
// Building it must therefore not call that tagged_spec, because re-entering a static's
// initialisation is undefined behaviour.
const RecordSpec& record_spec(std::type_identity<ArrayType>) {
    static const RecordSpec spec = make_record_spec(
        "DataType::Array", {required<&ArrayType::items>("items"), required<&ArrayType::max_items>("maxItems")},
        UnknownKeys::refuse, RecordNaming::variant);
    return spec;
}

const RecordSpec& record_spec(std::type_identity<ObjectType>) {
    static const RecordSpec spec = make_record_spec(
        "DataType::Object", {required<&ObjectType::fields>("fields")}, UnknownKeys::refuse, RecordNaming::variant);
    return spec;
}

// In {"type":"array","items":{"type":"text","maxChars":80},"maxItems":5} the tag "array" picks the
// ArrayType table, and its items start again here with "text". Entries must keep the order of the
// variant's alternatives: "boolean" is entry 3, counted from 0, just as BooleanType is index 3.
// The stored pointers stay valid because they point to function-local statics.
const TaggedSpec& tagged_spec(std::type_identity<DataType>) {
    // Integer, number and boolean carry no data and ignore any other keys.
    static const TaggedSpec spec{"DataType",
                                 "type",
                                 {
                                     {"text", &record_spec(std::type_identity<TextType>{})},
                                     {"integer", nullptr},
                                     {"number", nullptr},
                                     {"boolean", nullptr},
                                     {"array", &record_spec(std::type_identity<ArrayType>{})},
                                     {"object", &record_spec(std::type_identity<ObjectType>{})},
                                 }};
    return spec;
}

// A field is not a tagged choice itself: its type sits one level down, under "dataType".
const RecordSpec& record_spec(std::type_identity<ObjectField>) {
    static const RecordSpec spec = make_record_spec(
        "ObjectField", {required<&ObjectField::data_type>("dataType"), required<&ObjectField::required>("required")},
        UnknownKeys::refuse);
    return spec;
}

const RecordSpec& record_spec(std::type_identity<CallableVersionPin>) {
    using P = CallableVersionPin;
    static const RecordSpec spec = make_record_spec("VersionPin",
                                                    {
                                                        required<&P::task_id>("taskId"),
                                                        required<&P::version_id>("versionId"),
                                                        required<&P::digest>("digest"),
                                                    },
                                                    UnknownKeys::refuse);
    return spec;
}

// Nests a whole version pin under "target", so the called task, version and digest stay together
// beside the calling action.
const RecordSpec& record_spec(std::type_identity<DependencyPin>) {
    static const RecordSpec spec = make_record_spec(
        "DependencyPin", {required<&DependencyPin::action_id>("actionId"), required<&DependencyPin::target>("target")},
        UnknownKeys::refuse);
    return spec;
}

}  // namespace tovik::records
