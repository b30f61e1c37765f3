#pragma once
// The declared types of the ports of a callable task (`DataType`, a tagged choice under
// the key "type", with `ObjectField` for the fields of object types), and the pins that
// name one exact published callable version.

#include <map>
#include <string>
#include <type_traits>
#include <variant>

#include "records/engine/boxed.h"
#include "records/engine/record_declaration.h"
#include "records/engine/usize.h"

namespace tovik::records {

struct TextType;
struct IntegerType {};
struct NumberType {};
struct BooleanType {};
struct ArrayType;
struct ObjectType;
// Variants in the order of their tag list: text, integer, number, boolean, array, object.
using DataType = std::variant<TextType, IntegerType, NumberType, BooleanType, ArrayType, ObjectType>;

struct ObjectField;

struct TextType {
    Usize max_chars;
};

struct ArrayType {
    Boxed<DataType> items;
    Usize max_items;
};

struct ObjectType {
    std::map<std::string, ObjectField> fields;  // by field name, ascending
};

struct ObjectField {
    DataType data_type;
    bool required = false;
};

// The exact published version of a callable task; named "VersionPin" in failure texts
// (the job assistant's document pin is another record of that name).
struct CallableVersionPin {
    std::string task_id;
    std::string version_id;
    std::string digest;  // SHA-256 of the version's canonical snapshot text
};

// Inside a callable snapshot: the version that one call action calls.
struct DependencyPin {
    std::string action_id;
    CallableVersionPin target;
};

const TaggedSpec& tagged_spec(std::type_identity<DataType>);
const RecordSpec& record_spec(std::type_identity<TextType>);
const RecordSpec& record_spec(std::type_identity<ArrayType>);
const RecordSpec& record_spec(std::type_identity<ObjectType>);
// These three refuse unknown keys.
const RecordSpec& record_spec(std::type_identity<ObjectField>);
const RecordSpec& record_spec(std::type_identity<CallableVersionPin>);
const RecordSpec& record_spec(std::type_identity<DependencyPin>);

}  // namespace tovik::records
