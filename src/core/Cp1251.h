// CP1251 <-> UTF-8 conversion and CP1251 case folding.
//
// Every chat text inside a feature is a std::string of CP1251 bytes; where it is handed from one part of the
// program to another (the log, the operator's interface) it is a ChatText (core/ChatText.h). UTF-8 appears
// only at the edges (window, console, file names on disk, operator input, errors' texts). This module is the
// one place that converts.
#pragma once

#include "core/Cp1251Table.h"

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace velisara {

// Unicode code point of a CP1251 byte. Every byte has one: the one undefined byte, 0x98, maps to U+0098 so
// that every byte survives a round trip through UTF-8.
char32_t Cp1251CodePoint(std::uint8_t byte);

// One character appended as UTF-8: the one encoder of the program.
void AppendUtf8(std::string& out, char32_t codePoint);

// The characters of a UTF-8 text (its bytes that start one).
std::size_t Utf8CharacterCount(std::string_view utf8Text);

// CP1251 bytes to UTF-8.
std::string Cp1251ToUtf8(std::string_view cp1251Text);

// UTF-8 to CP1251. A character with no CP1251 byte, and every byte of a malformed UTF-8 sequence, becomes
// "?".
std::string Utf8ToCp1251(std::string_view utf8Text);
// The same, counting in lost the characters that became "?" although they were no "?".
std::string Utf8ToCp1251(std::string_view utf8Text, std::size_t& lost);

// A fixed text written in UTF-8 in the source, checked when the program is built: a literal that holds a
// character CP1251 cannot hold does not compile, so a mistyped one never shows up as "?".
class Cp1251Literal {
public:
    template <std::size_t N>
    consteval Cp1251Literal(const char (&utf8)[N]) : utf8_(utf8, N - 1) { // NOLINT: made from literals
        if (!cp1251_table::HoldsOnlyCp1251(utf8_)) {
            throw "a character that CP1251 cannot hold"; // not a constant expression: the build stops here
        }
    }
    constexpr std::string_view Utf8() const { return utf8_; }

private:
    std::string_view utf8_;
};

// The literal's CP1251 bytes.
std::string cp1251(Cp1251Literal literal);
// A table of such texts, each checked when the program is built.
std::vector<std::string> cp1251(std::initializer_list<Cp1251Literal> literals);
// A UTF-8 text that is no literal (a test's table, a conditional), as CP1251 bytes; throws
// std::invalid_argument when it holds a character that CP1251 cannot hold.
std::string Cp1251OfUtf8(std::string_view utf8Text);
template <typename Text>
requires(!std::is_array_v<std::remove_cvref_t<Text>> &&
         std::is_convertible_v<const Text&, std::string_view>) std::string cp1251(const Text& utf8Text) {
    return Cp1251OfUtf8(std::string_view(utf8Text));
}

// A CP1251 text from outside (a web page, a share name) with its control bytes (C0, DEL, and 0x98, which
// stands for a C1 control) shown as "?", as the log shows them.
std::string ControlsAsQuestionMarks(std::string_view cp1251Text);

// Upper-case form of one CP1251 byte for names that compare without regard to case: the Latin letters and
// every Cyrillic letter of the code page (Russian, Ukrainian, Belarusian, Serbian, Macedonian); other bytes
// are returned unchanged.
std::uint8_t FoldCaseCp1251(std::uint8_t byte);
// The same for every byte of a text.
std::string FoldCaseCp1251(std::string_view text);

// Byte-wise comparison of two CP1251 texts under FoldCaseCp1251.
bool EqualsIgnoreCaseCp1251(std::string_view a, std::string_view b);

} // namespace velisara
