#pragma once
// Digests, message authentication, Ed25519 signature checks and secure random bytes,
// all computed by OpenSSL 3, whose libcrypto is opened at the first of them.

#include "support/result.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tovik::support {

using Sha1Digest = std::array<std::uint8_t, 20>;
using Sha256Digest = std::array<std::uint8_t, 32>;

// Bytes are carried in std::string_view; any byte value may appear. Every function here
// throws std::bad_alloc when OpenSSL cannot run for want of memory: when libcrypto.so.3
// cannot be mapped (it is opened at the first use, and again at the next use after such a
// failure), OpenSSL's one-time set-up at that first use runs out, or a computation cannot get
// its memory, which no input can cause. Commands answer it as memory that ran out. Once
// OpenSSL's own one-time set-up has failed, which it never tries again, every later use
// throws RestartNeeded (out_of_memory.h), a std::bad_alloc that commands answer with
// k_restart_after_memory_text. The set-up, made at the first use on whichever thread, is
// guarded: OpenSSL does not check every allocation of it, and a fault that one of them
// causes is answered as memory that ran out rather than ending the process.
// Opens libcrypto and makes OpenSSL's one-time set-up now, for a program that keeps running
// and would rather pay for it at its start than in its first command that needs it.
// Answers false when memory ran out. Never throws.
bool set_up_crypto() noexcept;

// True once OpenSSL's set-up has failed in this process. OpenSSL may then be left half set
// up, and its finaliser must not run: the process ends by std::_Exit. Any thread.
bool crypto_set_up_failed() noexcept;

Sha1Digest sha1(std::string_view bytes);
Sha256Digest sha256(std::string_view bytes);
Sha256Digest hmac_sha256(std::string_view key, std::string_view message);

// A digest fed in pieces, for files streamed in chunks rather than held whole.
// Move-only; one thread at a time.
class DigestStream {
public:
    ~DigestStream();
    DigestStream(DigestStream&& other) noexcept;
    DigestStream& operator=(DigestStream&&) = delete;
    DigestStream(const DigestStream&) = delete;
    DigestStream& operator=(const DigestStream&) = delete;

    void update(std::string_view bytes);

protected:
    enum class Algorithm { sha1, sha256 };
    explicit DigestStream(Algorithm algorithm);
    // Writes the digest of everything fed so far, `size` bytes; the stream is finished.
    void finish_into(std::uint8_t* out, std::size_t size);

private:
    void* m_context;  // EVP_MD_CTX, kept out of this header
    const char* m_name;
};

class Sha1Stream : public DigestStream {
public:
    Sha1Stream() : DigestStream(Algorithm::sha1) {}
    Sha1Digest finish();
};

class Sha256Stream : public DigestStream {
public:
    Sha256Stream() : DigestStream(Algorithm::sha256) {}
    Sha256Digest finish();
};

// Lowercase hexadecimal, two digits per byte.
std::string to_hex(std::string_view bytes);
template <std::size_t N>
std::string to_hex(const std::array<std::uint8_t, N>& digest) {
    return to_hex(std::string_view(reinterpret_cast<const char*>(digest.data()), N));
}

// The lowercase hexadecimal digest (40 and 64 digits).
std::string sha1_hex(std::string_view bytes);
std::string sha256_hex(std::string_view bytes);

// Exactly 64 lower-case hexadecimal digits, the form `sha256_hex` writes.
bool is_sha256_hex_digest(std::string_view digest);

constexpr std::size_t k_ed25519_public_key_size = 32;
constexpr std::size_t k_ed25519_signature_size = 64;

// Checks an Ed25519 signature (RFC 8032, pure form) of `message` by raw key bytes.
// Answers true when it verifies and false when it does not; a key or signature of
// the wrong length, or a key OpenSSL cannot load, is refused with a sentence.
// Thread-safe.
Result<bool> verify_ed25519(std::string_view public_key, std::string_view message,
                            std::string_view signature);

// Bytes from the operating system's secure generator; fails with a sentence when
// the generator cannot deliver them.
Result<std::string> random_bytes(std::size_t count);

// `byte_count` secure random bytes as lowercase hexadecimal (twice as many digits).
Result<std::string> random_hex(std::size_t byte_count);

}  // namespace tovik::support
