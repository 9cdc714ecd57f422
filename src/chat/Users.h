// The table of chat users as the bot knows them, and the ignore list "OUTERS".
#pragma once

#include "chat/HomeFiles.h"
#include "core/IniFile.h"
#include "wire/ChatProtocol.h"

#include <algorithm>
#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velisara {

struct User {
    bool Present = false; // the user is online as far as the bot knows
    std::string CompName; // computer-name text, the key of the record
    std::string Nick;
    std::string LastCounter; // counter of the latest message from this user
    std::string Login;
    std::string StatusText;
    std::string Version;
    std::string Status;
    bool Answered = false; // announced itself since the last refresh cycle
};

inline constexpr int MaxUsers = 512;

// The longest nick the table keeps: a reply to a user names him as its addressee, and half of a packet is
// left for the reply's text. A longer nick is kept cut, the same in the table, the user list and the log.
inline constexpr std::size_t NickBytes = SendBufferSize / 2;
inline std::string KeptNick(std::string_view nick) {
    return std::string(nick.substr(0, NickBytes));
}

class UserTable {
public:
    // Records are numbered 1 to 512; -1 stands for no record.
    User& operator[](int number) { return records_.at(static_cast<std::size_t>(number - 1)); }
    const User& operator[](int number) const { return records_.at(static_cast<std::size_t>(number - 1)); }

    // The lowest present record with this computer-name text.
    int FindById(std::string_view compName) const;
    // The lowest record that is not present.
    int FirstFree() const;
    // The lowest record with this nickname, present or not.
    int FindByNick(std::string_view nick) const;

    // Records 1 to HighestFilled() are the ones ever filled from a message: walks over the users seen so
    // far go that far, whatever the nicks in between hold (an empty one too).
    void NoteFilled(int number) { highestFilled_ = std::max(highestFilled_, number); }
    int HighestFilled() const { return highestFilled_; }
    // Every record back to empty, as the table is made; only the filled ones are touched.
    void Clear() {
        std::fill_n(records_.begin(), highestFilled_, User{});
        highestFilled_ = 0;
    }

private:
    std::array<User, MaxUsers> records_{};
    int highestFilled_ = 0;
};

// The ignore list: the file "OUTERS" in a folder, one computer-name text a line. It is looked at for every
// check and read again only when it is another version of the file than the one read last, so an edit
// counts from the next check on. Within a batch (the messages of one read from the server, which were all
// there before any of them was handled) it is looked at once, at the first check.
class OutersList {
public:
    explicit OutersList(std::filesystem::path folder);

    // True when a line of the file is exactly the text. Throws FileError when the file cannot be read.
    bool Contains(std::string_view compName);

    void BeginBatch() {
        batch_ = true;
        checkedInBatch_ = false;
    }
    void EndBatch() { batch_ = false; }

private:
    std::filesystem::path path_;
    std::optional<FileVersion> version_; // of the file the lines were read from
    std::vector<std::string> lines_;
    bool batch_ = false;
    bool checkedInBatch_ = false;
};

} // namespace velisara
