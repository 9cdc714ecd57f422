// RC4 as the textbook gives it, for tests and benchmarks to check the bot's cipher against and to make
// packets with: a state that also keeps the permutation as it stood right after key set-up, so that each
// message can be enciphered from the start of the keystream again.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string_view>
#include <utility>

namespace velisara::test {

// Bytes 0..255: the working permutation. Bytes 256..511: the permutation right after key set-up.
using Rc4State = std::array<std::uint8_t, 512>;

// Key set-up. Throws std::invalid_argument for a key shorter than 1 or longer than 256 bytes.
inline void Rc4Init(Rc4State& state, std::string_view key) {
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

// Puts the saved permutation back into the working half.
inline void Rc4Restore(Rc4State& state) {
    std::copy_n(state.begin() + 256, 256, state.begin());
}

// XORs count bytes of input with the keystream, writing output; input and output may be the same bytes.
// The keystream indexes start from zero on every call.
inline void Rc4Crypt(Rc4State& state, const std::uint8_t* input, std::uint8_t* output, std::size_t count) {
    std::uint8_t i = 0;
    std::uint8_t j = 0;
    for (std::size_t k = 0; k < count; ++k) {
        i = static_cast<std::uint8_t>(i + 1);
        const std::uint8_t si = state[i];
        j = static_cast<std::uint8_t>(j + si);
        const std::uint8_t sj = state[j];
        state[i] = sj;
        state[j] = si;
        output[k] = input[k] ^ state[static_cast<std::uint8_t>(si + sj)];
    }
}

} // namespace velisara::test
