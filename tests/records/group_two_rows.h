#pragma once
// Rows of reading cases for the record tests of marketplace, release, agent, AI, fact,
// handoff and command-input records: a JSON text and what the reader answers ("reads", or
// the exact failure text), read as a command argument (a JSON value) or as stored text.

#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "json/parse.h"
#include "records/engine/json_forms.h"
#include "records/record_cases.h"

namespace tovik::records {

// One row of a reading table; the record tests of both groups share it.
struct Row {
    const char* name;
    std::string json;
    std::string expected;
};

inline constexpr const char* reads = "reads";

// Each row read from the parsed value, as command arguments are.
template <class T>
void expect_value_rows(const std::vector<Row>& rows) {
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto value = json::parse(row.json);
        ASSERT_TRUE(value.has_value()) << value.error();
        EXPECT_EQ(outcome(read_from_value<T>(*value)), row.expected);
    }
}

// Each row read from the text itself, as stored and downloaded documents are.
template <class T>
void expect_text_rows(const std::vector<Row>& rows) {
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(outcome(read_from_text<T>(row.json)), row.expected);
    }
}

// Reads a value that must read; a failure fails the test and gives a default record.
template <class T>
T value_of(std::string_view text) {
    auto value = json::parse(text);
    EXPECT_TRUE(value.has_value()) << value.error();
    if (!value)
        return T{};
    auto record = read_from_value<T>(*value);
    EXPECT_TRUE(record.has_value()) << record.error();
    return record ? std::move(*record) : T{};
}

}  // namespace tovik::records
