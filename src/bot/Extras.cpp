#include "bot/Extras.h"

#include "bot/Commands.h"
#include "chat/BotLog.h"
#include "chat/Settings.h"
#include "core/Cp1251.h"
#include "core/FileError.h"

namespace velisara {
namespace {

std::filesystem::path OwnRepliesPath(const Settings& settings, const std::filesystem::path& home) {
    // The settings are CP1251, the file system's names UTF-8.
    return settings.OwnReplies.empty() ? std::filesystem::path() : home / Cp1251ToUtf8(settings.OwnReplies);
}

} // namespace

std::vector<std::string> TakenCommandWords() {
    std::vector<std::string> words;
    for (const CommandRow& row : CommandTable()) {
        if (!row.Word.empty()) {
            words.push_back(row.Word);
        }
    }
    words.push_back(cp1251("!ПЕРЕДАЙ"));
    words.push_back(cp1251("!БЫЛ"));
    return words;
}

ChatExtras::ChatExtras(const Settings& settings, const std::filesystem::path& home)
    : Own(OwnRepliesPath(settings, home), TakenCommandWords()), Seen(settings.Seen) {}

void ChatExtras::ReadNow(BotLog& log) {
    if (!Own.On()) {
        return;
    }
    const std::string name = Own.File().filename().string();
    Own.Forget();
    std::vector<std::string> refused;
    try {
        const std::size_t rows = Own.Rows(&refused).size();
        for (const std::string& why : refused) {
            log.Add(ChatText::FromUtf8(name + ": " + why), LogKind::Trouble);
        }
        log.Add(ChatText::FromUtf8("Свои ответы прочитаны: " + name + ", слов " + std::to_string(rows)),
                LogKind::Event);
    } catch (const FileError& failure) {
        Own.FirstFailure();
        log.Add(ChatText::FromUtf8(std::string("Свои ответы не читаются: ") + failure.what()),
                LogKind::Trouble);
    }
}

void ChatExtras::Apply(const Settings& settings, const std::filesystem::path& home) {
    Seen = settings.Seen;
    if (const std::filesystem::path file = OwnRepliesPath(settings, home); file != Own.File()) {
        Own = OwnRepliesFile(file, TakenCommandWords());
    }
}

} // namespace velisara
