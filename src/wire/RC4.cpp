#include "wire/RC4.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

namespace velisara {

void Rc4Init(Rc4State& state, std::string_view key) {
    if (key.empty() || key.size() > 256) {
        throw std::invalid_argument("RC4: Invalid key length");
    }
    for (std::size_t i = 0; i < 256; ++i) {
        state[i] = static_cast<std::uint8_t>(i);
    }
    std::uint8_t j = 0;
    for (std::size_t i = 0; i < 256; ++i) {
        j = static_cast<std::uint8_t>(j + state[i] + static_cast<std::uint8_t>(key[i % key.size()]));
        std::swap(state[i], state[j]);
    }
    std::copy_n(state.begin(), 256, state.begin() + 256);
}

void Rc4Restore(Rc4State& state) {
    std::copy_n(state.begin() + 256, 256, state.begin());
}

void Rc4Crypt(Rc4State& state, const std::uint8_t* input, std::uint8_t* output, std::size_t count) {
    std::uint8_t* s = state.data();
    std::uint8_t i = 0;
    std::uint8_t j = 0;
    for (std::size_t k = 0; k < count; ++k) {
        i = static_cast<std::uint8_t>(i + 1);
        const std::uint8_t si = s[i];
        j = static_cast<std::uint8_t>(j + si);
        const std::uint8_t sj = s[j];
        s[i] = sj;
        s[j] = si;
        output[k] = input[k] ^ s[static_cast<std::uint8_t>(si + sj)];
    }
}

} // namespace velisara
