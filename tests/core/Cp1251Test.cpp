/*
 * Checks conversion between UTF-8 and CP1251, case folding on CP1251 bytes, and the ChatText type
 * that keeps such bytes apart from ordinary strings. Conversions are compared in both directions,
 * mostly as hex so that a failure prints readable bytes. Part of the checking happens at compile
 * time: the static_asserts stop the build if a forbidden conversion becomes possible.
 */
#include "core/Cp1251.h"

#include "core/ChatText.h"
#include "support/Hex.h"

#include <string>
#include <type_traits>

#include <gtest/gtest.h>

namespace velisara {
namespace {

using test::FromHex;
using test::ToHex;

TEST(Cp1251, EveryUpperHalfByteRoundTripsThroughUtf8) {
    // The counter is an int because an 8-bit one would wrap from 0xFF to 0 and the loop would not
    // end.
    for (int b = 0x80; b <= 0xFF; ++b) {
        const std::string one(1, static_cast<char>(b));
        const std::string utf8 = Cp1251ToUtf8(one);
        // Characters from U+0080 up take at least two bytes in UTF-8.
        EXPECT_GE(utf8.size(), 2u) << "byte " << b;
        EXPECT_EQ(ToHex(Utf8ToCp1251(utf8)), ToHex(one)) << "byte " << b;
        EXPECT_EQ(ToHex(cp1251(utf8)), ToHex(one)) << "byte " << b;
    }
    std::string ascii;
    for (int b = 0; b < 0x80; ++b) {
        ascii += static_cast<char>(b);
    }
    EXPECT_EQ(Cp1251ToUtf8(ascii), ascii);
    EXPECT_EQ(Utf8ToCp1251(ascii), ascii);
}

TEST(Cp1251, KnownCharactersMapToTheirBytes) {
    struct Case {
        const char* utf8;
        const char* hex;
    };
    // Each pair is checked both ways, so only characters with a byte of their own fit here. Byte
    // 98 has no character assigned in CP1251 and is paired with U+0098, which keeps the round trip
    // whole.
    const Case cases[] = {
        {"Велисара", "c2e5ebe8f1e0f0e0"},
        {"Ёё", "a8b8"},
        {"АЯая", "c0dfe0ff"},
        {"€", "88"},
        {"№", "b9"},
        {"«»", "abbb"},
        {"Ґґ", "a5b4"},
        {"—", "97"},
        {"\xc2\x98", "98"},
        {"Тэлина", "d2fdebe8ede0"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ToHex(Utf8ToCp1251(c.utf8)), c.hex) << c.utf8;
        EXPECT_EQ(Cp1251ToUtf8(FromHex(c.hex)), c.utf8) << c.utf8;
    }
}

TEST(Cp1251, CharactersWithoutAByteBecomeQuestionMarks) {
    const struct {
        const char* name;
        std::string utf8;
        std::string cp1251;
    } cases[] = {
        {"CJK",
         "a\xe4\xbd\xa0"
         "b",
         "a?b"},
        {"emoji (4 bytes)", "\xf0\x9f\x98\x80", "?"},
        {"Latin-1 letter not in the code page", "\xc3\xa9", "?"},
        {"lone continuation byte", "\x80x", "?x"},
        {"truncated sequence at the end", "x\xd0", "x?"},
        {"overlong encoding of '/'", "\xc0\xaf", "??"},
        {"surrogate", "\xed\xa0\x80", "???"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Utf8ToCp1251(c.utf8), c.cp1251) << c.name;
    }
    // A literal with such a character does not compile; a text that is none is refused when it is converted.
    static_assert(cp1251_table::HoldsOnlyCp1251("Велисара «ёЁ» №1 €"));
    static_assert(!cp1251_table::HoldsOnlyCp1251("a\xe4\xbd\xa0"));
    static_assert(!cp1251_table::HoldsOnlyCp1251("x\xd0"));
    // Utf8ToCp1251 would turn the same bytes into a question mark; cp1251 throws instead.
    EXPECT_THROW(cp1251(std::string("\xe4\xbd\xa0")), std::invalid_argument);
}

TEST(Cp1251, FoldsLatinAndEveryCyrillicLetterOnly) {
    EXPECT_TRUE(EqualsIgnoreCaseCp1251(cp1251("Раздел ЁЖ abc"), cp1251("рАЗДЕЛ ёж ABC")));
    // These pairs have no common distance: Ґ and ґ are a5 and b4, 15 apart, whereas А and а are c0
    // and e0, 32 apart.
    EXPECT_TRUE(EqualsIgnoreCaseCp1251(cp1251("ЂЃЉЊЌЋЏЎЈҐЄЇІЅ"), cp1251("ђѓљњќћџўјґєїіѕ")));
    EXPECT_FALSE(EqualsIgnoreCaseCp1251(cp1251("А"), "A")); // Cyrillic and Latin stay apart
    EXPECT_FALSE(EqualsIgnoreCaseCp1251("ab", "abc"));
    for (int b = 0; b < 256; ++b) {
        const auto byte = static_cast<std::uint8_t>(b);
        const std::uint8_t folded = FoldCaseCp1251(byte);
        EXPECT_EQ(FoldCaseCp1251(folded), folded) << "byte " << b;
        // Folding goes towards capitals, so small letters must change. The other small Cyrillic
        // letters below 0xE0, such as ґ at b4, are left to the pair comparison above.
        const bool letter = (b >= 'a' && b <= 'z') || b >= 0xE0 || b == 0xB8;
        if (letter) {
            EXPECT_NE(folded, byte) << "byte " << b;
        }
        if (b < 0x80 && !(b >= 'a' && b <= 'z')) {
            EXPECT_EQ(folded, byte) << "byte " << b;
        }
    }
    EXPECT_EQ(FoldCaseCp1251(0xAB), 0xAB); // «
    EXPECT_EQ(FoldCaseCp1251(0xB9), 0xB9); // №
}

// A chat text is made from a checked literal, from UTF-8 by conversion, or from bytes said to be CP1251:
// a std::string (which may hold UTF-8) never becomes one by itself, and a bare literal is refused too, since
// it could mean either.
static_assert(std::is_convertible_v<Cp1251Literal, ChatText>);
// is_convertible covers implicit conversion only; naming ChatText explicitly around a std::string
// still works, as the test below does.
static_assert(!std::is_convertible_v<std::string, ChatText>);
static_assert(!std::is_convertible_v<std::string_view, ChatText>);
static_assert(!std::is_convertible_v<const char*, ChatText>);
static_assert(!std::is_constructible_v<ChatText, const char (&)[3]>);
static_assert(!std::is_convertible_v<ChatText, std::string>);

TEST(ChatText, HoldsTheChatsBytesWhicheverWayItIsMade) {
    const ChatText literal = Cp1251Literal("Ёж");
    EXPECT_EQ(literal.Bytes(), "\xA8\xE6");
    EXPECT_EQ(literal, ChatText::FromUtf8("Ёж"));
    EXPECT_EQ(ChatText::FromUtf8("a€ь😀").Bytes(), "a\x88\xFC?");
    // The constructor takes its bytes as CP1251 already, so FF joins as я.
    EXPECT_EQ((literal + ChatText(std::string("\xFF"))).Utf8(), "Ёжя");
    EXPECT_TRUE(ChatText().Empty());
}

} // namespace
} // namespace velisara
