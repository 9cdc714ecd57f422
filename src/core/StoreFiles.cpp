/*
 * Reaches store files on the real disk through one shared object that keeps no state between
 * calls.
 */
#include "core/StoreFiles.h"

#include "core/FileError.h"
#include "core/TextFile.h"

#include <cerrno>
#include <sys/stat.h>

namespace velisara {
namespace {

class Disk final : public StoreFiles {
public:
    std::optional<FileVersion> Version(const std::filesystem::path& path) override {
        struct stat status {};
        if (::stat(path.c_str(), &status) != 0) {
            // Only ENOENT means there is no file. KeptIniFile takes that answer as an empty
            // document, so other failures, such as a directory that may not be searched, are
            // thrown instead.
            if (errno != ENOENT) {
                throw FileError(FileFailureText("открыть", path, errno), errno);
            }
            return std::nullopt;
        }
        return VersionOfStatus(status);
    }

    std::optional<Contents> Read(const std::filesystem::path& path) override {
        // The version is the one of the file that is read, taken from its open descriptor.
        struct stat status {};
        std::optional<std::string> text = ReadFileIfPresent(path, &status);
        if (!text) {
            return std::nullopt;
        }
        return Contents{std::move(*text), VersionOfStatus(status)};
    }

    ReplacingSave Save(const std::filesystem::path& path, std::string_view text, bool flush,
                       std::optional<unsigned> oldMode, const std::optional<FileVersion>& expected) override {
        return SaveFileReplacing(FileALinkLeadsTo(path), text, flush, oldMode, expected);
    }
};

} // namespace

StoreFiles& DiskFiles() {
    // Made on the first call and kept until the program exits, so a KeptIniFile can hold its
    // address.
    static Disk disk;
    return disk;
}

} // namespace velisara
