// Stores on the disk, with something done before each save: a wait, as the saves of stores of thousands of
// records take one, an editor's save in between, or the failure of a full disk.
#pragma once

#include "core/StoreFiles.h"

#include <functional>
#include <utility>

namespace velisara::test {

class DiskBeforeEachSave final : public StoreFiles {
public:
    explicit DiskBeforeEachSave(std::function<void(const std::filesystem::path&)> beforeSave)
        : beforeSave_(std::move(beforeSave)) {}
    std::optional<FileVersion> Version(const std::filesystem::path& path) override {
        return DiskFiles().Version(path);
    }
    std::optional<Contents> Read(const std::filesystem::path& path) override {
        return DiskFiles().Read(path);
    }
    ReplacingSave Save(const std::filesystem::path& path, std::string_view text, bool flush,
                       std::optional<unsigned> oldMode, const std::optional<FileVersion>& expected) override {
        beforeSave_(path);
        return DiskFiles().Save(path, text, flush, oldMode, expected);
    }

private:
    std::function<void(const std::filesystem::path&)> beforeSave_;
};

} // namespace velisara::test
