#include "wire/RC4.h"

#include <algorithm>
#include <cstring>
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

Rc4Keystream::Rc4Keystream(std::string_view key) {
    Rc4State state{};
    Rc4Init(state, key);
    std::copy_n(state.begin(), 256, permutation_.begin());
}

void Rc4Keystream::Extend(std::size_t count) {
    // The permutation goes on from where the last extension left it.
    std::size_t k = stream_.size();
    stream_.resize(std::max(count, std::min<std::size_t>(2 * k, 65536)));
    std::uint8_t* s = permutation_.data();
    for (; k < stream_.size(); ++k) {
        i_ = static_cast<std::uint8_t>(i_ + 1);
        const std::uint8_t si = s[i_];
        j_ = static_cast<std::uint8_t>(j_ + si);
        const std::uint8_t sj = s[j_];
        s[i_] = sj;
        s[j_] = si;
        stream_[k] = s[static_cast<std::uint8_t>(si + sj)];
    }
}

void Rc4Keystream::Apply(const std::uint8_t* input, std::uint8_t* output, std::size_t count) {
    if (count > stream_.size()) {
        Extend(count);
    }
    const std::uint8_t* key = stream_.data();
    std::size_t k = 0;
    for (; k + 8 <= count; k += 8) {
        std::uint64_t word = 0;
        std::uint64_t mask = 0;
        std::memcpy(&word, input + k, 8);
        std::memcpy(&mask, key + k, 8);
        word ^= mask;
        std::memcpy(output + k, &word, 8);
    }
    for (; k < count; ++k) {
        output[k] = input[k] ^ key[k];
    }
}

} // namespace velisara
