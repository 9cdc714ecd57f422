/*
 * Parses the operator's replies and keeps the parsed rows until the file changes. Rows compares
 * the file's version with the stored one, and only on a difference reads the text and passes it
 * through ReadOwnReplies. Refused rows travel back as finished messages, so one bad row does not
 * cost the others. OwnReplyText fills in a row's marks when it is used.
 */
#include "bot/OwnReplies.h"

#include "bot/Commands.h"
#include "core/Cp1251.h"
#include "core/FileError.h"
#include "core/InputLines.h"
#include "core/TextFile.h"
#include "core/TextHelpers.h"

#include <algorithm>
#include <cerrno>

namespace velisara {
namespace {} // namespace

OwnRepliesRead ReadOwnReplies(std::string_view cp1251Text, const std::vector<std::string>& taken) {
    OwnRepliesRead read;
    std::vector<std::size_t> lineOf; // of each reply taken, for a word given twice
    std::size_t number = 0;
    for (const std::string_view raw : SplitLineViews(cp1251Text, false)) {
        // Counted before empty lines and comments are skipped, so the number in a refusal is the
        // line's number in the file.
        ++number;
        const std::string_view line = TrimmedBlanks(raw);
        if (line.empty() || line.front() == ';') {
            continue; // an empty line or a comment
        }
        // The quoted row is cut to 60 bytes while still CP1251, one byte to a character; cut after
        // the conversion, a UTF-8 character could be split.
        const auto refuse = [&](const std::string& why) {
            read.Refused.push_back("строка " + std::to_string(number) + ": «" +
                                   Cp1251ToUtf8(line.substr(0, std::min<std::size_t>(line.size(), 60))) +
                                   "» — " + why + "; строка не взята");
        };
        // The first "=" divides the row, so a reply may hold more of them: "!a=b=c" gives the
        // reply "b=c".
        const std::size_t equals = line.find('=');
        if (equals == std::string_view::npos) {
            refuse("нет «=» между словом и ответом");
            continue;
        }
        const std::string word = NormalizeText(TrimmedBlanks(line.substr(0, equals)));
        const std::string reply(TrimmedBlanks(line.substr(equals + 1)));
        if (word.size() < 2 || word.front() != '!' || word.find_first_of(" \t") != std::string::npos) {
            refuse("слово должно начинаться с «!» и не содержать пробелов");
            continue;
        }
        if (reply.empty()) {
            refuse("нет ответа");
            continue;
        }
        // Both directions count: with "!БЫЛ" taken, "!БЫЛО" is refused because it contains it and
        // "!БЫ" because it is contained in it.
        const auto clash = std::find_if(taken.begin(), taken.end(), [&](const std::string& command) {
            return word.find(command) != std::string::npos || command.find(word) != std::string::npos;
        });
        if (clash != taken.end()) {
            refuse("слово пересекается с командой «" + Cp1251ToUtf8(*clash) +
                   "» (команды ищутся в сообщении как часть текста)");
            continue;
        }
        const auto twice = std::find_if(read.Replies.begin(), read.Replies.end(),
                                        [&](const OwnReply& earlier) { return earlier.Word == word; });
        if (twice != read.Replies.end()) {
            refuse("это слово уже есть в строке " +
                   std::to_string(lineOf[static_cast<std::size_t>(twice - read.Replies.begin())]));
            continue;
        }
        // Replies and lineOf grow together, since the index of an earlier reply is used to look up
        // its line.
        read.Replies.push_back({word, reply});
        lineOf.push_back(number);
    }
    return read;
}

std::string OwnReplyText(const OwnReply& row, std::string_view nick) {
    static const std::string nickMark = cp1251("%ник%");
    // The nick goes in last, so a "\n" written inside a nick is not turned into a line break.
    return ReplaceAll(ReplaceAll(row.Reply, "\\n", "\r\n"), nickMark, nick);
}

const std::vector<OwnReply>& OwnRepliesFile::Rows(std::vector<std::string>* refused) {
    if (file_.empty()) {
        return rows_;
    }
    // The version is taken before the text: if the file changes in between, the older version is
    // stored and the next look reads again.
    const std::optional<FileVersion> now = VersionOfFile(file_);
    if (now && version_ && *now == *version_) {
        return rows_;
    }
    std::optional<std::string> text = ReadFileIfPresent(file_);
    if (!text) {
        throw FileError(FileFailureText("открыть", file_, ENOENT), ENOENT);
    }
    OwnRepliesRead read = ReadOwnReplies(*text, taken_);
    // State changes only from here on, so a read that throws leaves the former rows and version in
    // place.
    failing_ = false;
    rows_ = std::move(read.Replies);
    version_ = now;
    // A list of refusals equal to the last one is not handed over, which keeps the log from
    // repeating it.
    if (read.Refused != refused_) {
        refused_ = std::move(read.Refused);
        if (refused != nullptr) {
            *refused = refused_;
        }
    }
    return rows_;
}

} // namespace velisara
