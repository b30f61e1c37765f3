/*
 * Joins ready-made JSON texts into one array and hashes it, so a different order or spelling gives
 * a different digest.
 */
#include "marketplace/adoption/review_digest.h"

#include "support/crypto.h"

namespace tovik::marketplace::adoption {

std::string covered_fields_array(std::span<const std::string> elements) {
    std::string out = "[";
    for (size_t index = 0; index < elements.size(); ++index) {
        // No elements give "[]", and the texts 1 and 2 give "[1,2]".
        if (index != 0)
            out += ',';
        out += elements[index];
    }
    out += ']';
    return out;
}

std::string covered_fields_digest(std::span<const std::string> elements) {
    return support::sha256_hex(covered_fields_array(elements));
}

}  // namespace tovik::marketplace::adoption
