// Numbers as people read them.
#pragma once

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

} // namespace velisara
