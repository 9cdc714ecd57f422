// Numbers as people read them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace velisara {

// 1234567 as «1 234 567»: the digits in groups of three, with separator between the groups.
inline std::string GroupedDigits(std::int64_t value, std::string_view separator) {
    const std::string digits = std::to_string(value);
    const std::size_t sign = value < 0 ? 1 : 0;
    const std::size_t length = digits.size() - sign;
    const std::size_t first = sign + (length % 3 == 0 ? 3 : length % 3);
    std::string out = digits.substr(0, first);
    for (std::size_t at = first; at < digits.size(); at += 3) {
        out.append(separator);
        out.append(digits, at, 3);
    }
    return out;
}

// Which of a Russian noun's three forms goes with n: 0 for 1, 21, 101 («строка»), 1 for 2 to 4, 22 to 24
// («строки»), 2 for the rest («строк»).
inline std::size_t RussianPluralForm(std::int64_t n) {
    const std::int64_t last = n % 10;
    const std::int64_t lastTwo = n % 100;
    if (last == 1 && lastTwo != 11) {
        return 0;
    }
    return last >= 2 && last <= 4 && (lastTwo < 12 || lastTwo > 14) ? 1 : 2;
}

} // namespace velisara
