// The operator's own replies: a CP1251 file of the home whose rows "!слово=ответ" add command words without
// a rebuild. A reply may hold "%ник%" (the asker's nick) and "\n" (a line break). Off unless the settings
// name the file.
#pragma once

#include "core/AtomicFile.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velisara {

struct OwnReply {
    std::string Word;  // CP1251, upper case as the command words are compared
    std::string Reply; // CP1251, as written: "%ник%" and "\n" are put in at answering
};

// What the rows of a file give: the replies taken, and one line (UTF-8, «строка 3: …») for each row that is
// refused: without "=", a word that does not begin with "!" or is only "!", no reply, a word given twice,
// or a word that contains a word of taken or is contained in one (the command words are found in a
// message by a substring test: such a word would take the table's messages or lose its own to it).
struct OwnRepliesRead {
    std::vector<OwnReply> Replies;
    std::vector<std::string> Refused;
};
OwnRepliesRead ReadOwnReplies(std::string_view cp1251Text, const std::vector<std::string>& taken);

// A row's reply (CP1251) to the asker with this nick: his nick for "%ник%", a line break for "\n".
std::string OwnReplyText(const OwnReply& row, std::string_view nick);

// The file, read again whenever it is another version than the one read last (as OUTERS is).
class OwnRepliesFile {
public:
    // file: empty for none. taken: the command words the rows may not clash with.
    OwnRepliesFile(std::filesystem::path file, std::vector<std::string> taken)
        : file_(std::move(file)), taken_(std::move(taken)) {}

    const std::filesystem::path& File() const { return file_; }
    bool On() const { return !file_.empty(); }
    // The rows as the file holds them now. Throws FileError when it cannot be read (the rows read last stay
    // in use). refused: set to the rows refused when the file was read again just now and they are not those
    // said last, else left empty (a file edited a moment ago is read at every look, and said once).
    const std::vector<OwnReply>& Rows(std::vector<std::string>* refused = nullptr);
    // A read failed: true the first time since the last read that succeeded (to be said once, not at every
    // message).
    bool FirstFailure() { return !std::exchange(failing_, true); }
    bool Failing() const { return failing_; }
    // The next look reads the file whatever its version (a reload says its refused rows again).
    void Forget() {
        version_.reset();
        refused_.clear();
        failing_ = false;
    }
    // The rows read last, without a look at the file.
    const std::vector<OwnReply>& LastRows() const { return rows_; }

private:
    bool failing_ = false;
    std::filesystem::path file_;
    std::vector<std::string> taken_;
    std::optional<FileVersion> version_;
    std::vector<OwnReply> rows_;
    std::vector<std::string> refused_; // as said last
};

} // namespace velisara
