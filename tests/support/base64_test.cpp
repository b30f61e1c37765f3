/*
 * Checks the standard and URL-safe base64 codecs on published vectors, on byte strings chosen for
 * their bit patterns and on malformed texts. The first two tests set literal texts beside the
 * bytes, so an encoder and a decoder wrong in the same way could not agree unnoticed. The refusal
 * tests compare whole error sentences, which also pins down which check answers first when a text
 * breaks more than one rule.
 */
#include "support/base64.h"

#include <gtest/gtest.h>

#include <string>

namespace tovik::support {
namespace {

// The prefixes of "foobar" cover the three remainders of a length divided by three. "f" is 0x66,
// bits 011001 10; four zero bits fill the second group, giving 25 and 32, "Zg", and the standard
// form adds "==".
TEST(Base64, EncodesAndDecodesRfc4648Vectors) {
    struct Case {
        const char* bytes;
        const char* standard;
        const char* url;
    };
    // RFC 4648 section 10.
    const Case cases[] = {
        {"", "", ""},
        {"f", "Zg==", "Zg"},
        {"fo", "Zm8=", "Zm8"},
        {"foo", "Zm9v", "Zm9v"},
        {"foob", "Zm9vYg==", "Zm9vYg"},
        {"fooba", "Zm9vYmE=", "Zm9vYmE"},
        {"foobar", "Zm9vYmFy", "Zm9vYmFy"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes);
        EXPECT_EQ(encode_base64(c.bytes), c.standard);
        EXPECT_EQ(encode_base64url(c.bytes), c.url);
        EXPECT_EQ(decode_base64(c.standard).value(), c.bytes);
        EXPECT_EQ(decode_base64url(c.url).value(), c.bytes);
    }
}

TEST(Base64, AlphabetsDifferOnlyInTheLastTwoCharacters) {
    // The length is given because the fourth byte is NUL, where a plain literal would end. The
    // first three bytes split into 62, 63, 62, 63, the two values whose characters differ, and the
    // last three into 0, 1, 2, 3.
    const std::string bytes("\xfb\xff\xbf\x00\x10\x83", 6);
    EXPECT_EQ(encode_base64(bytes), "+/+/ABCD");
    EXPECT_EQ(encode_base64url(bytes), "-_-_ABCD");
    EXPECT_EQ(decode_base64("+/+/ABCD").value(), bytes);
    EXPECT_EQ(decode_base64url("-_-_ABCD").value(), bytes);

    std::string all_bytes;
    for (int i = 0; i < 256; ++i)
        all_bytes += static_cast<char>(i);
    EXPECT_EQ(decode_base64(encode_base64(all_bytes)).value(), all_bytes);
    EXPECT_EQ(decode_base64url(encode_base64url(all_bytes)).value(), all_bytes);
}

TEST(Base64, StandardDecodingRefusesNonCanonicalText) {
    struct Case {
        const char* name;
        const char* text;
        const char* error;
    };
    // The length is checked before the characters: the text with a line break has nine characters
    // and gets the padding sentence, while "Zm9 " has four and gets the alphabet one. In "Zh=="
    // the "h" is 33, 100001, whose low four bits belong to no byte and must be zero.
    const Case cases[] = {
        {"missing padding", "Zg", "The base64 text must be padded to a multiple of four characters."},
        {"partial padding", "Zg=", "The base64 text must be padded to a multiple of four characters."},
        {"too much padding", "Z===", "The base64 text contains a character outside its alphabet."},
        {"padding only", "====", "The base64 text contains a character outside its alphabet."},
        {"padding inside", "Zg==Zm8=", "The base64 text contains a character outside its alphabet."},
        {"url alphabet", "-_-_", "The base64 text contains a character outside its alphabet."},
        {"line break", "Zm9v\nYmFy", "The base64 text must be padded to a multiple of four characters."},
        {"space", "Zm9 ", "The base64 text contains a character outside its alphabet."},
        {"non-zero trailing bits", "Zh==", "The base64 text is not in canonical form."},
        {"non-zero trailing bits after one pad", "Zm9=", "The base64 text is not in canonical form."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto decoded = decode_base64(c.text);
        // Leaves the test if the text was accepted, so that error() is not read from a result
        // holding a value.
        ASSERT_FALSE(decoded.has_value());
        EXPECT_EQ(decoded.error(), c.error);
    }
}

TEST(Base64, UrlDecodingRefusesPaddingAndOtherAlphabets) {
    struct Case {
        const char* name;
        const char* text;
        const char* error;
    };
    // A length of four times n plus one is impossible because the last character carries six bits,
    // fewer than a byte.
    const Case cases[] = {
        {"padding", "Zg==", "The base64url text contains a character outside its alphabet."},
        {"standard alphabet", "+/+/", "The base64url text contains a character outside its alphabet."},
        {"impossible length", "Zm9vY", "The base64url text has an impossible length."},
        {"non-zero trailing bits", "Zh", "The base64url text is not in canonical form."},
        {"non-zero trailing bits of two bytes", "Zm9", "The base64url text is not in canonical form."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto decoded = decode_base64url(c.text);
        ASSERT_FALSE(decoded.has_value());
        EXPECT_EQ(decoded.error(), c.error);
    }
}

TEST(Base64, Ed25519KeyLengthsRoundTrip) {
    // A 32-byte public key is 43 URL-safe characters; a 64-byte signature is 88
    // standard characters with two "=".
    const std::string key(32, '\x5a');
    const std::string signature(64, '\xa5');
    // 32 bytes are ten triples and two bytes, 40 + 3 characters; 64 bytes are 21 triples and one
    // byte, 84 + 4 with the padding.
    EXPECT_EQ(encode_base64url(key).size(), 43u);
    EXPECT_EQ(encode_base64(signature).size(), 88u);
    EXPECT_EQ(decode_base64url(encode_base64url(key)).value(), key);
    EXPECT_EQ(decode_base64(encode_base64(signature)).value(), signature);
}

}  // namespace
}  // namespace tovik::support
