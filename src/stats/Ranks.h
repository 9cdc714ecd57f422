// Post-count ranks in the store "LOXI": every "!нелох" raises the sender's counter, "!нелох10" lists the
// ten highest.
#pragma once

#include "core/IniFile.h"
#include "core/KeptIniFile.h"

#include <filesystem>
#include <string>
#include <string_view>

namespace velisara {

// Whether a "!нелох" message asks for the top ten.
bool IsNeloxTopTen(std::string_view messageText);
// Raises the counter of the nick's record, only from the computer that made it; a new nick gets a record
// (the store must exist: FileError otherwise). A count that cannot be saved waits in the store for the
// next save that succeeds (FileError).
void CountNelox(KeptIniFile& store, std::string_view computer, std::string_view nick);
std::string ReplyNeloxTopTen(const std::filesystem::path& store);

} // namespace velisara
