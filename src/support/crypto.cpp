#include "support/crypto.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/params.h>
#include <openssl/rand.h>

#include <setjmp.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdio>
#include <memory>
#include <new>

#include "support/out_of_memory.h"
#include "support/shared_library.h"

namespace tovik::support {
namespace {

// No input makes OpenSSL fail to compute a digest, a MAC or random bytes: it fails when it
// cannot get memory, so the failure goes on as an allocation failure, which the command
// under way answers with the memory sentence. The line left here is a log line of the
// program's own form, so that the sentence stays the answer's last line and a caller that
// reads standard error tells the two apart.
[[noreturn]] void openssl_broken(const char* what) {
    std::fprintf(stderr, "[tovik-crypto] OpenSSL could not compute %s\n", what);
    throw std::bad_alloc();
}

// The libcrypto functions used here, with OpenSSL's own signatures, and the algorithms
// fetched once: a digest named by its legacy getter is looked up again in the provider at
// every use, which costs about as much as hashing a short text.
struct Libcrypto {
    decltype(&::EVP_MD_fetch) md_fetch = nullptr;
    const EVP_MD* sha1 = nullptr;
    const EVP_MD* sha256 = nullptr;
    EVP_MAC* hmac = nullptr;
    decltype(&::EVP_Digest) digest = nullptr;
    decltype(&::EVP_MD_CTX_new) md_ctx_new = nullptr;
    decltype(&::EVP_MD_CTX_free) md_ctx_free = nullptr;
    decltype(&::EVP_DigestInit_ex) digest_init = nullptr;
    decltype(&::EVP_DigestUpdate) digest_update = nullptr;
    decltype(&::EVP_DigestFinal_ex) digest_final = nullptr;
    decltype(&::EVP_MAC_fetch) mac_fetch = nullptr;
    decltype(&::EVP_MAC_CTX_new) mac_ctx_new = nullptr;
    decltype(&::EVP_MAC_CTX_free) mac_ctx_free = nullptr;
    decltype(&::EVP_MAC_init) mac_init = nullptr;
    decltype(&::EVP_MAC_update) mac_update = nullptr;
    decltype(&::EVP_MAC_final) mac_final = nullptr;
    decltype(&::OSSL_PARAM_construct_utf8_string) param_utf8_string = nullptr;
    decltype(&::OSSL_PARAM_construct_end) param_end = nullptr;
    decltype(&::EVP_PKEY_new_raw_public_key) pkey_new_raw_public_key = nullptr;
    decltype(&::EVP_PKEY_free) pkey_free = nullptr;
    decltype(&::EVP_DigestVerifyInit) digest_verify_init = nullptr;
    decltype(&::EVP_DigestVerify) digest_verify = nullptr;
    decltype(&::RAND_bytes) rand_bytes = nullptr;
};

// Set once OpenSSL's one-time set-up has failed in this process, which OpenSSL never tries
// again: every later use needs a restart.
std::atomic<bool> set_up_failed{false};

Result<Libcrypto> load_libcrypto() {
    auto library = TRY(SharedLibrary::open("libcrypto.so.3"));
    // OpenSSL sets itself up once per process (its locks, its default context, its
    // configuration) in one-time steps whose failure some of its own functions do not check:
    // a lock that could not be made is read as null later on. Asked for here first, the set-up
    // answers its failure, which stands for the rest of the process (OpenSSL keeps it): every
    // later use fails here again, as work that needs a restart, rather than reaching that lock.
    // The set-up passes over a default context that it could not make whole (its
    // configuration is optional), so that context is asked for too: a null one is half made,
    // and every fetch from it would read its missing lock.
    decltype(&::OPENSSL_init_crypto) init_crypto = nullptr;
    decltype(&::OSSL_LIB_CTX_get0_global_default) default_context = nullptr;
    TRY(library.resolve("OPENSSL_init_crypto", init_crypto));
    TRY(library.resolve("OSSL_LIB_CTX_get0_global_default", default_context));
    if (init_crypto(OPENSSL_INIT_LOAD_CONFIG | OPENSSL_INIT_ADD_ALL_DIGESTS, nullptr) != 1 || !default_context()) {
        set_up_failed.store(true);
        return fail("OpenSSL could not set itself up.");
    }
    Libcrypto crypto;
    TRY(library.resolve("EVP_MD_fetch", crypto.md_fetch));
    TRY(library.resolve("EVP_Digest", crypto.digest));
    TRY(library.resolve("EVP_MD_CTX_new", crypto.md_ctx_new));
    TRY(library.resolve("EVP_MD_CTX_free", crypto.md_ctx_free));
    TRY(library.resolve("EVP_DigestInit_ex", crypto.digest_init));
    TRY(library.resolve("EVP_DigestUpdate", crypto.digest_update));
    TRY(library.resolve("EVP_DigestFinal_ex", crypto.digest_final));
    TRY(library.resolve("EVP_MAC_fetch", crypto.mac_fetch));
    TRY(library.resolve("EVP_MAC_CTX_new", crypto.mac_ctx_new));
    TRY(library.resolve("EVP_MAC_CTX_free", crypto.mac_ctx_free));
    TRY(library.resolve("EVP_MAC_init", crypto.mac_init));
    TRY(library.resolve("EVP_MAC_update", crypto.mac_update));
    TRY(library.resolve("EVP_MAC_final", crypto.mac_final));
    TRY(library.resolve("OSSL_PARAM_construct_utf8_string", crypto.param_utf8_string));
    TRY(library.resolve("OSSL_PARAM_construct_end", crypto.param_end));
    TRY(library.resolve("EVP_PKEY_new_raw_public_key", crypto.pkey_new_raw_public_key));
    TRY(library.resolve("EVP_PKEY_free", crypto.pkey_free));
    TRY(library.resolve("EVP_DigestVerifyInit", crypto.digest_verify_init));
    TRY(library.resolve("EVP_DigestVerify", crypto.digest_verify));
    TRY(library.resolve("RAND_bytes", crypto.rand_bytes));
    // Kept for the life of the process, shared by every thread (fetched algorithms are
    // immutable).
    crypto.sha1 = crypto.md_fetch(nullptr, "SHA1", nullptr);
    crypto.sha256 = crypto.md_fetch(nullptr, "SHA2-256", nullptr);
    crypto.hmac = crypto.mac_fetch(nullptr, "HMAC", nullptr);
    // A fetch that failed for want of memory left OpenSSL's provider half set up, which it
    // does not set up again either.
    if (!crypto.sha1 || !crypto.sha256 || !crypto.hmac) {
        set_up_failed.store(true);
        return fail("OpenSSL offers no SHA-1, SHA-256 or HMAC.");
    }
    return crypto;
}

// Where a fault inside OpenSSL's set-up goes back to: set only on the thread making the
// set-up, and only while it does.
thread_local sigjmp_buf* t_set_up_escape = nullptr;
struct sigaction g_handler_before_set_up {};

// A fault of the thread making the set-up goes back to it. A fault of any other thread
// meanwhile is not the set-up's: the handler that was there before is put back and the
// faulting instruction runs again under it, as it would have without the set-up.
void leave_faulted_set_up(int) {
    if (t_set_up_escape)
        siglongjmp(*t_set_up_escape, 1);
    ::sigaction(SIGSEGV, &g_handler_before_set_up, nullptr);
}

// OpenSSL's set-up does not check every allocation it makes: its configuration modules'
// lock, when it could not be made, is taken later as a null lock, and the process would end
// by SIGSEGV inside OpenSSL. Such a fault is taken back here and answered as the memory
// failure it is. OpenSSL is then left half set up (in the middle of a one-time step that
// would wait for ever), so it is never used again in this process. Runs under
// loaded_once's lock, so one thread at a time; throws std::bad_alloc for the fault.
Result<Libcrypto> load_libcrypto_guarded() {
    // A thread that waited for the lock while another one's set-up failed.
    if (set_up_failed.load())
        throw RestartNeeded();
    sigjmp_buf escape;
    struct sigaction guard {};
    guard.sa_handler = leave_faulted_set_up;
    sigemptyset(&guard.sa_mask);
    if (sigsetjmp(escape, 1) != 0) {
        t_set_up_escape = nullptr;
        ::sigaction(SIGSEGV, &g_handler_before_set_up, nullptr);
        set_up_failed.store(true);
        // Thrown rather than described: the fault may have left no memory to describe it.
        throw std::bad_alloc();
    }
    t_set_up_escape = &escape;
    ::sigaction(SIGSEGV, &guard, &g_handler_before_set_up);
    Result<Libcrypto> loaded = load_libcrypto();
    ::sigaction(SIGSEGV, &g_handler_before_set_up, nullptr);
    t_set_up_escape = nullptr;
    return loaded;
}

// libcrypto, opened and set up at the first use that can do it. The library comes with the
// program's packages, so what keeps it from loading is an address space or a memory too
// full to map it: the use fails as an allocation does, and the next one tries again. The
// use during which OpenSSL's own set-up failed fails as an allocation does too (memory ran
// out during it); OpenSSL never tries that set-up again, so every later use throws
// RestartNeeded. Once loaded it never throws.
const Libcrypto& libcrypto() {
    if (set_up_failed.load())
        throw RestartNeeded();
    auto crypto = loaded_once<Libcrypto, load_libcrypto_guarded>();
    if (!crypto)
        throw std::bad_alloc();
    return **crypto;
}

}  // namespace

bool set_up_crypto() noexcept {
    try {
        (void)libcrypto();
        return true;
    } catch (...) {
        return false;
    }
}

bool crypto_set_up_failed() noexcept { return set_up_failed.load(); }

namespace {

// OpenSSL wants a valid pointer even for zero bytes; an empty string_view may hold null.
const unsigned char* as_bytes(std::string_view text) {
    static const unsigned char no_bytes = 0;
    return text.empty() ? &no_bytes : reinterpret_cast<const unsigned char*>(text.data());
}

template <std::size_t N>
std::array<std::uint8_t, N> digest(const EVP_MD* algorithm, std::string_view bytes,
                                   const char* what) {
    std::array<std::uint8_t, N> out{};
    unsigned int length = 0;
    if (libcrypto().digest(as_bytes(bytes), bytes.size(), out.data(), &length, algorithm, nullptr) != 1 ||
        length != N)
        openssl_broken(what);
    return out;
}

struct PkeyDeleter {
    void operator()(EVP_PKEY* key) const { libcrypto().pkey_free(key); }
};
struct MdContextDeleter {
    void operator()(EVP_MD_CTX* context) const { libcrypto().md_ctx_free(context); }
};
struct MacContextDeleter {
    void operator()(EVP_MAC_CTX* context) const { libcrypto().mac_ctx_free(context); }
};

}  // namespace

DigestStream::DigestStream(Algorithm algorithm)
    : m_context(libcrypto().md_ctx_new()), m_name(algorithm == Algorithm::sha1 ? "SHA-1" : "SHA-256") {
    const EVP_MD* md = algorithm == Algorithm::sha1 ? libcrypto().sha1 : libcrypto().sha256;
    if (m_context && libcrypto().digest_init(static_cast<EVP_MD_CTX*>(m_context), md, nullptr) == 1)
        return;
    // The destructor does not run after a constructor that throws.
    if (m_context)
        libcrypto().md_ctx_free(static_cast<EVP_MD_CTX*>(m_context));
    openssl_broken(m_name);
}

DigestStream::~DigestStream() {
    if (m_context)
        libcrypto().md_ctx_free(static_cast<EVP_MD_CTX*>(m_context));
}

DigestStream::DigestStream(DigestStream&& other) noexcept : m_context(other.m_context), m_name(other.m_name) {
    other.m_context = nullptr;
}

void DigestStream::update(std::string_view bytes) {
    if (libcrypto().digest_update(static_cast<EVP_MD_CTX*>(m_context), bytes.data(), bytes.size()) != 1)
        openssl_broken(m_name);
}

void DigestStream::finish_into(std::uint8_t* out, std::size_t size) {
    unsigned int length = 0;
    if (libcrypto().digest_final(static_cast<EVP_MD_CTX*>(m_context), out, &length) != 1 || length != size)
        openssl_broken(m_name);
}

Sha1Digest Sha1Stream::finish() {
    Sha1Digest out{};
    finish_into(out.data(), out.size());
    return out;
}

Sha256Digest Sha256Stream::finish() {
    Sha256Digest out{};
    finish_into(out.data(), out.size());
    return out;
}

Sha1Digest sha1(std::string_view bytes) {
    return digest<20>(libcrypto().sha1, bytes, "SHA-1");
}

Sha256Digest sha256(std::string_view bytes) {
    return digest<32>(libcrypto().sha256, bytes, "SHA-256");
}

Sha256Digest hmac_sha256(std::string_view key, std::string_view message) {
    const Libcrypto& crypto = libcrypto();
    std::unique_ptr<EVP_MAC_CTX, MacContextDeleter> context(crypto.mac_ctx_new(crypto.hmac));
    char digest_name[] = "SHA256";
    OSSL_PARAM params[] = {
        crypto.param_utf8_string("digest", digest_name, 0),
        crypto.param_end(),
    };
    Sha256Digest out{};
    std::size_t length = 0;
    if (!context || crypto.mac_init(context.get(), as_bytes(key), key.size(), params) != 1 ||
        crypto.mac_update(context.get(), as_bytes(message), message.size()) != 1 ||
        crypto.mac_final(context.get(), out.data(), &length, out.size()) != 1 || length != out.size())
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
    const Libcrypto& crypto = libcrypto();
    std::unique_ptr<EVP_PKEY, PkeyDeleter> key(crypto.pkey_new_raw_public_key(
        EVP_PKEY_ED25519, nullptr, as_bytes(public_key), public_key.size()));
    if (!key)
        return fail("The Ed25519 public key could not be loaded.");
    std::unique_ptr<EVP_MD_CTX, MdContextDeleter> context(crypto.md_ctx_new());
    if (!context || crypto.digest_verify_init(context.get(), nullptr, nullptr, nullptr, key.get()) != 1)
        return fail("The Ed25519 signature could not be checked.");
    // Ed25519 is a one-shot scheme: EVP_DigestVerify sees the whole message at once.
    int verdict = crypto.digest_verify(context.get(), as_bytes(signature), signature.size(),
                                   as_bytes(message), message.size());
    return verdict == 1;
}

Result<std::string> random_bytes(std::size_t count) {
    std::string out(count, '\0');
    unsigned char* cursor = reinterpret_cast<unsigned char*>(out.data());
    std::size_t left = count;
    while (left > 0) {
        int chunk = left > INT_MAX ? INT_MAX : static_cast<int>(left);
        if (libcrypto().rand_bytes(cursor, chunk) != 1)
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
