#pragma once
// Table rows for the record tests of command inputs: a JSON argument value and what its
// reader answers ("reads", or the exact failure text).

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "json/parse.h"
#include "records/engine/json_forms.h"
#include "records/group_two_rows.h"
#include "records/record_cases.h"

namespace tovik::records {


template <class R>
void expect_rows(const std::vector<Row>& rows) {
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto value = json::parse(row.json);
        ASSERT_TRUE(value.has_value()) << value.error();
        EXPECT_EQ(outcome(read_from_value<R>(*value)), row.expected);
    }
}

// Reads a value that must read; a failure fails the test and gives a default record.
template <class R>
R read_ok(std::string_view text) {
    auto value = json::parse(text);
    EXPECT_TRUE(value.has_value()) << value.error();
    if (!value)
        return R{};
    auto record = read_from_value<R>(*value);
    EXPECT_TRUE(record.has_value()) << record.error();
    return record ? std::move(*record) : R{};
}

}  // namespace tovik::records
