#include "support/crypto.h"

#include <openssl/evp.h>
#include <openssl/params.h>
#include <openssl/rand.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace tovik::support {
namespace {

// OpenSSL wants a valid pointer even for zero bytes; an empty string_view may hold null.
const unsigned char* as_bytes(std::string_view text) {
    static const unsigned char no_bytes = 0;
    return text.empty() ? &no_bytes : reinterpret_cast<const unsigned char*>(text.data());
}

[[noreturn]] void openssl_broken(const char* what) {
    std::fprintf(stderr, "OpenSSL could not compute %s\n", what);
    std::abort();
}

template <std::size_t N>
std::array<std::uint8_t, N> digest(const EVP_MD* algorithm, std::string_view bytes,
                                   const char* what) {
    std::array<std::uint8_t, N> out{};
    unsigned int length = 0;
    if (EVP_Digest(as_bytes(bytes), bytes.size(), out.data(), &length, algorithm, nullptr) != 1 ||
        length != N)
        openssl_broken(what);
    return out;
}

struct PkeyDeleter {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct MdContextDeleter {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};
struct MacDeleter {
    void operator()(EVP_MAC* mac) const { EVP_MAC_free(mac); }
};
struct MacContextDeleter {
    void operator()(EVP_MAC_CTX* context) const { EVP_MAC_CTX_free(context); }
};

}  // namespace

Sha1Stream::Sha1Stream() : m_context(EVP_MD_CTX_new()) {
    if (!m_context || EVP_DigestInit_ex(static_cast<EVP_MD_CTX*>(m_context), EVP_sha1(), nullptr) != 1)
        openssl_broken("SHA-1");
}

Sha1Stream::~Sha1Stream() { EVP_MD_CTX_free(static_cast<EVP_MD_CTX*>(m_context)); }

Sha1Stream::Sha1Stream(Sha1Stream&& other) noexcept : m_context(other.m_context) { other.m_context = nullptr; }

void Sha1Stream::update(std::string_view bytes) {
    if (EVP_DigestUpdate(static_cast<EVP_MD_CTX*>(m_context), bytes.data(), bytes.size()) != 1)
        openssl_broken("SHA-1");
}

Sha1Digest Sha1Stream::finish() {
    Sha1Digest out{};
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(static_cast<EVP_MD_CTX*>(m_context), out.data(), &length) != 1 || length != out.size())
        openssl_broken("SHA-1");
    return out;
}

Sha1Digest sha1(std::string_view bytes) {
    return digest<20>(EVP_sha1(), bytes, "SHA-1");
}

Sha256Digest sha256(std::string_view bytes) {
    return digest<32>(EVP_sha256(), bytes, "SHA-256");
}

Sha256Digest hmac_sha256(std::string_view key, std::string_view message) {
    std::unique_ptr<EVP_MAC, MacDeleter> mac(EVP_MAC_fetch(nullptr, "HMAC", nullptr));
    if (!mac)
        openssl_broken("HMAC-SHA-256");
    std::unique_ptr<EVP_MAC_CTX, MacContextDeleter> context(EVP_MAC_CTX_new(mac.get()));
    char digest_name[] = "SHA256";
    OSSL_PARAM params[] = {
        OSSL_PARAM_construct_utf8_string("digest", digest_name, 0),
        OSSL_PARAM_construct_end(),
    };
    Sha256Digest out{};
    std::size_t length = 0;
    if (!context || EVP_MAC_init(context.get(), as_bytes(key), key.size(), params) != 1 ||
        EVP_MAC_update(context.get(), as_bytes(message), message.size()) != 1 ||
        EVP_MAC_final(context.get(), out.data(), &length, out.size()) != 1 || length != out.size())
        openssl_broken("HMAC-SHA-256");
    return out;
}

std::string to_hex(std::string_view bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (unsigned char byte : bytes) {
        out += digits[byte >> 4];
        out += digits[byte & 0x0f];
    }
    return out;
}

std::string sha1_hex(std::string_view bytes) {
    return to_hex(sha1(bytes));
}

std::string sha256_hex(std::string_view bytes) {
    return to_hex(sha256(bytes));
}

bool is_sha256_hex_digest(std::string_view digest) {
    return digest.size() == 64 && std::ranges::all_of(digest, [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
           });
}

Result<bool> verify_ed25519(std::string_view public_key, std::string_view message,
                            std::string_view signature) {
    if (public_key.size() != k_ed25519_public_key_size)
        return fail("An Ed25519 public key must be 32 bytes long.");
    if (signature.size() != k_ed25519_signature_size)
        return fail("An Ed25519 signature must be 64 bytes long.");
    std::unique_ptr<EVP_PKEY, PkeyDeleter> key(EVP_PKEY_new_raw_public_key(
        EVP_PKEY_ED25519, nullptr, as_bytes(public_key), public_key.size()));
    if (!key)
        return fail("The Ed25519 public key could not be loaded.");
    std::unique_ptr<EVP_MD_CTX, MdContextDeleter> context(EVP_MD_CTX_new());
    if (!context || EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1)
        return fail("The Ed25519 signature could not be checked.");
    // Ed25519 is a one-shot scheme: EVP_DigestVerify sees the whole message at once.
    int verdict = EVP_DigestVerify(context.get(), as_bytes(signature), signature.size(),
                                   as_bytes(message), message.size());
    return verdict == 1;
}

Result<std::string> random_bytes(std::size_t count) {
    std::string out(count, '\0');
    unsigned char* cursor = reinterpret_cast<unsigned char*>(out.data());
    std::size_t left = count;
    while (left > 0) {
        int chunk = left > INT_MAX ? INT_MAX : static_cast<int>(left);
        if (RAND_bytes(cursor, chunk) != 1)
            return fail("The system could not provide secure random bytes.");
        cursor += chunk;
        left -= static_cast<std::size_t>(chunk);
    }
    return out;
}

Result<std::string> random_hex(std::size_t byte_count) {
    return to_hex(TRY(random_bytes(byte_count)));
}

}  // namespace tovik::support
