#pragma once
// The generic reading and writing of declared records, enumerations and tagged
// enumerations. Field kinds call into these; use the typed front doors in
// "records/engine/json_forms.h" rather than calling them directly.

#include <string>

#include <nlohmann/json_fwd.hpp>

#include "json/read_error.h"
#include "records/engine/record_declaration.h"

namespace tovik::records {

// Reads a record in the object or the array form into `record`, which holds the
// default-constructed record on entry. On failure `record` is left partly filled and
// must be dropped.
json::ReadResult<> read_record_text(json::TextReader& reader, const RecordSpec& spec, void* record);
json::ReadResult<> read_record_value(const nlohmann::json& value, const RecordSpec& spec,
                                     void* record, ValueMode mode);

void write_record_text(std::string& out, const RecordSpec& spec, const void* record);
void write_record_fields_text(std::string& out, const RecordSpec& spec, const void* record,
                              bool& first);
void record_to_value(nlohmann::json& object, const RecordSpec& spec, const void* record);

// Plain enumerations: the index of the variant read.
json::ReadResult<size_t> read_enum_text(json::TextReader& reader, const EnumSpec& spec);
json::ReadResult<size_t> read_enum_value(const nlohmann::json& value, const EnumSpec& spec,
                                         ValueMode mode);

// Lists: one reader and writer for every std::vector, through the list's element access.
struct ListOps {
    const KindOps& (*element)();
    size_t (*size)(const void* list);
    const void* (*at)(const void* list, size_t index);
    // Appends a default-constructed element and returns it.
    void* (*append)(void* list);
    void (*clear)(void* list);
};
json::ReadResult<> read_list_text(json::TextReader& reader, const ListOps& ops, void* list);
json::ReadResult<> read_list_value(const nlohmann::json& value, const ListOps& ops, void* list,
                                   ValueMode mode);
void write_list_text(std::string& out, const ListOps& ops, const void* list);
void list_to_value(nlohmann::json& out, const ListOps& ops, const void* list);

// Optionals: null is "no value", anything else is the held kind.
struct OptionalOps {
    const KindOps& (*inner)();
    // The held value, or nullptr.
    const void* (*get)(const void* optional);
    // Holds a default-constructed value and returns it.
    void* (*emplace)(void* optional);
    void (*reset)(void* optional);
    // Whether the held kind is an optional itself: a null is then the held value's (a
    // present key written as null), and the outer optional is empty only for a missing key.
    bool null_is_held = false;
};
json::ReadResult<> read_optional_text(json::TextReader& reader, const OptionalOps& ops, void* optional);
json::ReadResult<> read_optional_value(const nlohmann::json& value, const OptionalOps& ops,
                                       void* optional, ValueMode mode);
void write_optional_text(std::string& out, const OptionalOps& ops, const void* optional);
void optional_to_value(nlohmann::json& out, const OptionalOps& ops, const void* optional);

// The kinds every record may hold, defined once.
const KindOps& string_kind();
const KindOps& bool_kind();
const KindOps& u16_kind();
const KindOps& u32_kind();
const KindOps& u64_kind();
const KindOps& i64_kind();
const KindOps& f64_kind();
const KindOps& any_json_kind();
// Amounts: a double or std::optional<double> whose value form is null when not finite.
const KindOps& finite_f64_kind();
const KindOps& finite_optional_f64_kind();

// Tagged enumerations: the variant's index, and the variant's content read into
// `content` (a default-constructed alternative) through `read_content`.
struct TaggedTarget {
    // Chooses alternative `index` and reads its content from `value` (an object of the
    // entries beside the tag, or an array of the elements after it).
    json::ReadResult<> (*read_content)(void* target, size_t index, const nlohmann::json& value);
    void* target;
};
json::ReadResult<> read_tagged_text(json::TextReader& reader, const TaggedSpec& spec,
                                    TaggedTarget target);
json::ReadResult<> read_tagged_value(const nlohmann::json& value, const TaggedSpec& spec,
                                     TaggedTarget target, ValueMode mode);
// Reads the content of one variant (null content spec = a variant without data).
json::ReadResult<> read_tagged_content(const nlohmann::json& content, const TaggedSpec& spec,
                                       size_t index, void* alternative);
// Writing: the index of the alternative held and its address.
struct TaggedAccess {
    size_t (*index)(const void* value);
    const void* (*active)(const void* value);
};
void write_tagged_text(std::string& out, const TaggedSpec& spec, TaggedAccess access, const void* value);
void tagged_to_value(nlohmann::json& out, const TaggedSpec& spec, TaggedAccess access, const void* value);

// Records and enumerations as kinds: the engine's reading and writing around a spec.
void write_enum_text(std::string& out, const EnumSpec& spec, size_t index);
void enum_to_value(nlohmann::json& out, const EnumSpec& spec, size_t index);
void record_to_object(nlohmann::json& out, const RecordSpec& spec, const void* record);

}  // namespace tovik::records
