/*
 * Applies the settings to the optional chat features and turns what happens to the own replies'
 * file into log entries. OwnWords wraps the throwing read of OwnRepliesFile, so its callers get a
 * list of rows even when the file fails. ReadNow goes through OwnWords too, after clearing what
 * the last read remembered, and Apply takes over changed settings without a restart.
 */
#include "bot/Extras.h"

#include "bot/Commands.h"
#include "chat/BotLog.h"
#include "chat/Settings.h"
#include "core/Cp1251.h"
#include "core/FileError.h"

namespace velisara {
namespace {

// An empty setting has to stay an empty path: joined to home it would name the folder itself, and
// On() would be true.
std::filesystem::path OwnRepliesPath(const Settings& settings, const std::filesystem::path& home) {
    // The settings are CP1251, the file system's names UTF-8.
    return settings.OwnReplies.empty() ? std::filesystem::path() : home / Cp1251ToUtf8(settings.OwnReplies);
}

} // namespace

std::vector<std::string> TakenCommandWords() {
    std::vector<std::string> words;
    for (const CommandRow& row : CommandTable()) {
        // An empty word must not get into the list: it is found in every string, so ReadOwnReplies
        // would refuse every row.
        if (!row.Word.empty()) {
            words.push_back(row.Word);
        }
    }
    for (const CommandRow& row : ExtraCommands()) {
        words.push_back(row.Word);
    }
    return words;
}

ChatExtras::ChatExtras(const Settings& settings, const std::filesystem::path& home)
    : Own(OwnRepliesPath(settings, home), TakenCommandWords()), Seen(settings.Seen), Tell(settings.Tell) {}

const std::vector<OwnReply>& ChatExtras::OwnWords(BotLog& log) {
    if (!Own.On()) {
        return Own.LastRows(); // none
    }
    std::vector<std::string> refused;
    try {
        const std::vector<OwnReply>& rows = Own.Rows(&refused);
        for (const std::string& why : refused) {
            log.Add(ChatText::FromUtf8(Own.File().filename().string() + ": " + why), LogKind::Trouble);
        }
        return rows;
    } catch (const FileError& failure) {
        // FirstFailure also sets the failing flag, so a file that stays unreadable is logged once
        // and not at every message.
        if (Own.FirstFailure()) {
            log.Add(ChatText::FromUtf8(std::string(Own.LastRows().empty() ? "Свои ответы не читаются: "
                                                                          : "Свои ответы не читаются, в ходу "
                                                                            "прежние: ") +
                                       failure.what()),
                    LogKind::Trouble);
        }
        return Own.LastRows();
    }
}

void ChatExtras::ReadNow(BotLog& log) {
    if (!Own.On()) {
        return;
    }
    // Forget has to come first: it makes OwnWords read an unchanged file and log the same refusals
    // or failure again. Failing() below then speaks of this read alone.
    Own.Forget();
    const std::size_t words = OwnWords(log).size();
    if (!Own.Failing()) {
        log.Add(ChatText::FromUtf8("Свои ответы прочитаны: " + Own.File().filename().string() + ", слов " +
                                   std::to_string(words)),
                LogKind::Event);
    }
}

void ChatExtras::Apply(const Settings& settings, const std::filesystem::path& home) {
    Seen = settings.Seen;
    Tell = settings.Tell;
    // The same path keeps the object, and with it the rows read last; another path starts with no
    // rows until the next look.
    if (const std::filesystem::path file = OwnRepliesPath(settings, home); file != Own.File()) {
        Own = OwnRepliesFile(file, TakenCommandWords());
    }
}

} // namespace velisara
