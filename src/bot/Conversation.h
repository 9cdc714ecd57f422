// The conversation engine: reactions from "reacword.wrd", a category key from the built-in stem table,
// a reply of "main.wrd" for that key, and a dialogue log per user.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace velisara {

struct BotIdentity;
class BotStores;
class Random;
struct Surroundings;

// The conversation engine's word files, loaded at start-up.
struct WordLists {
    std::vector<std::string> ReactionList; // "reacword.wrd"
    std::vector<std::string> MainList;     // "main.wrd"
};

// The lines of a word file: a line ends at CR, LF or CR LF, a NUL byte ends the text, a final line end
// adds no empty line. Throws FileError naming the file when it cannot be read.
std::vector<std::string> ReadWordFile(const std::filesystem::path& path);

// "reacword.wrd" into ReactionList and "main.wrd" into MainList, from the program's folder; when either
// cannot be read (FileError), both lists stay as they were.
void LoadDictionaries(WordLists& words, const std::filesystem::path& programFolder);
void FreeDictionaries(WordLists& words);

struct ReactionLine {
    std::vector<std::string> Patterns; // at most 20
    std::vector<std::string> Replies;  // at most 20
};
ReactionLine ReadReactionLine(std::string_view line);

struct CategoryRow {
    std::vector<std::string> Stems; // CP1251
    bool AllStems;                  // the row fits only when every stem occurs
    std::string Key;
    std::string SecondKey;
};
const std::vector<CategoryRow>& CategoryTable();

// The reply of the first reaction line whose patterns all occur in the message, or empty.
std::string MatchReaction(const std::vector<std::string>& reactions, std::string_view text, Random& random);
// The row that fits the message first (the last row when none does).
const CategoryRow& ChooseCategoryRow(std::string_view text);
// The row's key or its second key, with equal chance.
std::string ChooseCategoryKey(std::string_view text, Random& random);
// A reply of the first run of "main.wrd" lines that hold the key (from the first line when none does).
std::string PickKeyedReply(const std::vector<std::string>& mainList, std::string_view key, Random& random);
// Appends "in: " + text and "out:" + reply to "Диалоги/<nick>.wrd" when the folder is there and the nick
// makes a plain file name. Throws FileError when the log cannot be written; a log made just now then goes
// again, and a log that was there keeps its old end.
void WriteDialogueLog(const std::filesystem::path& programFolder, std::string_view nick,
                      std::string_view text, std::string_view reply);

// The conversation reply to a private message without a command, written to the user's dialogue log; a log
// that cannot be written is logged (once until one can again), and the reply goes out all the same.
// The words are drawn by the surroundings' random source, and the log goes in their program folder; the
// identity's shutdown phrase is blotted out of it.
std::string ConverseReply(const WordLists& words, const Surroundings& env, const BotIdentity& identity,
                          BotStores& stores, std::string_view nick, std::string_view text);

} // namespace velisara
