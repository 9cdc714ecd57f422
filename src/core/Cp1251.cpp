#include "core/Cp1251.h"

#include "core/Cp1251Table.h"

#include <algorithm>
#include <array>
#include <stdexcept>

namespace velisara {
namespace {

using cp1251_table::ByteOf;
using cp1251_table::DecodeUtf8;
using cp1251_table::UpperHalf;

constexpr char32_t UpperCodePoint(char32_t c) {
    if (c >= U'a' && c <= U'z') {
        return c - 0x20;
    }
    if (c >= 0x0430 && c <= 0x044F) {
        return c - 0x20;
    }
    // These capitals lie 0x50 below, not 0x20: 0x0451 becomes 0x0401. The table has no 0x0450 or
    // 0x045D, so the fold table never asks for their capitals.
    if (c >= 0x0450 && c <= 0x045F) {
        return c - 0x50;
    }
    if (c == 0x0491) {
        return 0x0490;
    }
    return c;
}

constexpr std::array<std::uint8_t, 256> MakeFoldTable() {
    std::array<std::uint8_t, 256> table{};
    for (int b = 0; b < 256; ++b) {
        const char32_t cp =
            b < 0x80 ? static_cast<char32_t>(b) : UpperHalf[static_cast<std::size_t>(b - 0x80)];
        // Goes from byte to code point to capital and back: 0xE0 is 0x0430, its capital 0x0410 is
        // byte 0xC0.
        const int upper = ByteOf(UpperCodePoint(cp));
        table[static_cast<std::size_t>(b)] = static_cast<std::uint8_t>(upper >= 0 ? upper : b);
    }
    return table;
}

constexpr std::array<std::uint8_t, 256> FoldTable = MakeFoldTable();

// UTF-8 to CP1251; unmapped(text) gives the byte for a character that has none.
template <typename Unmapped>
std::string ConvertUtf8(std::string_view text, Unmapped unmapped) {
    std::string out;
    // Each step consumes at least one byte and adds one, so the result never outgrows the input.
    out.reserve(text.size());
    std::size_t pos = 0;
    while (pos < text.size()) {
        const long cp = DecodeUtf8(text, pos);
        const int byte = cp < 0 ? -1 : ByteOf(static_cast<char32_t>(cp));
        out += byte < 0 ? unmapped(text) : static_cast<char>(byte);
    }
    return out;
}

} // namespace

void AppendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

char32_t Cp1251CodePoint(std::uint8_t byte) {
    return byte < 0x80 ? byte : UpperHalf[byte - 0x80u];
}

std::string Cp1251ToUtf8(std::string_view cp1251Text) {
    std::string out;
    // A starting size, not a limit: a few characters, such as 0x20AC, take three bytes.
    out.reserve(cp1251Text.size() * 2);
    for (const char c : cp1251Text) {
        AppendUtf8(out, Cp1251CodePoint(static_cast<std::uint8_t>(c)));
    }
    return out;
}

std::string Utf8ToCp1251(std::string_view utf8Text) {
    return ConvertUtf8(utf8Text, [](std::string_view) { return '?'; });
}

// lost is added to, never reset, so one counter can run over several texts. Each byte of a
// malformed sequence that is skipped singly counts as one.
std::string Utf8ToCp1251(std::string_view utf8Text, std::size_t& lost) {
    return ConvertUtf8(utf8Text, [&lost](std::string_view) {
        ++lost;
        return '?';
    });
}

std::string Cp1251OfUtf8(std::string_view utf8Text) {
    return ConvertUtf8(utf8Text, [](std::string_view text) -> char {
        throw std::invalid_argument("text has a character that CP1251 cannot hold: " + std::string(text));
    });
}

std::string cp1251(Cp1251Literal literal) {
    // Checked when it was built: nothing here is unmapped.
    return ConvertUtf8(literal.Utf8(), [](std::string_view) { return '?'; });
}

std::vector<std::string> cp1251(std::initializer_list<Cp1251Literal> literals) {
    std::vector<std::string> texts;
    texts.reserve(literals.size());
    for (const Cp1251Literal literal : literals) {
        texts.push_back(cp1251(literal));
    }
    return texts;
}

std::uint8_t FoldCaseCp1251(std::uint8_t byte) {
    return FoldTable[byte];
}

std::string FoldCaseCp1251(std::string_view text) {
    std::string folded(text);
    for (char& c : folded) {
        // char may be signed, so the byte is made unsigned before it serves as an index.
        c = static_cast<char>(FoldCaseCp1251(static_cast<std::uint8_t>(c)));
    }
    return folded;
}

bool EqualsIgnoreCaseCp1251(std::string_view a, std::string_view b) {
    // The sizes are compared first because std::equal reads as many bytes of b as a has. Folding
    // keeps the length, so texts of different sizes cannot match.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return FoldTable[static_cast<std::uint8_t>(x)] == FoldTable[static_cast<std::uint8_t>(y)];
           });
}

std::string ControlsAsQuestionMarks(std::string_view text) {
    std::string shown(text);
    for (char& c : shown) {
        const auto byte = static_cast<unsigned char>(c);
        // Tab, CR and LF are below 0x20 and are replaced too; the length stays the same.
        if (byte < 0x20 || byte == 0x7F || byte == 0x98) {
            c = '?';
        }
    }
    return shown;
}

std::size_t Utf8CharacterCount(std::string_view utf8Text) {
    std::size_t count = 0;
    for (const char c : utf8Text) {
        count += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1 : 0;
    }
    return count;
}

} // namespace velisara
