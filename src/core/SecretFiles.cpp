/*
 * Tells from a file's mode bits whether others may read it, and takes the three cost numbers out
 * of an encoded Argon2id hash to hold them against a fixed ceiling. The ceiling check uses the
 * same parser, so text that does not parse is refused too.
 */
#include "core/SecretFiles.h"

#include <charconv>
#include <sys/stat.h>

namespace velisara {

std::optional<bool> ReadableByOthers(const std::filesystem::path& path) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) {
        return std::nullopt;
    }
    return (status.st_mode & S_IROTH) != 0;
}

std::optional<Argon2Cost> Argon2CostOf(const std::string& encodedHash) {
    static const std::string start = "$argon2id$v=19$";
    if (encodedHash.rfind(start, 0) != 0) {
        return std::nullopt;
    }
    Argon2Cost cost;
    const char* at = encodedHash.data() + start.size();
    const char* end = encodedHash.data() + encodedHash.size();
    for (const auto& [name, into] :
         {std::pair{"m=", &cost.MemoryKiB}, std::pair{"t=", &cost.Passes}, std::pair{"p=", &cost.Lanes}}) {
        if (end - at < 3 || std::string_view(at, 2) != name) {
            return std::nullopt;
        }
        const auto [next, error] = std::from_chars(at + 2, end, *into);
        // A number too big for 32 bits is an error here, so it cannot wrap round to a small cost.
        if (error != std::errc() || *into == 0) {
            return std::nullopt;
        }
        at = next;
        // The $ ends only p: "m=19456$" gives nothing, and so does text that stops right after a
        // number.
        if (at < end && (*at == ',' || (*at == '$' && *name == 'p'))) {
            ++at;
        } else {
            return std::nullopt;
        }
    }
    return cost;
}

bool WithinWebPasswordCost(const std::string& encodedHash) {
    const std::optional<Argon2Cost> cost = Argon2CostOf(encodedHash);
    return cost && cost->MemoryKiB <= WebPasswordCost.MemoryKiB && cost->Passes <= WebPasswordCost.Passes &&
           cost->Lanes <= WebPasswordCost.Lanes;
}

} // namespace velisara
