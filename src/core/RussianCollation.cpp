#include "core/RussianCollation.h"

#include "core/Cp1251.h"

#include <array>
#include <cstdint>
#include <string>

namespace velisara {
namespace {

struct Weights {
    std::uint16_t Letter = 0; // which character it is, whatever its case or mark
    std::uint8_t Mark = 0;    // 1 for «ё», which is «е» with its dots
    std::uint8_t Upper = 0;   // 1 for a capital
};

using WeightTable = std::array<Weights, 256>;

WeightTable MakeWeights() {
    WeightTable table{};
    // Blanks, punctuation, symbols and controls in the order of their bytes, before everything else.
    for (int byte = 0; byte < 256; ++byte) {
        table[static_cast<std::size_t>(byte)].Letter = static_cast<std::uint16_t>(0x100 + byte);
    }
    for (int digit = 0; digit < 10; ++digit) {
        table[static_cast<std::size_t>('0' + digit)].Letter = static_cast<std::uint16_t>(0x300 + digit);
    }
    std::uint16_t next = 0x400;
    const auto letter = [&](std::uint8_t lower, std::uint16_t weight, std::uint8_t mark) {
        const std::uint8_t upper = FoldCaseCp1251(lower);
        table[lower] = {weight, mark, 0};
        table[upper] = {weight, mark, static_cast<std::uint8_t>(upper != lower ? 1 : 0)};
    };
    for (char c = 'a'; c <= 'z'; ++c) {
        letter(static_cast<std::uint8_t>(c), next++, 0);
    }
    // The Russian alphabet with the letters of the code page's other Cyrillic alphabets in their places.
    const std::string alphabet = cp1251("абвгѓґдђеєжзѕиіїйјкќлљмнњопрстћуўфхцчџшщъыьэюя");
    for (const char c : alphabet) {
        letter(static_cast<std::uint8_t>(c), next++, 0);
    }
    const auto e = static_cast<std::uint8_t>(cp1251("е")[0]);
    letter(static_cast<std::uint8_t>(cp1251("ё")[0]), table[e].Letter, 1);
    return table;
}

const WeightTable& TheWeights() {
    static const WeightTable table = MakeWeights();
    return table;
}

// Compares the texts by one weight of their characters: negative, zero or positive.
template <typename Weight>
int CompareBy(std::string_view a, std::string_view b, Weight weight) {
    const WeightTable& table = TheWeights();
    const std::size_t common = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < common; ++i) {
        const int x = weight(table[static_cast<std::uint8_t>(a[i])]);
        const int y = weight(table[static_cast<std::uint8_t>(b[i])]);
        if (x != y) {
            return x - y;
        }
    }
    return static_cast<int>(a.size() > b.size()) - static_cast<int>(a.size() < b.size());
}

} // namespace

bool CollatesBefore(std::string_view a, std::string_view b) {
    // Every character has a letter weight, so texts alike in letters are alike in length: the marks and the
    // case compare character by character after them.
    if (const int order = CompareBy(a, b, [](const Weights& w) { return int{w.Letter}; })) {
        return order < 0;
    }
    if (const int order = CompareBy(a, b, [](const Weights& w) { return int{w.Mark}; })) {
        return order < 0;
    }
    if (const int order = CompareBy(a, b, [](const Weights& w) { return int{w.Upper}; })) {
        return order < 0;
    }
    return a < b;
}

} // namespace velisara
