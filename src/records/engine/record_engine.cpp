/*
 * Reads and writes records, lists, optionals and enumerations by walking tables that describe
 * them, knowing the values only as untyped addresses. make_record_spec has to complete a
 * declaration first, since readers and writers rely on the array length, key list and written keys
 * it derives. Text is read straight from a TextReader and JSON values from nlohmann::json, but a
 * tagged enumeration in text is first turned into a JSON value. Fields, elements and held values
 * are handed to the operations of their kind, and a reader stops at its first failure.
 */
#include "records/engine/record_engine.h"

#include <cstdio>
#include <cstdlib>

#include <nlohmann/json.hpp>

#include "json/text_reader.h"
#include "records/engine/json_forms.h"

namespace tovik::records {

namespace {

constexpr std::string_view eof_while_parsing_value = "EOF while parsing a value";

// Holds a message alone. Where a position in the text is wanted at once, as in read_enum_text, the
// result is passed through the reader's fix_position.
json::ReadError failure(std::string message) { return json::ReadError{std::move(message)}; }

// The two calls take different addresses: set_default gets the record that holds the field, which
// is the inner one for a flattened field, while reset gets the field itself.
void set_field_default(const FieldSpec& field, void* record) {
    if (field.set_default)
        field.set_default(field.holder_in(record));
    else
        field.kind->reset(field.member_in(record));
}

// Fields that never occurred: the first required one fails, the others take their
// defaults (an optional field's default is "no value").
json::ReadResult<> settle_missing_fields(const RecordSpec& spec, const std::vector<bool>& seen,
                                         void* record) {
    // `seen` runs parallel to spec.fields, so with several required fields missing the one
    // declared first is reported, whatever the order of the keys in the input.
    for (size_t i = 0; i < spec.fields.size(); ++i) {
        if (seen[i])
            continue;
        const FieldSpec& field = spec.fields[i];
        if (field.presence == Presence::required)
            return std::unexpected(failure(json::missing_field(field.key)));
        set_field_default(field, record);
    }
    return {};
}

// The array form ran out at field `from`: the defaulted fields take their defaults, and
// the first other field fails with its position; a record whose array form needs every
// element fails at `from`.
json::ReadResult<> settle_short_array(const RecordSpec& spec, size_t from, void* record) {
    // With two required fields followed by two defaulted ones, an array of two elements arrives
    // with `from` 2 and both defaults are set. An array of one element arrives with `from` 1, a
    // required field, and fails with length 1.
    for (size_t i = from; i < spec.array_length; ++i) {
        const FieldSpec& field = spec.fields[i];
        if (field.presence != Presence::defaulted || spec.array_form == ArrayForm::every_element)
            return std::unexpected(failure(json::invalid_length(i, spec.expecting_with_length)));
        set_field_default(field, record);
    }
    return {};
}

// The fields the array form does not hold take their defaults.
void settle_object_only_fields(const RecordSpec& spec, void* record) {
    // Starting at array_length is enough because make_record_spec lets no field of the array form
    // follow one that only the object form holds.
    for (size_t i = spec.array_length; i < spec.fields.size(); ++i)
        set_field_default(spec.fields[i], record);
}

json::ReadResult<> read_object_form_text(json::TextReader& reader, const RecordSpec& spec,
                                         void* record) {
    std::vector<bool> seen(spec.fields.size(), false);
    bool first = true;
    while (true) {
        auto more = reader.has_next_key(first);
        if (!more)
            return std::unexpected(more.error());
        if (!*more)
            break;
        auto key = reader.read_key_string();
        if (!key)
            return std::unexpected(key.error());
        int index = spec.find_field(*key);
        if (index < 0) {
            // The key is judged before its colon and value are read, so an unknown or repeated key
            // is reported even when what follows it is malformed.
            if (spec.unknown_keys == UnknownKeys::refuse)
                return std::unexpected(failure(json::unknown_field(*key, spec.keys)));
            if (auto colon = reader.parse_object_colon(); !colon)
                return colon;
            // The value has to be consumed although nobody wants it, or the next has_next_key
            // would start in front of it instead of after it.
            if (auto skipped = reader.ignore_value(); !skipped)
                return skipped;
            continue;
        }
        const FieldSpec& field = spec.fields[static_cast<size_t>(index)];
        // A key and its aliases share one index, so a field `a` with alias `b` fails on {"b": 1,
        // "a": 2}, and the message names `a` whichever spelling came second.
        if (seen[static_cast<size_t>(index)])
            return std::unexpected(failure(json::duplicate_field(field.key)));
        if (auto colon = reader.parse_object_colon(); !colon)
            return colon;
        if (auto read = field.kind->read_text(reader, field.member_in(record)); !read)
            return read;
        seen[static_cast<size_t>(index)] = true;
    }
    return settle_missing_fields(spec, seen, record);
}

json::ReadResult<> read_array_form_text(json::TextReader& reader, const RecordSpec& spec,
                                        void* record) {
    bool first = true;
    // Done before the loop because the loop may return early through settle_short_array, which
    // stops at array_length and would leave these fields with whatever they held before.
    settle_object_only_fields(spec, record);
    for (size_t i = 0; i < spec.array_length; ++i) {
        auto more = reader.has_next_element(first);
        if (!more)
            return std::unexpected(more.error());
        if (!*more)
            return settle_short_array(spec, i, record);
        if (auto read = spec.fields[i].kind->read_text(reader, spec.fields[i].member_in(record)); !read)
            return read;
    }
    // Elements left over are found by the closing check: "trailing characters".
    return {};
}

std::string elements_in_sequence(size_t count) {
    return std::to_string(count) + (count == 1 ? " element in sequence" : " elements in sequence");
}

}  // namespace

// Compares exactly, field by field in declaration order, each key before its aliases. If an alias
// equals the key of a later field, the earlier field wins. The index fits both spec.fields and the
// `seen` lists of the readers.
int RecordSpec::find_field(std::string_view key) const {
    for (size_t i = 0; i < fields.size(); ++i) {
        if (fields[i].key == key)
            return static_cast<int>(i);
        for (std::string_view alias : fields[i].aliases)
            if (alias == key)
                return static_cast<int>(i);
    }
    return -1;
}

// Works in three passes: it first expands flattened entries, then checks the field order while
// counting the array form, and last derives the texts. The later passes need the expanded list,
// because positions and keys count the inner fields as the record's own.
RecordSpec make_record_spec(std::string name, std::vector<FieldSpec> fields,
                            UnknownKeys unknown_keys, RecordNaming naming, ArrayForm array_form) {
    RecordSpec spec;
    spec.name = std::move(name);
    for (FieldSpec& field : fields) {
        if (!field.flattened) {
            spec.fields.push_back(std::move(field));
            continue;
        }
        // `inner` is a copy on purpose: flattened() returns the shared declaration of the inner
        // record, which must keep its fields without a holder for when that record is read alone.
        for (FieldSpec inner : field.flattened().fields) {
            // A field knows one holder, so a second level of flattening would read the wrong
            // member: such a declaration is a mistake of the program's own and stops it at
            // its first use, in every build.
            if (inner.holder) {
                std::fprintf(stderr, "The record %s flattens a record that flattens another (field `%.*s`).\n",
                             spec.name.c_str(), static_cast<int>(inner.key.size()), inner.key.data());
                std::abort();
            }
            // The entry's member function leads from the outer record to the inner one, so it
            // serves as holder: member_in goes outer record, inner record, field. Nothing else of
            // the flattened entry, such as its key or presence, is kept.
            inner.holder = field.member;
            spec.fields.push_back(std::move(inner));
        }
    }
    spec.unknown_keys = unknown_keys;
    spec.array_form = array_form;
    spec.expecting = (naming == RecordNaming::variant ? "struct variant " : "struct ") + spec.name;
    for (const FieldSpec& field : spec.fields) {
        // While every field so far belongs to the array form, array_length equals the position of
        // the current field. For `a`, `b` by key alone and `c`, the count is still 1 at position
        // 2, so `c` is refused. An inner record ending in such a field can likewise only be
        // flattened at the end.
        if (field.in_array_form && spec.array_length < static_cast<size_t>(&field - spec.fields.data())) {
            // A field of the array form after one that only the object form holds would shift
            // every later element: a mistake of the program's own, stopped at its first use.
            std::fprintf(stderr, "The record %s declares `%.*s` of its array form after a field of its object form alone.\n",
                         spec.name.c_str(), static_cast<int>(field.key.size()), field.key.data());
            std::abort();
        }
        if (field.in_array_form)
            ++spec.array_length;
        else if (field.presence != Presence::defaulted) {
            // The array form has no element for this field and settle_object_only_fields gives it
            // a default without asking, so even an optional field has to be declared as defaulted
            // here.
            std::fprintf(stderr, "The record %s reads `%.*s` by key alone without a default.\n", spec.name.c_str(),
                         static_cast<int>(field.key.size()), field.key.data());
            std::abort();
        }
    }
    size_t count = spec.array_length;
    spec.expecting_with_length =
        spec.expecting + " with " + std::to_string(count) + (count == 1 ? " element" : " elements");
    // Only main keys enter the list, so an unknown-field message does not offer aliases. The
    // entries are views of the declared texts, which have to outlive the spec.
    for (FieldSpec& field : spec.fields) {
        spec.keys.push_back(field.key);
        // A field copied from a flattened record brings a finished written_key along, and
        // write_string appends. Without clearing, a field `a` would be written as `"a":"a":`.
        field.written_key.clear();
        json::write_string(field.written_key, field.key);
        field.written_key += ':';
    }
    return spec;
}

// Keeps the order of `variants`, so a position found in the returned names is also the index of
// the variant.
std::vector<std::string_view> TaggedSpec::variant_names() const {
    std::vector<std::string_view> names;
    for (const auto& variant : variants)
        names.push_back(variant.name);
    return names;
}

// Looks at the first character after white space without taking it, and so picks the form before
// the container is entered. Either form is accepted for every record; anything else fails with the
// record's `expecting` text.
json::ReadResult<> read_record_text(json::TextReader& reader, const RecordSpec& spec, void* record) {
    auto peeked = reader.parse_whitespace();
    if (!peeked)
        return std::unexpected(reader.peek_error(eof_while_parsing_value));
    if (*peeked != '[' && *peeked != '{')
        return std::unexpected(reader.peek_invalid_type(spec.expecting));
    bool array_form = *peeked == '[';
    return reader.read_container(
        array_form ? json::TextReader::Container::array : json::TextReader::Container::object,
        [&] {
            return array_form ? read_array_form_text(reader, spec, record)
                              : read_object_form_text(reader, spec, record);
        });
}

json::ReadResult<> read_record_value(const nlohmann::json& value, const RecordSpec& spec,
                                     void* record, ValueMode mode) {
    if (value.is_object()) {
        std::vector<bool> seen(spec.fields.size(), false);
        // nlohmann::json keeps object keys sorted, so with several faults the first one reported
        // follows key order and not the order of the source text.
        for (const auto& [key, member] : value.items()) {
            int index = spec.find_field(key);
            if (index < 0) {
                if (spec.unknown_keys == UnknownKeys::refuse)
                    return std::unexpected(failure(json::unknown_field(key, spec.keys)));
                continue;
            }
            const FieldSpec& field = spec.fields[static_cast<size_t>(index)];
            // The keys of a JSON object are unique, so this is reached only when a field is given
            // under two of its names, such as its key and an alias.
            if (seen[static_cast<size_t>(index)])
                return std::unexpected(failure(json::duplicate_field(field.key)));
            // The mode travels down with the value, so enumerations nested inside tagged content
            // are read by the rules for tagged content too.
            if (auto read = field.kind->read_value(member, field.member_in(record), mode); !read)
                return read;
            seen[static_cast<size_t>(index)] = true;
        }
        return settle_missing_fields(spec, seen, record);
    }
    if (value.is_array()) {
        size_t given = value.size();
        settle_object_only_fields(spec, record);
        for (size_t i = 0; i < spec.array_length; ++i) {
            if (i >= given)
                return settle_short_array(spec, i, record);
            if (auto read = spec.fields[i].kind->read_value(value[i], spec.fields[i].member_in(record), mode); !read)
                return read;
        }
        // Checked only after the elements were read, so a fault in one of them is reported before
        // the excess. With an array length of 2 and 3 elements given, tagged content says it
        // expected "2 elements in sequence", a plain value "fewer elements in array".
        if (given > spec.array_length) {
            if (mode == ValueMode::tagged_content)
                return std::unexpected(failure(
                    json::invalid_length(given, elements_in_sequence(spec.array_length))));
            return std::unexpected(failure(json::invalid_length(given, "fewer elements in array")));
        }
        return {};
    }
    return std::unexpected(detail::value_kind_failure(value, spec.expecting));
}

// `first` is both input and output: the caller passes false when the object already holds a
// member, as write_tagged_text does after the tag. The braces are the caller's.
void write_record_fields_text(std::string& out, const RecordSpec& spec, const void* record,
                              bool& first) {
    for (const FieldSpec& field : spec.fields) {
        // Skipped before the comma is considered, so an omitted field leaves no stray separator:
        // with `a` empty and `b` 1 the result is {"b":1}. A field that is written always keeps its
        // key even when it holds no value.
        if (field.when_written == WhenWritten::omit_when_empty && field.kind->is_empty(field.member_of(record)))
            continue;
        if (!first)
            out += ',';
        first = false;
        out += field.written_key;
        field.kind->write_text(out, field.member_of(record));
    }
}

void write_record_text(std::string& out, const RecordSpec& spec, const void* record) {
    out += '{';
    bool first = true;
    write_record_fields_text(out, spec, record, first);
    out += '}';
}

// Adds the fields to what `object` already holds, and replaces members of the same key. It has to
// be an object or null, since indexing another kind by key throws.
void record_to_value(nlohmann::json& object, const RecordSpec& spec, const void* record) {
    for (const FieldSpec& field : spec.fields) {
        if (field.when_written == WhenWritten::omit_when_empty && field.kind->is_empty(field.member_of(record)))
            continue;
        // Indexing with a new key inserts a null member and returns a reference to it, which
        // to_value then assigns.
        field.kind->to_value(object[std::string(field.key)], field.member_of(record));
    }
}

void record_to_object(nlohmann::json& out, const RecordSpec& spec, const void* record) {
    // Drops any earlier content, and makes a record whose fields are all omitted come out as {}
    // instead of null.
    out = nlohmann::json::object();
    record_to_value(out, spec, record);
}

// ---- Lists and optionals ------------------------------------------------------------

json::ReadResult<> read_list_text(json::TextReader& reader, const ListOps& ops, void* list) {
    auto peeked = reader.parse_whitespace();
    if (!peeked)
        return std::unexpected(reader.peek_error(eof_while_parsing_value));
    if (*peeked != '[')
        return std::unexpected(reader.peek_invalid_type("a sequence"));
    // The list may still hold earlier elements, and the loop only appends. Clearing after the kind
    // test means that a value that is no array leaves the list as it was.
    ops.clear(list);
    const KindOps& element = ops.element();
    return reader.read_container(json::TextReader::Container::array, [&]() -> json::ReadResult<> {
        bool first = true;
        // Each element is appended first and then read in place, so after a failure the list ends
        // with a partly read element and has to be dropped.
        while (TRY(reader.has_next_element(first)))
            TRY(element.read_text(reader, ops.append(list)));
        return {};
    });
}

json::ReadResult<> read_list_value(const nlohmann::json& value, const ListOps& ops, void* list,
                                   ValueMode mode) {
    if (!value.is_array())
        return std::unexpected(detail::value_kind_failure(value, "a sequence"));
    ops.clear(list);
    const KindOps& element = ops.element();
    for (const auto& member : value)
        if (auto read = element.read_value(member, ops.append(list), mode); !read)
            return read;
    return {};
}

void write_list_text(std::string& out, const ListOps& ops, const void* list) {
    const KindOps& element = ops.element();
    out += '[';
    for (size_t i = 0, count = ops.size(list); i < count; ++i) {
        if (i > 0)
            out += ',';
        element.write_text(out, ops.at(list, i));
    }
    out += ']';
}

void list_to_value(nlohmann::json& out, const ListOps& ops, const void* list) {
    const KindOps& element = ops.element();
    // Set before the loop so that an empty list becomes [] and not null; emplace_back then adds a
    // null element for to_value to assign.
    out = nlohmann::json::array();
    for (size_t i = 0, count = ops.size(list); i < count; ++i)
        element.to_value(out.emplace_back(), ops.at(list, i));
}

json::ReadResult<> read_optional_text(json::TextReader& reader, const OptionalOps& ops, void* optional) {
    auto is_null = reader.read_null();
    if (!is_null)
        return std::unexpected(is_null.error());
    if (*is_null) {
        // With null_is_held, a null gives a held value at the inner kind's natural default, which
        // keeps it apart from a missing key. The null is already consumed here, so the inner
        // reader cannot be asked to read it.
        if (ops.null_is_held)
            ops.inner().reset(ops.emplace(optional));
        else
            ops.reset(optional);
        return {};
    }
    return ops.inner().read_text(reader, ops.emplace(optional));
}

json::ReadResult<> read_optional_value(const nlohmann::json& value, const OptionalOps& ops,
                                       void* optional, ValueMode mode) {
    if (value.is_null() && !ops.null_is_held) {
        ops.reset(optional);
        return {};
    }
    // Unlike in the text reader, a null that is to be held is still at hand, so it goes to the
    // inner kind's own read_value, which decides whether it takes a null.
    return ops.inner().read_value(value, ops.emplace(optional), mode);
}

void write_optional_text(std::string& out, const OptionalOps& ops, const void* optional) {
    // get returns a null pointer when nothing is held. Whether the key appears at all was decided
    // before, by the omit_when_empty test of the record writer.
    if (const void* held = ops.get(optional))
        ops.inner().write_text(out, held);
    else
        out += "null";
}

void optional_to_value(nlohmann::json& out, const OptionalOps& ops, const void* optional) {
    if (const void* held = ops.get(optional))
        ops.inner().to_value(out, held);
    else
        out = nullptr;
}

// ---- Plain enumerations -------------------------------------------------------------

namespace {

// Compares exactly, including case. The position found is the variant's index, which is why the
// names have to stand in the order of the C++ enum or std::variant.
json::ReadResult<size_t> variant_index_of(std::string_view text, std::span<const std::string_view> names) {
    for (size_t i = 0; i < names.size(); ++i)
        if (names[i] == text)
            return i;
    return std::unexpected(failure(json::unknown_variant(text, names)));
}

// A variant named in a value: a text, or (inside tagged content only) its index.
json::ReadResult<size_t> variant_identifier_value(const nlohmann::json& value,
                                                  std::span<const std::string_view> names,
                                                  ValueMode mode) {
    if (value.is_string())
        return variant_index_of(value.get_ref<const std::string&>(), names);
    // Only numbers stored as unsigned count as an index, so -1 or 1.0 goes on to the kind failure
    // below, as does any number in plain mode.
    if (mode == ValueMode::tagged_content && value.is_number_unsigned()) {
        uint64_t index = value.get<uint64_t>();
        // Compared as 64 bits before the conversion to size_t. With three names 0 to 2 pass, and 3
        // fails with "variant index 0 <= i < 3".
        if (index >= names.size())
            return std::unexpected(failure(json::invalid_value(
                json::describe_found(value),
                "variant index 0 <= i < " + std::to_string(names.size()))));
        return static_cast<size_t>(index);
    }
    return std::unexpected(detail::value_kind_failure(value, "variant identifier"));
}

}  // namespace

// Accepts "name" and {"name": null} and returns the index of the variant. The text form is read
// completely by read_string; the object form is taken apart by hand, brace by brace.
json::ReadResult<size_t> read_enum_text(json::TextReader& reader, const EnumSpec& spec) {
    auto peeked = reader.parse_whitespace();
    if (!peeked)
        return std::unexpected(reader.peek_error(eof_while_parsing_value));
    if (*peeked == '"') {
        auto text = reader.read_string("variant identifier");
        if (!text)
            return std::unexpected(text.error());
        auto index = variant_index_of(*text, spec.variants);
        if (!index)
            return std::unexpected(reader.fix_position(index.error()));
        return index;
    }
    if (*peeked != '{')
        return std::unexpected(reader.peek_error("expected value"));
    // The single-key form {"variant": null}.
    if (auto entered = reader.enter_container(); !entered)
        return std::unexpected(entered.error());
    reader.eat_char();
    // Wrapped in a lambda so that each early return inside still reaches leave_container below,
    // which has to match the successful enter_container above.
    auto read = [&]() -> json::ReadResult<size_t> {
        auto text = reader.read_string("variant identifier");
        if (!text)
            return std::unexpected(text.error());
        auto index = variant_index_of(*text, spec.variants);
        if (!index)
            return std::unexpected(reader.fix_position(index.error()));
        if (auto colon = reader.parse_object_colon(); !colon)
            return std::unexpected(colon.error());
        auto is_null = reader.read_null();
        if (!is_null)
            return std::unexpected(is_null.error());
        if (!*is_null)
            return std::unexpected(reader.peek_invalid_type("unit"));
        return index;
    }();
    reader.leave_container();
    if (!read)
        return read;
    auto closing = reader.parse_whitespace();
    if (!closing)
        return std::unexpected(reader.error("EOF while parsing an object"));
    // A comma is refused here as well, so the object cannot carry a second key.
    if (*closing != '}')
        return std::unexpected(reader.error("expected value"));
    reader.eat_char();
    return read;
}

json::ReadResult<size_t> read_enum_value(const nlohmann::json& value, const EnumSpec& spec,
                                         ValueMode mode) {
    if (value.is_string())
        return variant_index_of(value.get_ref<const std::string&>(), spec.variants);
    if (value.is_object()) {
        // An empty object is refused here too, so begin() below does point at an entry.
        if (value.size() != 1)
            return std::unexpected(failure(json::invalid_value("map", "map with a single key")));
        auto entry = value.begin();
        auto index = variant_index_of(entry.key(), spec.variants);
        if (!index)
            return index;
        if (!entry.value().is_null())
            return std::unexpected(detail::value_kind_failure(entry.value(), "unit"));
        return index;
    }
    // The mode is tested here although the helper tests it again: otherwise a number in plain mode
    // would fail as "variant identifier" instead of "string or map".
    if (mode == ValueMode::tagged_content && value.is_number_unsigned())
        return variant_identifier_value(value, spec.variants, mode);
    return std::unexpected(detail::value_kind_failure(value, "string or map"));
}

void write_enum_text(std::string& out, const EnumSpec& spec, size_t index) {
    // at() throws on an index beyond the declared texts, as happens when the C++ enum has more
    // values than its spec.
    json::write_string(out, spec.variants.at(index));
}

void enum_to_value(nlohmann::json& out, const EnumSpec& spec, size_t index) {
    out = std::string(spec.variants.at(index));
}

// ---- Tagged enumerations ------------------------------------------------------------

void write_tagged_text(std::string& out, const TaggedSpec& spec, TaggedAccess access, const void* value) {
    const auto& variant = spec.variants.at(access.index(value));
    out += '{';
    json::write_string(out, spec.tag);
    out += ':';
    json::write_string(out, variant.name);
    // The tag is already written, so the first field of the content needs a comma:
    // {"tag":"name","x":1}. A variant without data ends after the tag.
    bool first = false;
    if (variant.content)
        write_record_fields_text(out, *variant.content, access.active(value), first);
    out += '}';
}

void tagged_to_value(nlohmann::json& out, const TaggedSpec& spec, TaggedAccess access, const void* value) {
    const auto& variant = spec.variants.at(access.index(value));
    out = nlohmann::json::object();
    if (variant.content)
        record_to_value(out, *variant.content, access.active(value));
    // Set after the content, so the tag wins if a content field uses the same key. The position in
    // the output does not depend on this, as nlohmann::json sorts its keys.
    out[std::string(spec.tag)] = std::string(variant.name);
}

// `content` comes without the tag, and `alternative` has to be the storage of the alternative that
// `index` names, because it is filled through that variant's declaration.
json::ReadResult<> read_tagged_content(const nlohmann::json& content, const TaggedSpec& spec,
                                       size_t index, void* alternative) {
    const TaggedVariantSpec& variant = spec.variants.at(index);
    // The mode is tagged_content from here down even if the enclosing value was read as plain, so
    // an enumeration inside the content may be given by its index.
    if (variant.content)
        return read_record_value(content, *variant.content, alternative, ValueMode::tagged_content);
    // A variant without data ignores other keys, but takes no further array element.
    if (content.is_array() && !content.empty())
        return std::unexpected(
            failure(json::invalid_length(content.size(), "0 elements in sequence")));
    return {};
}

json::ReadResult<> read_tagged_value(const nlohmann::json& value, const TaggedSpec& spec,
                                     TaggedTarget target, ValueMode mode) {
    std::vector<std::string_view> names = spec.variant_names();
    if (value.is_object()) {
        // Kept optional so that a missing tag differs from variant 0. The content is read only
        // after the loop, because keys that sort before the tag are met before the variant is
        // known.
        std::optional<size_t> index;
        // Starts as an object so that a value holding the tag alone gives {}; a null would fail in
        // read_record_value.
        nlohmann::json content = nlohmann::json::object();
        for (const auto& [key, member] : value.items()) {
            if (key != spec.tag) {
                content[key] = member;
                continue;
            }
            if (index)
                return std::unexpected(failure(json::duplicate_field(spec.tag)));
            auto found = variant_identifier_value(member, names, mode);
            if (!found)
                return std::unexpected(found.error());
            index = *found;
        }
        if (!index)
            return std::unexpected(failure(json::missing_field(spec.tag)));
        return target.read_content(target.target, *index, content);
    }
    if (value.is_array()) {
        if (value.empty())
            return std::unexpected(failure(json::missing_field(spec.tag)));
        auto found = variant_identifier_value(value[0], names, mode);
        if (!found)
            return std::unexpected(found.error());
        // ["b", 1, 2] gives variant `b` and the content [1, 2]. Lengths and positions in later
        // messages therefore count from the element after the tag.
        nlohmann::json rest(value.begin() + 1, value.end());
        if (!rest.is_array())
            rest = nlohmann::json::array();
        return target.read_content(target.target, *found, rest);
    }
    return std::unexpected(
        detail::value_kind_failure(value, "internally tagged enum " + spec.name));
}

json::ReadResult<> read_tagged_text(json::TextReader& reader, const TaggedSpec& spec,
                                    TaggedTarget target) {
    // A tagged value is taken whole first (its tag may stand anywhere), then read from
    // the value; its own faults are placed by the enclosing reader.
    auto peeked = reader.parse_whitespace();
    // At the end of the input the test is passed over, and read_any is left to report the failure.
    if (peeked && *peeked != '{' && *peeked != '[')
        return std::unexpected(reader.peek_invalid_type("internally tagged enum " + spec.name));
    auto value = reader.read_any();
    if (!value)
        return std::unexpected(value.error());
    // Plain mode applies to the tag itself, so at this level it has to be a text and not an index.
    return read_tagged_value(*value, spec, target, ValueMode::plain);
}

// ---- Kind helpers -------------------------------------------------------------------

namespace detail {

// Judges by the sort of number alone and checks no range, so it is for a number already found not
// to fit: 1.5 is a wrong type, while 300 for a field of 8 bits is a wrong value.
json::ReadError integer_failure(const json::Number& number, std::string_view word, uint64_t,
                                bool) {
    if (number.sort == json::Number::Sort::floating)
        return failure(json::invalid_type(number.describe(), word));
    return failure(json::invalid_value(number.describe(), word));
}

json::ReadError value_kind_failure(const nlohmann::json& value, std::string_view expected) {
    return failure(json::invalid_type(json::describe_found(value), expected));
}

std::optional<json::Number> number_of(const nlohmann::json& value) {
    json::Number number;
    // Has to come before the signed test, because is_number_integer() is true for unsigned numbers
    // too. Read as int64_t, 18446744073709551615 would turn into -1.
    if (value.is_number_unsigned()) {
        number.non_negative = value.get<uint64_t>();
    } else if (value.is_number_integer()) {
        int64_t signed_value = value.get<int64_t>();
        // A number stored as signed may still be 0 or more, for example 5 set from an int. It is
        // put with the unsigned ones, so both spellings of 5 give the same Number.
        if (signed_value < 0) {
            number.sort = json::Number::Sort::negative;
            number.negative = signed_value;
        } else {
            number.non_negative = static_cast<uint64_t>(signed_value);
        }
    } else if (value.is_number_float()) {
        number.sort = json::Number::Sort::floating;
        number.floating = value.get<double>();
    } else {
        // Tells a value that is no number apart from a number that does not fit, which is left to
        // the caller to find.
        return std::nullopt;
    }
    return number;
}

}  // namespace detail

}  // namespace tovik::records
