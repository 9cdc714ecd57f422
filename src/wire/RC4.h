// The RC4 stream cipher as the chat uses it: every message is enciphered from the start of the keystream.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace velisara {

// The keystream of one key from its start. Every message of the chat is enciphered from the start of the
// keystream, so its bytes never change: they are made once, as far as the longest text asked for so far,
// and enciphering is an XOR with them.
class Rc4Keystream {
public:
    // Throws std::invalid_argument("RC4: Invalid key length") for a key shorter than 1 or longer than 256
    // bytes.
    explicit Rc4Keystream(std::string_view key);
    // Whether a key has a length the cipher takes.
    static constexpr bool Fits(std::string_view key) { return !key.empty() && key.size() <= 256; }

    // XORs count bytes of input with the keystream from its start, writing output; input and output may be
    // the same bytes.
    void Apply(const std::uint8_t* input, std::uint8_t* output, std::size_t count);

private:
    void Extend(std::size_t count);

    std::array<std::uint8_t, 256> permutation_{};
    std::uint8_t i_ = 0;
    std::uint8_t j_ = 0;
    std::vector<std::uint8_t> stream_;
};

} // namespace velisara
