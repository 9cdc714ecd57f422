// The command dispatch of private messages: finds the first command word of the table in the message and
// runs its handler, or the conversation engine when there is none, and sends the reply to the sender.
#pragma once

#include "bot/CommandParts.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velisara {

// What a handler is given: the raw message text, the sender's computer-name text (where private messages
// for him go), his nick, and where the command's word ends in the text.
struct CommandRequest {
    CommandParts& Parts;
    std::string_view Text;
    std::string_view Address;
    std::string_view Nick;
    // Where in Text the command's word (its first occurrence) ends: its arguments follow.
    std::size_t AfterWord = 0;
};

// The reply, or nothing when the command has started work that sends the reply itself when it is done.
using CommandHandler = std::optional<std::string> (*)(const CommandRequest& request);

struct CommandRow {
    std::string Word; // CP1251, upper case
    CommandHandler Handler;
    // The command replies from the statistics stores: the counts still waiting to be saved (those of this
    // delivery's earlier messages too) are saved first, so that the reply counts every message before it.
    bool ReadsStatistics = false;
};

// Upper-cases the Latin letters and the Russian letters (ё included) of a CP1251 text, byte for byte.
std::string NormalizeText(std::string_view text);

// The command words in the order they are tested; the last row (an empty word) is the conversation engine.
const std::vector<CommandRow>& CommandTable();

struct OwnReply;

// The extras' command words, tested after the table's when the settings turn them on: "!ПЕРЕДАЙ", "!БЫЛ".
const std::vector<CommandRow>& ExtraCommands();

// Which command answers a message (CP1251, upper case): the first row of the table whose word is in it; else
// the first of the extras' rows that are on; else the first of the operator's own words that is in it; else
// the conversation (the table's last row).
struct CommandChoice {
    const CommandRow* Row = nullptr; // the table's or an extra's row; the conversation's when Own is set
    const OwnReply* Own = nullptr;
};
CommandChoice ChooseCommand(std::string_view normalized, const std::vector<OwnReply>& own,
                            const std::vector<const CommandRow*>& extrasOn = {});

struct Answer {
    std::string Reply;
    bool TooLong = false;  // the reply's packet was over the send limit and did not go out
    bool Deferred = false; // the command answers later by itself, once its slow work is done
};

// Runs the command of the text and sends its reply, once, even when empty; a deferred reply is sent once
// by the command itself.
Answer AnswerMessage(CommandParts& parts, std::string_view text, std::string_view address,
                     std::string_view nick);

} // namespace velisara
