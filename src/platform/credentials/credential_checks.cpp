#include "platform/credentials/credential_checks.h"

#include <cstddef>
#include <string>

#include "support/text.h"

namespace tovik::platform::credentials {

namespace {

constexpr std::size_t max_target_units = 32'767;
// The Secret Service keeps secrets of any size; the bound only keeps a runaway value out
// of the user's keyring. The largest secret Tovik stores is the saved marketplace session:
// an access token and a refresh token of up to 16,384 bytes each, with its account.
constexpr std::size_t max_secret_bytes = 65'536;

CredentialResult<> other(std::string message) {
    return std::unexpected(CredentialFailure{CredentialFailureKind::Other, std::move(message)});
}

}  // namespace

CredentialResult<> check_target(std::string_view target) {
    if (target.empty())
        return other("A credential needs a target name.");
    if (!support::is_valid_utf8(target) || target.find('\0') != std::string_view::npos)
        return other("The credential target name is not valid text.");
    if (support::utf16_length(target) > max_target_units)
        return other("The credential target name is longer than the credential store accepts.");
    return {};
}

CredentialResult<> check_secret(std::string_view secret) {
    if (!support::is_valid_utf8(secret))
        return other("The secret is not valid UTF-8 text.");
    if (secret.size() > max_secret_bytes)
        return other("The secret is longer than the credential store accepts.");
    return {};
}

CredentialFailure no_entry_failure(std::string_view target) {
    return {CredentialFailureKind::NoEntry,
            "No credential named " + std::string(target) + " is in the credential store."};
}

}  // namespace tovik::platform::credentials
