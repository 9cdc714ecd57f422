// The RC4 stream cipher over a state that also keeps the permutation as it stood right after key set-up,
// so that every message can be enciphered from the start of the keystream without a new key set-up.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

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

} // namespace velisara
