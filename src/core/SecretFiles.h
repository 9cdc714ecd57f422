// Secrets kept in files: whether other users may read a file, and how much an Argon2 password hash in its
// encoded form asks of each check.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace velisara {

// Whether users other than the file's owner and group may read it (nothing when it cannot be looked at).
std::optional<bool> ReadableByOthers(const std::filesystem::path& path);

struct Argon2Cost {
    std::uint32_t MemoryKiB = 0;
    std::uint32_t Passes = 0;
    std::uint32_t Lanes = 0;
};
// The cost of "$argon2id$v=19$m=…,t=…,p=…$…", or nothing for a text of another form.
std::optional<Argon2Cost> Argon2CostOf(const std::string& encodedHash);
// What the bot's own hashes of the operator's password cost (Argon2id as recommended for interactive
// logins: 19 MiB, two passes, one lane); a stored hash that asks more is not taken.
inline constexpr Argon2Cost WebPasswordCost{19 * 1024, 2, 1};
// Whether an encoded hash is Argon2id asking no more than WebPasswordCost.
bool WithinWebPasswordCost(const std::string& encodedHash);

} // namespace velisara
