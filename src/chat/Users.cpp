#include "chat/Users.h"

#include "core/TextFile.h"

#include <algorithm>

namespace velisara {

int TUsers::FindById(std::string_view compName) const {
    for (int n = 1; n <= MaxUsers; ++n) {
        if ((*this)[n].Present && (*this)[n].CompName == compName) {
            return n;
        }
    }
    return -1;
}

int TUsers::FirstFree() const {
    for (int n = 1; n <= MaxUsers; ++n) {
        if (!(*this)[n].Present) {
            return n;
        }
    }
    return -1;
}

int TUsers::FindByNick(std::string_view nick) const {
    for (int n = 1; n <= MaxUsers; ++n) {
        if ((*this)[n].Nick == nick) {
            return n;
        }
    }
    return -1;
}

bool IsOuter(const std::filesystem::path& folder, std::string_view compName) {
    const auto lines = ReadTextLines(folder / OutersFileName);
    return std::find(lines.begin(), lines.end(), compName) != lines.end();
}

} // namespace velisara
