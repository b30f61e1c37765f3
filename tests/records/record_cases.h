#pragma once
// Generic reading and writing cases of declared records, derived from their
// declarations: a test names a record type and one sample object that reads, and these
// helpers check what every record must do (missing required keys, a value that is not a
// record, the array form too short and too long, unknown keys refused or skipped,
// duplicate keys, both writers agreeing). The record's own examples stay explicit rows
// in the record's test file.

#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "json/parse.h"
#include "json/text_reader.h"
#include "json/writer.h"
#include "records/engine/json_forms.h"

namespace tovik::records {

// The parts written one after another: samples built from shared fragments.
inline std::string concat(std::initializer_list<std::string_view> parts) {
    std::string text;
    for (std::string_view part : parts)
        text.append(part);
    return text;
}

// The keys of the outermost object of `text`, in the order they are written.
inline std::vector<std::string> written_keys(std::string_view text) {
    std::vector<std::string> keys;
    json::TextReader reader(text);
    auto peeked = reader.parse_whitespace();
    if (!peeked || *peeked != '{')
        return keys;
    reader.eat_char();
    bool first = true;
    while (true) {
        auto more = reader.has_next_key(first);
        if (!more || !*more)
            break;
        auto key = reader.read_key_string();
        if (!key || !reader.parse_object_colon() || !reader.ignore_value())
            break;
        keys.push_back(*key);
    }
    return keys;
}

// "`a`", "`a` or `b`", "one of `a`, `b`, `c`", composed here so the helpers check the
// engine's wording rather than reuse it.
inline std::string expected_names(const std::vector<std::string_view>& names) {
    auto quoted = [](std::string_view name) { return "`" + std::string(name) + "`"; };
    if (names.size() == 1)
        return quoted(names[0]);
    if (names.size() == 2)
        return quoted(names[0]) + " or " + quoted(names[1]);
    std::string text = "one of ";
    for (size_t i = 0; i < names.size(); ++i)
        text += (i > 0 ? ", " : "") + quoted(names[i]);
    return text;
}

// The failure text of a read, or "reads" when it succeeded.
template <class T>
std::string outcome(const Result<T>& result) {
    return result ? std::string("reads") : std::string(result.error());
}

// A declared record or tagged enumeration seen through its erased operations, so the
// generic cases below are compiled once rather than once per record type.
struct ErasedValue {
    std::string name;
    const KindOps* ops = nullptr;
    std::shared_ptr<void> (*make)() = nullptr;  // a default-constructed value
};

template <class T>
ErasedValue erased_value(std::string name) {
    return ErasedValue{std::move(name), &kind_ops<T>(),
                       [] { return std::shared_ptr<void>(std::make_shared<T>()); }};
}

// What reading gives: the text written back from the value read, or the failure text.
struct ReadOutcome {
    bool read = false;
    std::string text;
    std::shared_ptr<void> value;  // the value read, when it read
};
ReadOutcome read_value_outcome(const ErasedValue& kind, const nlohmann::json& value);
ReadOutcome read_text_outcome(const ErasedValue& kind, std::string_view text);
// "reads" or the failure text, as `outcome` says it.
std::string outcome_text(const ReadOutcome& read);

void expect_record_writers_agree(const RecordSpec& spec, const KindOps& ops, const void* record);
void expect_record_every_key_written(const RecordSpec& spec, const KindOps& ops, const void* record);
void expect_record_generic_cases(const RecordSpec& spec, const ErasedValue& kind, std::string_view sample);
void expect_tagged_cases(const TaggedSpec& spec, const ErasedValue& kind, std::string_view sample);

// Both writers give the same members with the same values; the text writer keeps the
// declaration order of the keys it writes.
template <DeclaredRecord R>
void expect_writers_agree(const R& record) {
    expect_record_writers_agree(record_spec(std::type_identity<R>{}), kind_ops<R>(), &record);
}

// A view that writes every key of its declaration, in declaration order, whatever it holds.
template <DeclaredRecord R>
void expect_every_key_written(const R& record) {
    expect_record_every_key_written(record_spec(std::type_identity<R>{}), kind_ops<R>(), &record);
}

// The generic reading cases of record R, around `sample`: the text of an object that
// reads (every required and optional key present; a field left out by the writers when
// empty must be present in the sample so that the array form can be built).
template <DeclaredRecord R>
void expect_generic_cases(std::string_view sample) {
    const RecordSpec& spec = record_spec(std::type_identity<R>{});
    expect_record_generic_cases(spec, erased_value<R>(spec.name), sample);
}

// The generic reading cases of a tagged enumeration V around `sample`, the text of an
// object that reads as one of its variants.
template <class V>
    requires DeclaredTagged<V>
void expect_tagged_generic_cases(std::string_view sample) {
    const TaggedSpec& spec = tagged_spec(std::type_identity<V>{});
    expect_tagged_cases(spec, erased_value<V>(spec.name), sample);
}

}  // namespace tovik::records
