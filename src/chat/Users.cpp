#include "chat/Users.h"

#include "core/TextFile.h"

#include <algorithm>

namespace velisara {

// The finds walk the array itself: they run for every message, and a checked index costs more than the look.
int UserTable::FindById(std::string_view compName) const {
    for (std::size_t k = 0; k < records_.size(); ++k) {
        if (records_[k].Present && records_[k].CompName == compName) {
            return static_cast<int>(k) + 1;
        }
    }
    return -1;
}

int UserTable::FirstFree() const {
    for (std::size_t k = 0; k < records_.size(); ++k) {
        if (!records_[k].Present) {
            return static_cast<int>(k) + 1;
        }
    }
    return -1;
}

int UserTable::FindByNick(std::string_view nick) const {
    for (std::size_t k = 0; k < records_.size(); ++k) {
        if (records_[k].Nick == nick) {
            return static_cast<int>(k) + 1;
        }
    }
    return -1;
}

OutersList::OutersList(std::filesystem::path folder) : path_(std::move(folder) / OutersFileName) {}

bool OutersList::Contains(std::string_view compName) {
    if (!batch_ || !checkedInBatch_) {
        const std::optional<FileVersion> now = VersionOfFile(path_);
        if (!now || now != version_) {
            version_.reset();
            lines_ = ReadTextLines(path_); // throws for a file that is not there or cannot be read
            version_ = now;
        }
        checkedInBatch_ = batch_;
    }
    return std::find(lines_.begin(), lines_.end(), compName) != lines_.end();
}

} // namespace velisara
