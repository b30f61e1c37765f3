#pragma once
// The declaration of a record's JSON form: its name, its fields in declaration order
// (key, presence, how each value is read and written) and what it does with keys it
// does not know. One declaration drives the object form and the array form, reading
// from stored text and from JSON values, and both writers.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "json/read_error.h"

namespace tovik::json {
class TextReader;
}

namespace tovik::records {

// How a field behaves when its key is missing.
enum class Presence {
    required,   // a missing key fails with "missing field `key`"
    optional,   // a missing key or null is "no value"; the array form still needs an element
    defaulted,  // a missing key (or a missing trailing array element) takes the default
};

enum class UnknownKeys { skip, refuse };

// Whether the writers always write a field, or leave it out when it holds no value
// (an absent optional, an empty list or text) — only where a record says so.
enum class WhenWritten { always, omit_when_empty };

// Reading from a JSON value normally follows the value's own rules; the content of a
// tagged variant is read by slightly different rules (an over-long array form says
// "expected N elements in sequence", and a variant may be named by its index).
enum class ValueMode { plain, tagged_content };

// Type-erased operations on one kind of value (text, number, list of records, ...). Every
// operation takes the address of a value of that kind; one table serves every field,
// list element or optional of the kind, so a record's declaration costs a pointer per
// field rather than code per field.
struct KindOps {
    // Reads into `value`, which holds some value of the kind on entry (it is replaced). On
    // failure `value` is left partly read and must be dropped.
    json::ReadResult<> (*read_text)(json::TextReader&, void* value) = nullptr;
    json::ReadResult<> (*read_value)(const nlohmann::json&, void* value, ValueMode) = nullptr;
    void (*write_text)(std::string&, const void* value) = nullptr;
    // Assigns the value's JSON form to `out`.
    void (*to_value)(nlohmann::json& out, const void* value) = nullptr;
    bool (*is_empty)(const void* value) = nullptr;
    // Puts back the kind's natural default (empty text or list, false, 0, null, no value).
    void (*reset)(void* value) = nullptr;
};

struct RecordSpec;

struct FieldSpec {
    std::string_view key;
    std::vector<std::string_view> aliases;
    Presence presence = Presence::required;
    WhenWritten when_written = WhenWritten::always;
    const KindOps* kind = nullptr;
    // The field inside the record that holds it.
    void* (*member)(void* record) = nullptr;
    // A default other than the kind's natural one, or nullptr; takes the holding record.
    void (*set_default)(void* record) = nullptr;
    // For a field of a flattened record: the flattened record inside the outer one.
    void* (*holder)(void* record) = nullptr;
    // Set only on a `flattened` entry of a declaration, which make_record_spec replaces by
    // the fields of that record.
    const RecordSpec& (*flattened)() = nullptr;
    // The key as the text writer writes it before the value (`"key":`), made once by
    // make_record_spec.
    std::string written_key;
    // Whether the array form holds the field. A field added after a record's array form was
    // fixed is read and written by key alone; such fields end the declaration, defaulted.
    bool in_array_form = true;

    void* holder_in(void* record) const { return holder ? holder(record) : record; }
    void* member_in(void* record) const { return member(holder_in(record)); }
    const void* member_of(const void* record) const { return member_in(const_cast<void*>(record)); }

    // Another key that names the same field when read.
    FieldSpec& alias(std::string_view other) {
        aliases.push_back(other);
        return *this;
    }
    FieldSpec& omit_when_empty() {
        when_written = WhenWritten::omit_when_empty;
        return *this;
    }
    FieldSpec& only_in_object_form() {
        in_array_form = false;
        return *this;
    }
};

// Whether the array form may leave the defaulted fields at its end off (the usual form), or
// must hold an element for every field, as a record whose array form has a fixed length
// says.
enum class ArrayForm { trailing_defaults, every_element };

struct RecordSpec {
    std::string name;  // "PlanStepTimingPolicy", or "DataType::Array" for a variant
    std::vector<FieldSpec> fields;
    // The number of leading fields the array form holds: all but those only in the object form.
    size_t array_length = 0;
    UnknownKeys unknown_keys = UnknownKeys::skip;
    ArrayForm array_form = ArrayForm::trailing_defaults;
    // "struct X" / "struct variant E::V", and the same with " with N elements".
    std::string expecting;
    std::string expecting_with_length;
    std::vector<std::string_view> keys;

    // Index of the field that `key` names (its key or an alias), or -1.
    int find_field(std::string_view key) const;
};

enum class RecordNaming { record, variant };

// Completes a declaration (texts, key list); a `flattened` entry becomes the fields of its
// record, in their order, at its place.
RecordSpec make_record_spec(std::string name, std::vector<FieldSpec> fields,
                            UnknownKeys unknown_keys = UnknownKeys::skip,
                            RecordNaming naming = RecordNaming::record,
                            ArrayForm array_form = ArrayForm::trailing_defaults);

// The plain enumeration vocabulary: its name and its texts in declaration order (the
// C++ enum's values must follow the same order, starting at 0).
struct EnumSpec {
    std::string name;
    std::vector<std::string_view> variants;
};

// A tagged enumeration: the tag key and, per variant in the order of the C++
// std::variant's alternatives, its text and the declaration of its content (nullptr
// for a variant without data).
struct TaggedVariantSpec {
    std::string_view name;
    const RecordSpec* content = nullptr;
};
struct TaggedSpec {
    std::string name;
    std::string_view tag;
    std::vector<TaggedVariantSpec> variants;
    std::vector<std::string_view> variant_names() const;
};

}  // namespace tovik::records
