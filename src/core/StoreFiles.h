// How the kept stores reach their files: the disk, or for a test memory, so that a test of many messages
// does not wait for thousands of saves it does not look at.
#pragma once

#include "core/AtomicFile.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace velisara {

class StoreFiles {
public:
    struct Contents {
        std::string Text;
        FileVersion Version;
    };

    virtual ~StoreFiles() = default;

    // The version of the file at path, nothing when there is none. Throws FileError when it cannot be
    // looked at.
    virtual std::optional<FileVersion> Version(const std::filesystem::path& path) = 0;
    // The whole file with the version that was read, nothing when it has gone. Throws FileError.
    virtual std::optional<Contents> Read(const std::filesystem::path& path) = 0;
    // As SaveFileReplacing: the new text in place of the version expected, and what it replaced when that
    // was another.
    virtual ReplacingSave Save(const std::filesystem::path& path, std::string_view text, bool flush,
                               std::optional<unsigned> oldMode,
                               const std::optional<FileVersion>& expected) = 0;
};

// The files on the disk.
StoreFiles& DiskFiles();

} // namespace velisara
