// The bot's own files in its home folder, by name: the one list of them for whatever must never be written
// over them (the statistics page, whose file the operator names).
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace velisara {

inline constexpr const char* SettingsFileName = "Velisara.ini";
// The statistics stores.
inline constexpr const char* StatsFileName = "Stats";
inline constexpr const char* FloodersFileName = "Flooders";
inline constexpr const char* NeloxFileName = "LOXI";
inline constexpr const char* ActivityFileName = "Activity";
inline constexpr const char* SeenFileName = "Seen";
// The messages kept for users who are away, until they come.
inline constexpr const char* TellFileName = "Tell";
// The last forecast downloaded.
inline constexpr const char* WeatherFileName = "WEATHER";
// The computers whose users the bot does not answer, and the board of the day for newcomers.
inline constexpr const char* OutersFileName = "OUTERS";
inline constexpr const char* BoardFileName = "BOARD.txt";
inline constexpr const char* FaqFileName = "FAQ.txt";
// Held locked by the running bot; holds its process number.
inline constexpr const char* LockFileName = "velisara.lock";
// The home's folders: the jokes, the smile pictures with their table, the dialogue logs (a word file each),
// and the control socket's when there is no runtime folder.
inline constexpr const char* JokesFolderName = "Anekdotes";
inline constexpr const char* SmilesFolderName = "Smiles";
inline constexpr const char* DialoguesFolderName = "Диалоги";
inline constexpr const char* ControlFolderName = "run";

// Whether file, once its folder's symlinks are followed, is one of the home's own files (the settings, the
// stores, the word files, OUTERS, BOARD.txt, FAQ.txt, the lock, a dialogue log) or lies in one of its own
// folders (the jokes, the smiles, the control socket's), whether it exists or not. Gives the name of that
// file or folder.
std::optional<std::string> OwnFileOfHome(const std::filesystem::path& home,
                                         const std::filesystem::path& file);

} // namespace velisara
