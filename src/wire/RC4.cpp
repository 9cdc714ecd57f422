#include "wire/RC4.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <utility>

namespace velisara {

namespace {

// The next keystream byte: one step of the permutation s with its indexes i and j.
inline std::uint8_t NextKeystreamByte(std::uint8_t* s, std::uint8_t& i, std::uint8_t& j) {
    // The casts wrap both indexes at 256, so 255 is followed by 0 and the table is never overrun.
    i = static_cast<std::uint8_t>(i + 1);
    const std::uint8_t si = s[i];
    j = static_cast<std::uint8_t>(j + si);
    const std::uint8_t sj = s[j];
    s[i] = sj;
    s[j] = si;
    return s[static_cast<std::uint8_t>(si + sj)];
}

} // namespace

Rc4Keystream::Rc4Keystream(std::string_view key) {
    // The key set-up.
    if (!Fits(key)) {
        throw std::invalid_argument("RC4: Invalid key length");
    }
    for (std::size_t i = 0; i < 256; ++i) {
        permutation_[i] = static_cast<std::uint8_t>(i);
    }
    std::uint8_t j = 0;
    for (std::size_t i = 0; i < 256; ++i) {
        j = static_cast<std::uint8_t>(j + permutation_[i] + static_cast<std::uint8_t>(key[i % key.size()]));
        std::swap(permutation_[i], permutation_[j]);
    }
}

void Rc4Keystream::Extend(std::size_t count) {
    // The permutation goes on from where the last extension left it.
    std::size_t k = stream_.size();
    // Doubling saves regrowing for slightly longer texts: with 100 bytes stored and 101 asked for,
    // 200 are made. Doubling stops at 65536; beyond that exactly count bytes are made.
    stream_.resize(std::max(count, std::min<std::size_t>(2 * k, 65536)));
    for (; k < stream_.size(); ++k) {
        stream_[k] = NextKeystreamByte(permutation_.data(), i_, j_);
    }
}

void Rc4Keystream::Apply(const std::uint8_t* input, std::uint8_t* output, std::size_t count) {
    if (count > stream_.size()) {
        Extend(count);
    }
    const std::uint8_t* key = stream_.data();
    std::size_t k = 0;
    // Each word is loaded before it is stored, which lets output be input. For 20 bytes this loop
    // takes 16 and the next one 4.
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
