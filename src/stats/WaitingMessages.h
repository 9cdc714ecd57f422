// The messages users leave with "!передай" for someone who is away, kept until he comes: the store "Tell" of
// the home, CP1251, one section per message. Every change is saved at once, whole and atomically, before the
// asker is told it is kept or the message goes out, so that a kill loses none and delivers none twice. An
// edit of the file by hand is read before the next change and the change made on it, never written over.
#pragma once

#include "core/AtomicFile.h"
#include "core/Clock.h"
#include "core/StoreFiles.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velisara {

struct WaitingMessage {
    int Number = 0;         // the section's name: how the operator names it
    std::string To;         // the recipient's nick (CP1251, as the chat gives it)
    std::string From;       // the asker's nick
    std::int64_t Stamp = 0; // when it was left: minutes of the local clock (LocalMinutes, core/Clock)
    std::string Text;       // as the asker wrote it, line breaks included
    bool operator==(const WaitingMessage&) const = default;
};

// When a message was left, as its recipient reads it (CP1251): «сегодня в 18:02», «вчера в 18:02», or
// «21.12.2024 в 18:02».
std::string WhenLeft(std::int64_t stamp, std::int64_t now);
// The date and time of a stamp: «21.12.2024 18:02».
std::string StampText(std::int64_t stamp);

class WaitingMessages {
public:
    static constexpr std::size_t MostForOne = 10;
    static constexpr std::size_t MostInAll = 1000;
    static constexpr std::int64_t LongestWaitMinutes = 30 * 24 * 60;

    explicit WaitingMessages(std::filesystem::path path, StoreFiles& files = DiskFiles())
        : path_(std::move(path)), files_(&files) {}

    const std::filesystem::path& Path() const { return path_; }

    enum class Refusal { None, TooManyForOne, TooManyInAll };
    // Keeps a message for to, saved before this returns; or says which bound refuses it. Messages past
    // their 30 days are dropped first (and given in expired). Throws FileError when the store cannot be read
    // or saved: nothing is kept then.
    Refusal Keep(std::string_view to, std::string_view from, std::string_view text, std::int64_t now,
                 std::vector<WaitingMessage>* expired = nullptr);

    // Whether anything waits for the nick (the file is looked at, and read again when it changed; within a
    // batch only at the first look). Throws FileError when it cannot be read.
    bool AnyFor(std::string_view nick);
    // The messages of one read from the server were all there before any of them was handled: within it
    // the file is looked at once for them, not for each (every change still looks at it first).
    void BeginBatch() {
        batch_ = true;
        lookedInBatch_ = false;
    }
    void EndBatch() { batch_ = false; }
    // Whether the last failure to read the store was the first since it was last read: told once.
    bool TakeFirstReadFailure() { return std::exchange(firstReadFailure_, false); }
    // The messages for the nick, the oldest first; those past their 30 days in expired.
    std::vector<WaitingMessage> For(std::string_view nick, std::int64_t now,
                                    std::vector<WaitingMessage>* expired = nullptr);
    // Every message waiting, in the order of their numbers.
    std::vector<WaitingMessage> All();
    // Takes the messages of these numbers out of the store, saved before this returns: those that were
    // there (an edit may have taken some out). Throws FileError when the store cannot be read or saved:
    // nothing is taken out then.
    std::vector<WaitingMessage> Remove(const std::vector<int>& numbers);

private:
    using Records = std::map<int, WaitingMessage>;
    static Records RecordsOf(std::string_view text);
    static std::vector<WaitingMessage> ListOf(const Records& records);
    // The records as they now are, with the count of each recipient's.
    void Take(Records records);
    // The file read again when it is not the version last read or saved.
    void Refresh();
    // Makes the change on the records as the file holds them and saves them; an edit found at the save
    // is read and the change made again on it. Gives what the change gave; nothing is changed when it
    // throws.
    template <typename Change>
    auto Commit(Change change);

    std::filesystem::path path_;
    StoreFiles* files_;
    bool read_ = false;
    bool batch_ = false;
    bool lookedInBatch_ = false;
    bool readFailing_ = false;
    bool firstReadFailure_ = false;
    std::optional<FileVersion> version_;
    std::optional<unsigned> mode_;
    Records records_;
    std::map<std::string, int, std::less<>> countFor_; // recipient → messages waiting
};

// The store's text of these records, and the records of a text (what does not parse is skipped).
std::string WaitingMessagesText(const std::vector<WaitingMessage>& messages);
std::vector<WaitingMessage> ReadWaitingMessages(std::string_view text);

} // namespace velisara
