#pragma once
// The generic row readers shared by many listings. Each reads its columns in the listed
// order and fails with the first bad column's text (see statement.h).

#include <optional>
#include <string>
#include <tuple>
#include <utility>

#include "store/sqlite/statement.h"
#include "support/result.h"

namespace tovik::store {

using TextOptionalText = std::pair<std::string, std::optional<std::string>>;
using TextOptionalTextText = std::tuple<std::string, std::optional<std::string>, std::string>;

// 0: text.
Result<std::string> read_text_row(const Row& row);
// 0: optional text.
Result<std::optional<std::string>> read_optional_text_row(const Row& row);
// 0: text, 1: text.
Result<std::pair<std::string, std::string>> read_text_pair_row(const Row& row);
// 0: text, 1: optional text.
Result<TextOptionalText> read_text_optional_text_row(const Row& row);
// 0: text, 1: optional text, 2: text.
Result<TextOptionalTextText> read_text_optional_text_text_row(const Row& row);

}  // namespace tovik::store
