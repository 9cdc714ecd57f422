// What `velisarad --check` finds wrong with a home folder, without connecting anywhere.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace velisara {

// One line per problem (UTF-8): missing word files, joke collections, FAQ, "OUTERS", "BOARD.txt",
// "Flooders" and "LOXI"; settings values that do not parse; a protocol key of a bad
// length; smile pictures that do not exist; stores whose layout is broken. Empty when all is well.
std::vector<std::string> CheckHome(const std::filesystem::path& home);

} // namespace velisara
