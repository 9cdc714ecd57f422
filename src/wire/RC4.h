// The RC4 stream cipher over a state that also keeps the permutation as it stood right after key set-up,
// so that every message can be enciphered from the start of the keystream without a new key set-up.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace velisara {

// Bytes 0..255: the working permutation. Bytes 256..511: the permutation right after key set-up.
using Rc4State = std::array<std::uint8_t, 512>;

// Key set-up. Throws std::invalid_argument("RC4: Invalid key length") for a key shorter than 1 or longer
// than 256 bytes.
void Rc4Init(Rc4State& state, std::string_view key);

// Puts the saved permutation back into the working half.
void Rc4Restore(Rc4State& state);

// XORs count bytes of input with the keystream, writing output; input and output may be the same bytes.
// The keystream indexes start from zero on every call.
void Rc4Crypt(Rc4State& state, const std::uint8_t* input, std::uint8_t* output, std::size_t count);

// The keystream of one key from its start. Every message of the chat is enciphered from the start of the
// keystream, so its bytes never change: they are made once, as far as the longest text asked for so far,
// and enciphering is an XOR with them.
class Rc4Keystream {
public:
    // Throws like Rc4Init.
    explicit Rc4Keystream(std::string_view key);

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
