/*
 * Checks RC4 encryption against fixed keystream bytes and against a reference implementation. A
 * helper enciphers zero bytes with both ciphers and compares them before a test looks at the
 * result. The other tests pin down the accepted key lengths, show that Rc4Restore takes the
 * reference back to the start of its keystream, and use that behaviour as the measure for one
 * Rc4Keystream object that enciphers a run of messages of changing length.
 */
#include "wire/RC4.h"

#include "support/Hex.h"
#include "support/Rc4Reference.h"

#include <string>

#include <gtest/gtest.h>

namespace velisara {
namespace {

using test::Bytes;
using test::FromHex;
using test::Rc4Crypt;
using test::Rc4Init;
using test::Rc4Restore;
using test::Rc4State;
using test::ToHex;

// The first count bytes of key's keystream: the bot's, and the reference's, which must agree.
std::string Keystream(std::string_view key, std::size_t count) {
    // RC4 XORs the data with its keystream, so enciphering zero bytes yields the keystream itself.
    const std::string zeros(count, '\0');
    std::string out(count, '\0');
    Rc4Keystream(key).Apply(Bytes(zeros), reinterpret_cast<std::uint8_t*>(out.data()), count);
    Rc4State state{};
    Rc4Init(state, key);
    std::string reference(count, '\0');
    Rc4Crypt(state, Bytes(zeros), reinterpret_cast<std::uint8_t*>(reference.data()), count);
    EXPECT_EQ(ToHex(out), ToHex(reference));
    return out;
}

// Keystream of the chat's default key, as produced by an independent RC4 implementation.
constexpr std::string_view PruvoKeystream128 =
    "46d9803a606ccc2511c5d918687756843fe6d3831b7cfc4753448e31602b6609"
    "76568231200ab96a1b8c973093f8314c7cc3446069265d8d54602fc714ec27d7"
    "9399712270a842444fcf7b669f439c6d30d0b1b2ed3a1b58704cae35ec8e0346"
    "460b183de9f001ea363b97d16039059a6d112fa68141be0200b2193b983938c4";

TEST(RC4, MatchesPublishedVectorFor40BitKey) {
    // Key 0x0102030405, keystream offsets 0 and 16.
    EXPECT_EQ(ToHex(Keystream(FromHex("0102030405"), 32)), "b2396305f03dc027ccc3524a0a1118a8"
                                                           "6982944f18fc82d589c403a47a0d0919");
}

TEST(RC4, MatchesIndependentKeystreamOfDefaultKey) {
    EXPECT_EQ(ToHex(Keystream("pruvo", 128)), PruvoKeystream128);
}

TEST(RC4, RejectsKeysOutsideOneTo256Bytes) {
    // 0 and 257 lie just outside the limits, and the two calls after the loop use 1 and 256, the
    // limits themselves.
    for (const std::size_t length : {std::size_t{0}, std::size_t{257}, std::size_t{1000}}) {
        try {
            Rc4Keystream(std::string(length, 'k'));
            ADD_FAILURE() << "key of " << length << " bytes was accepted";
        } catch (const std::invalid_argument& error) {
            EXPECT_STREQ(error.what(), "RC4: Invalid key length");
        }
    }
    EXPECT_NO_THROW(Rc4Keystream(std::string(1, 'k')));
    EXPECT_NO_THROW(Rc4Keystream(std::string(256, 'k')));
}

// The reference that the kept keystream is checked against.
TEST(RC4, RestoreStartsEveryCallFromTheBeginningOfTheKeystream) {
    Rc4State state{};
    Rc4Init(state, "pruvo");
    const std::string plain = "\x13iChat\x13 and more text, in place";
    std::string buffer = plain;
    auto* bytes = reinterpret_cast<std::uint8_t*>(buffer.data());
    // Input and output are the same memory here, so this also covers enciphering in place.
    Rc4Crypt(state, bytes, bytes, buffer.size());
    EXPECT_NE(buffer, plain);
    Rc4Restore(state);
    Rc4Crypt(state, bytes, bytes, buffer.size());
    EXPECT_EQ(buffer, plain);
    // Without the restore the permutation has moved on and the same bytes encipher differently.
    std::string again = plain;
    Rc4Crypt(state, Bytes(plain), reinterpret_cast<std::uint8_t*>(again.data()), again.size());
    Rc4Restore(state);
    std::string fresh = plain;
    Rc4Crypt(state, Bytes(plain), reinterpret_cast<std::uint8_t*>(fresh.data()), fresh.size());
    EXPECT_NE(again, fresh);
    // The first default-key keystream byte is 0x46, so the first cipher byte must be 0x13 ^ 0x46 =
    // 0x55.
    EXPECT_EQ(ToHex(fresh.substr(0, 1)), ToHex(std::string(1, static_cast<char>(0x13 ^ 0x46))));
}

TEST(RC4, TheKeptKeystreamEnciphersAsARestoreBeforeEveryMessageDoes) {
    Rc4State state{};
    Rc4Init(state, "pruvo");
    // One object serves the whole loop, so a position carried over from an earlier message would
    // show up as a mismatch.
    Rc4Keystream kept("pruvo");
    // Lengths that grow past what was made so far, shrink, and grow again, some of them in place.
    std::size_t round = 0;
    for (const std::size_t length : {5, 1, 8, 9, 300, 17, 0, 4096, 100, 65384, 3}) {
        std::string plain(length, '\0');
        for (std::size_t k = 0; k < length; ++k) {
            // The cast keeps the low 8 bits, so the pattern wraps. For length 300, byte 0 is 300 -
            // 256 = 44 and byte 1 is 51.
            plain[k] = static_cast<char>(k * 7 + length);
        }
        std::string expected(length, '\0');
        Rc4Restore(state);
        Rc4Crypt(state, Bytes(plain), reinterpret_cast<std::uint8_t*>(expected.data()), length);
        std::string got = plain;
        auto* bytes = reinterpret_cast<std::uint8_t*>(got.data());
        // Even rounds work in place (lengths 1, 9, 17, 4096 and 65384), odd rounds write to a
        // separate buffer (5, 8, 300, 0, 100 and 3).
        if (++round % 2 == 0) {
            kept.Apply(bytes, bytes, length);
        } else {
            std::string out(length, '\0');
            kept.Apply(bytes, reinterpret_cast<std::uint8_t*>(out.data()), length);
            got = out;
        }
        EXPECT_EQ(got, expected) << "a message of " << length << " bytes";
    }
}

} // namespace
} // namespace velisara
