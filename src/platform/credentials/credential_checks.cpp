#include "platform/credentials/credential_checks.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace tovik::platform::credentials {

namespace {

constexpr std::size_t max_target_units = 32'767;
constexpr std::size_t max_secret_units = 1'280;

// The number of UTF-16 code units that `text` needs, or nothing when it is not valid
// UTF-8 (overlong forms, surrogates and values past U+10FFFF included).
std::optional<std::size_t> utf16_length(std::string_view text) {
    std::size_t units = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        auto lead = static_cast<std::uint8_t>(text[i]);
        std::size_t extra;
        std::uint32_t code_point;
        if (lead < 0x80) {
            extra = 0;
            code_point = lead;
        } else if (lead >= 0xC2 && lead <= 0xDF) {
            extra = 1;
            code_point = lead & 0x1F;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            extra = 2;
            code_point = lead & 0x0F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            extra = 3;
            code_point = lead & 0x07;
        } else {
            return std::nullopt;
        }
        if (i + extra >= text.size() && extra > 0)
            return std::nullopt;
        for (std::size_t k = 1; k <= extra; ++k) {
            auto byte = static_cast<std::uint8_t>(text[i + k]);
            if ((byte & 0xC0) != 0x80)
                return std::nullopt;
            code_point = (code_point << 6) | (byte & 0x3F);
        }
        if ((extra == 2 && (code_point < 0x800 || (code_point >= 0xD800 && code_point <= 0xDFFF))) ||
            (extra == 3 && (code_point < 0x10000 || code_point > 0x10FFFF)))
            return std::nullopt;
        units += code_point >= 0x10000 ? 2 : 1;
        i += extra + 1;
    }
    return units;
}

CredentialResult<> other(std::string message) {
    return std::unexpected(CredentialFailure{CredentialFailureKind::Other, std::move(message)});
}

}  // namespace

CredentialResult<> check_target(std::string_view target) {
    if (target.empty())
        return other("A credential needs a target name.");
    auto units = utf16_length(target);
    if (!units || target.find('\0') != std::string_view::npos)
        return other("The credential target name is not valid text.");
    if (*units > max_target_units)
        return other("The credential target name is longer than the credential store accepts.");
    return {};
}

CredentialResult<> check_secret(std::string_view secret) {
    auto units = utf16_length(secret);
    if (!units)
        return other("The secret is not valid UTF-8 text.");
    if (*units > max_secret_units)
        return other("The secret is longer than the credential store accepts.");
    return {};
}

CredentialFailure no_entry_failure(std::string_view target) {
    return {CredentialFailureKind::NoEntry,
            "No credential named " + std::string(target) + " is in the credential store."};
}

}  // namespace tovik::platform::credentials
