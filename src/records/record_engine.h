#pragma once
// The generic reading and writing of declared records, enumerations and tagged
// enumerations. Field kinds call into these; use the typed front doors in
// "records/json_forms.h" rather than calling them directly.

#include <string>

#include <nlohmann/json_fwd.hpp>

#include "json/read_error.h"
#include "records/record_declaration.h"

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

}  // namespace tovik::records
