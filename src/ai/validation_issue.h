#pragma once
// One problem that a check of AI input or output found: its kind, where it is, a sentence
// for the user, and whether asking the provider again may fix it.

#include <string>

namespace tovik::ai {

struct AiValidationIssue {
    std::string category;  // snake_case kind: "schema", "required_field", "length", ...
    std::string path;      // "$" for the root, "$.a", "$.a[2].b"
    std::string message;
    bool retryable = true;

    bool operator==(const AiValidationIssue&) const = default;
};

}  // namespace tovik::ai
