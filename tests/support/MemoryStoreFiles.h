// Kept stores in memory instead of on the disk: for tests of many messages whose saves they do not look at.
// Each save makes a new version, as a save on the disk makes a new file.
#pragma once

#include "core/StoreFiles.h"

#include <map>
#include <string>

namespace velisara::test {

class MemoryStoreFiles final : public StoreFiles {
public:
    std::optional<FileVersion> Version(const std::filesystem::path& path) override {
        const auto file = files_.find(path);
        if (file == files_.end()) {
            return std::nullopt;
        }
        return file->second.Version;
    }
    std::optional<Contents> Read(const std::filesystem::path& path) override {
        const auto file = files_.find(path);
        if (file == files_.end()) {
            return std::nullopt;
        }
        return file->second;
    }
    ReplacingSave Save(const std::filesystem::path& path, std::string_view text, bool,
                       std::optional<unsigned> oldMode, const std::optional<FileVersion>&) override {
        FileVersion version;
        version.inode = ++saves_;
        version.size = static_cast<std::int64_t>(text.size());
        version.mode = oldMode.value_or(0644);
        files_[path] = Contents{std::string(text), version};
        return {true, version, std::nullopt}; // nobody else edits memory
    }

    // The text saved at path, or nothing.
    std::optional<std::string> Text(const std::filesystem::path& path) const {
        const auto file = files_.find(path);
        return file == files_.end() ? std::nullopt : std::optional<std::string>(file->second.Text);
    }
    std::size_t Saves() const { return saves_; }

private:
    std::map<std::filesystem::path, Contents> files_;
    std::size_t saves_ = 0;
};

} // namespace velisara::test
