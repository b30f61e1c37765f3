#pragma once
// Where Tovik keeps secrets (AI provider keys, the marketplace session): the interface
// that callers hold, with its failure kinds. Backends: the Secret Service and an
// in-memory store for tests.

#include <expected>
#include <string>
#include <string_view>

namespace tovik::platform::credentials {

enum class CredentialFailureKind {
    NotAccessible,  // no credential store answers, or it is locked
    NoEntry,        // nothing is stored under the target name
    Other,          // anything else, including values beyond the store's limits
};

struct CredentialFailure {
    CredentialFailureKind kind;
    std::string message;  // a sentence; never contains a secret
};

template <class T = void>
using CredentialResult = std::expected<T, CredentialFailure>;

// A secret store keyed by target name. Implementations never log, cache or write a
// secret anywhere but the store itself. Every method may be called from any thread and
// blocks until the store answers.
class CredentialStore {
public:
    virtual ~CredentialStore() = default;

    // The secret stored under `target`; NoEntry when there is none.
    virtual CredentialResult<std::string> read(std::string_view target) = 0;

    // Stores `secret` under `target`, replacing any earlier secret. Both must be valid
    // UTF-8; a target longer than 32,767 UTF-16 code units or a secret longer than 65,536
    // bytes is refused (Other) before the store is asked.
    virtual CredentialResult<> write(std::string_view target, std::string_view secret) = 0;

    // Deletes the secret stored under `target`; NoEntry when there was none.
    virtual CredentialResult<> remove(std::string_view target) = 0;
};

}  // namespace tovik::platform::credentials
