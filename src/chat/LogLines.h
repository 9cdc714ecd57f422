// The chat log's line format and the smile table that turns typed smile codes into pictures.
#pragma once

#include "core/SystemJournal.h"
#include "core/TextHelpers.h"

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace velisara {

struct Smile {
    std::string Mask; // the code to look for, byte for byte
    std::string File; // picture file, relative to the folder "Smiles"
    bool operator==(const Smile&) const = default;
};

inline constexpr int MaxSmiles = 512;

// Entries 1..SmileCount of the configuration, in order (SmileTable[0] is smile 1).
struct SmileTable {
    std::vector<Smile> Smiles;
    int SmileCount() const { return static_cast<int>(Smiles.size()); }
};

// Reads "Smiles/Smiles.ini" in programFolder; a missing file gives no smiles.
SmileTable LoadSmiles(const std::filesystem::path& programFolder);

// A log entry as both front ends show it: the window's HTML line for text in the colour, stamped with
// longTime (all texts CP1251), and the plain
// UTF-8 text for a console: the line without smile pictures as LogLineAsPlainText shows it, every line after
// the first indented by two blanks, so that no text from the chat can pass for an entry of its own. Both
// are empty for a blank text.
struct LogLine {
    std::string Html;
    std::string Plain;
    LogSeverity Severity = LogSeverity::Info; // how much it matters in a log of the system (the journal)
};
// Which of the two a front end reads: only those are made (the other stays empty).
struct LogForms {
    bool Html = true;
    bool Plain = true;
};
LogLine MakeLogLine(std::string_view text, std::string_view colour, std::string_view longTime,
                    const SmileTable& smiles, LogForms forms = {});
// Indents every line after the first by two blanks.
std::string MarkContinuationLines(std::string text);

// A log line as plain UTF-8 text for a console: tags dropped ("<br>" starts a new line), entities decoded,
// and control characters shown as "?" so that no text from the chat can steer the terminal.
std::string LogLineAsPlainText(std::string_view html);

// A CP1251 text as UTF-8 for a console, control characters (but tab and line feed) shown as "?".
std::string ConsoleText(std::string_view text);

} // namespace velisara
