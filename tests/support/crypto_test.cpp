/*
 * Checks digests, HMAC, Ed25519 verification and random bytes, mostly against published vectors
 * that from_hex turns into raw bytes. The Ed25519 tests share one vector table and tell two
 * outcomes apart: an error for input of the wrong length, and a true or false verdict for input
 * that could be checked. The last test needs a process that has not used libcrypto yet, so it does
 * its work in a child and judges it by exit code and printed text.
 */
#include "support/crypto.h"

#include <sys/resource.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <string_view>

#include "platform/fresh_process.h"

namespace tovik::support {
namespace {

// Takes two digits at a time, so "af82" becomes the bytes 0xaf and 0x82. An empty text gives an
// empty string, which the first Ed25519 vector relies on for its message, and a last digit without
// a partner is dropped.
std::string from_hex(std::string_view hex) {
    std::string out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        out += static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16));
    return out;
}

struct DigestCase {
    const char* name;
    std::string message;
    const char* sha1;
    const char* sha256;
};

TEST(Crypto, DigestsMatchFipsVectors) {
    // The 56-byte message fills less than one 64-byte block, but the end marker and the eight-byte
    // length no longer fit behind it, so padding adds a second block. The empty message is padding
    // alone.
    const DigestCase cases[] = {
        {"empty", "", "da39a3ee5e6b4b0d3255bfef95601890afd80709",
         "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "abc", "a9993e364706816aba3e25717850c26c9cd0d89d",
         "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"two blocks", "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "84983e441c3bd26ebaae4aa1f95129e5e54670f1",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {"million a", std::string(1'000'000, 'a'), "34aa973cd4c4daa4f61eeb2bdbad27316534016f",
         "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(sha1_hex(c.message), c.sha1);
        EXPECT_EQ(sha256_hex(c.message), c.sha256);
        EXPECT_EQ(to_hex(sha256(c.message)), c.sha256);
        // Fed in uneven pieces, the streams reach the same digests.
        Sha1Stream sha1_stream;
        Sha256Stream sha256_stream;
        // The piece sizes run 1, 8, 57, 400, 2801, 3236 and so on. The added one keeps a piece
        // from being zero, which would stop the loop from advancing, and the remainder keeps it at
        // 4093 or less. `at` moves on by the old size before the new one is computed, and substr
        // cuts the last piece at the end of the message. The empty message skips the loop, so
        // finish() is also checked with no update before it.
        for (std::size_t at = 0, piece = 1; at < c.message.size(); at += piece, piece = piece * 7 % 4093 + 1) {
            sha1_stream.update(std::string_view(c.message).substr(at, piece));
            sha256_stream.update(std::string_view(c.message).substr(at, piece));
        }
        EXPECT_EQ(to_hex(sha1_stream.finish()), c.sha1);
        EXPECT_EQ(to_hex(sha256_stream.finish()), c.sha256);
    }
}

TEST(Crypto, DigestsCoverEveryByteValue) {
    // NUL and bytes above 0x7f must reach the digest unchanged.
    std::string all_bytes;
    // The counter is an int because an eight-bit one would wrap to zero before reaching 256 and
    // the loop would not end.
    for (int i = 0; i < 256; ++i)
        all_bytes += static_cast<char>(i);
    EXPECT_EQ(sha1_hex(all_bytes), "4916d6bdb7f78e6803698cab32d1586ea457dfc8");
    EXPECT_EQ(sha256_hex(all_bytes),
              "40aff2e9d2d8922e47afd4648e6967497158785fbd1da870e7110266bf944880");
    // The explicit length keeps the leading NUL in the string. The expected text shows that small
    // values keep their leading zero and that 0xf0 gives two digits, not those of a sign-extended
    // negative char.
    EXPECT_EQ(to_hex(std::string("\x00\x0f\xf0\xff", 4)), "000ff0ff");
}

TEST(Crypto, HmacSha256MatchesRfc4231) {
    struct Case {
        const char* name;
        std::string key;
        std::string data;
        const char* mac;
    };
    // Cases 6 and 7 use a 131-byte key, longer than SHA-256's 64-byte block, so HMAC has to hash
    // the key first; the shorter keys are filled up with zeros instead.
    const Case cases[] = {
        {"1", std::string(20, '\x0b'), "Hi There",
         "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
        {"2", "Jefe", "what do ya want for nothing?",
         "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
        {"3", std::string(20, '\xaa'), std::string(50, '\xdd'),
         "773ea91e36800e46854db8ebd09181a72959098b3ef8c122d9635514ced565fe"},
        {"4", from_hex("0102030405060708090a0b0c0d0e0f10111213141516171819"),
         std::string(50, '\xcd'),
         "82558a389a443c0ea4cc819899f2083a85f0faa3e578f8077a2e3ff46729665b"},
        {"6", std::string(131, '\xaa'), "Test Using Larger Than Block-Size Key - Hash Key First",
         "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54"},
        {"7", std::string(131, '\xaa'),
         "This is a test using a larger than block-size key and a larger than block-size data. "
         "The key needs to be hashed before being used by the HMAC algorithm.",
         "9b09ffa71b942fcb27635fbcd5b0e944bfdc63644f0713938a7f51535c3a35e2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(to_hex(hmac_sha256(c.key, c.data)), c.mac);
    }
}

// All values are hex: 64 digits for the 32-byte key, 128 for the 64-byte signature. The message
// may be empty.
struct Ed25519Vector {
    const char* name;
    const char* public_key;
    const char* message;
    const char* signature;
};

// RFC 8032 section 7.1, tests 1 to 3.
constexpr Ed25519Vector k_rfc8032[] = {
    {"test 1", "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a", "",
     "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33bacc61e39701cf9b46bd25bf5f0595bbe24655141438e7a100b"},
    {"test 2", "3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c", "72",
     "92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da085ac1e43e15996e458f3613d0f11d8c387b2eaeb4302aeeb00d291612bb0c00"},
    {"test 3", "fc51cd8e6218a1a38da47ed00230f0580816ed13ba3303ac5deb911548908025", "af82",
     "6291d657deec24024827e69c3abe01a30ce548a284743a445e3680d7db5ac3ac18ff9b538d16f290ae67f760984dc6594a7c15e9716ed28dc027beceea1ec40a"},
};

TEST(Crypto, Ed25519AcceptsRfc8032Signatures) {
    for (const auto& v : k_rfc8032) {
        SCOPED_TRACE(v.name);
        auto verdict = verify_ed25519(from_hex(v.public_key), from_hex(v.message),
                                      from_hex(v.signature));
        // The result must hold a verdict before it is dereferenced; having one says only that the
        // check could be made, not that the signature matched.
        ASSERT_TRUE(verdict.has_value()) << verdict.error();
        EXPECT_TRUE(*verdict);
    }
}

TEST(Crypto, Ed25519RejectsTamperedInputs) {
    // This vector's message has two bytes, so there is a first byte to alter; the first vector's
    // message is empty.
    const auto& v = k_rfc8032[2];
    std::string key = from_hex(v.public_key);
    std::string message = from_hex(v.message);
    std::string signature = from_hex(v.signature);

    std::string other_message = message;
    other_message[0] ^= 0x01;
    std::string longer_message = message + '\0';
    std::string other_signature = signature;
    // Byte 10 turns from 0xe6 into 0x66. It lies in the first 32 bytes of the signature, so the
    // second half stays as it was.
    other_signature[10] ^= 0x80;
    // A genuine key from another vector, so the refusal comes from the mismatch and not from a
    // malformed key.
    std::string other_key = from_hex(k_rfc8032[1].public_key);

    // The members are references to the strings above, which must outlive the table and stay
    // unchanged while it is used.
    struct Case {
        const char* name;
        const std::string& key;
        const std::string& message;
        const std::string& signature;
    };
    const Case cases[] = {
        {"flipped message bit", key, other_message, signature},
        {"appended byte", key, longer_message, signature},
        {"flipped signature bit", key, message, other_signature},
        {"another key", other_key, message, signature},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto verdict = verify_ed25519(c.key, c.message, c.signature);
        // Input of the right lengths that does not match must give a false verdict. An error here
        // would fail the test as surely as an acceptance.
        ASSERT_TRUE(verdict.has_value()) << verdict.error();
        EXPECT_FALSE(*verdict);
    }
}

TEST(Crypto, Ed25519RefusesWrongLengths) {
    // This key and signature are valid together for the empty message that the loop passes, so the
    // changed length is the one reason for each refusal.
    std::string key = from_hex(k_rfc8032[0].public_key);
    std::string signature = from_hex(k_rfc8032[0].signature);
    struct Case {
        const char* name;
        std::string key;
        std::string signature;
        const char* error;
    };
    const Case cases[] = {
        {"short key", key.substr(0, 31), signature, "An Ed25519 public key must be 32 bytes long."},
        {"long key", key + 'x', signature, "An Ed25519 public key must be 32 bytes long."},
        {"empty key", "", signature, "An Ed25519 public key must be 32 bytes long."},
        {"short signature", key, signature.substr(0, 63), "An Ed25519 signature must be 64 bytes long."},
        {"long signature", key, signature + 'x', "An Ed25519 signature must be 64 bytes long."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto verdict = verify_ed25519(c.key, "", c.signature);
        ASSERT_FALSE(verdict.has_value());
        EXPECT_EQ(verdict.error(), c.error);
    }
}

TEST(Crypto, RandomBytesAreFreshAndSized) {
    auto first = random_bytes(32);
    auto second = random_bytes(32);
    ASSERT_TRUE(first.has_value());
    ASSERT_TRUE(second.has_value());
    EXPECT_EQ(first->size(), 32u);
    // Two independent draws of 32 bytes are equal with a chance of 1 in 2^256, so this does not
    // fail by bad luck.
    EXPECT_NE(*first, *second);
    EXPECT_EQ(random_bytes(0).value(), "");

    // The argument counts bytes, not digits: 6 bytes give 12 lower-case hex digits.
    auto hex = random_hex(6);
    ASSERT_TRUE(hex.has_value());
    EXPECT_EQ(hex->size(), 12u);
    EXPECT_EQ(hex->find_first_not_of("0123456789abcdef"), std::string::npos);
}

// libcrypto is opened at its first use. A first use in a process whose address space has no
// room left to map it fails as an allocation does (the command under way answers the
// memory sentence) instead of ending the process, and a use once the room is back loads
// the library and computes, in a fresh run of this program that has not loaded it yet.
TEST(Crypto, AUseWithNoRoomToLoadTheLibraryThrowsAndTheNextLoadsIt) {
    if (tovik::testing::k_built_with_thread_sanitizer)
        GTEST_SKIP() << tovik::testing::k_address_limit_absent_reason;
    // In this style the child runs the test program anew instead of continuing from a plain fork.
    // A forked child would inherit the libcrypto that earlier tests loaded, and the first use
    // under the limit would have nothing left to map.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The limits change in the child alone, which leaves through std::exit. Lowering only the soft
    // limit lets the child raise it again without privileges. With 5000 pages of 4096 bytes
    // mapped, the bound is 20,480,000 + 1,048,576 = 21,528,576 bytes. Both the exit code and the
    // line on stderr must match, and the line tells which of the two uses went wrong.
    EXPECT_EXIT(
        {
            long pages = 0;
            if (std::FILE* statm = std::fopen("/proc/self/statm", "r")) {
                // The first field of statm is the total mapped size in pages. If it cannot be
                // read, the bound becomes one megabyte: what is already mapped stays, but new
                // mappings are still refused.
                if (std::fscanf(statm, "%ld", &pages) != 1)
                    pages = 0;
                std::fclose(statm);
            }
            rlimit before{};
            ::getrlimit(RLIMIT_AS, &before);
            // A megabyte beyond what is mapped now: room for the heap to grow a little, none
            // for the library's segments.
            rlimit bound = before;
            bound.rlim_cur = static_cast<rlim_t>(pages) * static_cast<rlim_t>(::sysconf(_SC_PAGESIZE)) + (1 << 20);
            ::setrlimit(RLIMIT_AS, &bound);
            const char* seen = "computed";
            try {
                (void)sha1_hex("abc");
            } catch (const std::bad_alloc&) {
                // Pointing at a literal allocates nothing, which matters while the limit is still
                // in force. Without a throw `seen` stays "computed" and the child exits with 1,
                // even if both digests were right.
                seen = "threw";
            }
            ::setrlimit(RLIMIT_AS, &before);
            const bool computed = sha1_hex("abc") == "a9993e364706816aba3e25717850c26c9cd0d89d";
            std::fprintf(stderr, "first use %s, then %s\n", seen, computed ? "computed" : "failed");
            std::exit(std::string_view(seen) == "threw" && computed ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "first use threw, then computed");
}

}  // namespace
}  // namespace tovik::support
