/*
 * Offers readers for common column shapes, so that a listing with plain text columns needs no
 * reader of its own. Columns are matched by position alone, and the multi-column readers build
 * their result only after every column has been read.
 */
#include "store/row_readers/row_readers.h"

namespace tovik::store {

Result<std::string> read_text_row(const Row& row) {
    return row.text(0);
}

Result<std::optional<std::string>> read_optional_text_row(const Row& row) {
    return row.optional_text(0);
}

Result<std::pair<std::string, std::string>> read_text_pair_row(const Row& row) {
    std::string first = TRY(row.text(0));
    std::string second = TRY(row.text(1));
    return std::pair{std::move(first), std::move(second)};
}

// Only the second column may be NULL; a NULL first column is for row.text to judge.
Result<TextOptionalText> read_text_optional_text_row(const Row& row) {
    std::string first = TRY(row.text(0));
    std::optional<std::string> second = TRY(row.optional_text(1));
    return TextOptionalText{std::move(first), std::move(second)};
}

Result<TextOptionalTextText> read_text_optional_text_text_row(const Row& row) {
    std::string first = TRY(row.text(0));
    std::optional<std::string> second = TRY(row.optional_text(1));
    std::string third = TRY(row.text(2));
    return TextOptionalTextText{std::move(first), std::move(second), std::move(third)};
}

}  // namespace tovik::store
