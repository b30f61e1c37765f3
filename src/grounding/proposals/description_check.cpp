#include "grounding/proposals/description_check.h"

#include <array>

#include "store/text_checks/privacy_checks.h"
#include "support/text.h"

namespace tovik::grounding::proposals {

Result<std::string> validate_node_description(std::string_view text) {
    const std::string trimmed(support::trim_white_space(text));
    const std::size_t characters = support::decode_utf8(trimmed).size();
    if (characters < 5)
        return fail("Describe one clear thing this node should do.");
    if (characters > 1200)
        return fail("Keep this node description under 1,200 characters.");
    // Only ASCII letters are lowered: the phrases are ASCII, and a full Unicode lowering
    // could change byte lengths that the key-word rule measures.
    const std::string lowered = support::ascii_lowercase(trimmed);
    constexpr std::array<std::string_view, 6> phrases = {"api key",     "access token", "bearer ",
                                                         "private key", "password is",  "password:"};
    bool secret = store::has_secret_key_word(lowered, 13);
    for (std::string_view phrase : phrases)
        secret = secret || lowered.find(phrase) != std::string::npos;
    if (secret)
        return fail("Do not include passwords, API keys, or tokens. Describe the action without the secret.");
    return trimmed;
}

}  // namespace tovik::grounding::proposals
