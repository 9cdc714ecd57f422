// The table of chat users as the bot knows them, and the ignore list "OUTERS".
#pragma once

#include <algorithm>
#include <array>
#include <filesystem>
#include <string>
#include <string_view>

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

class TUsers {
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

private:
    std::array<User, MaxUsers> records_{};
    int highestFilled_ = 0;
};

// True when a line of the file "OUTERS" in folder is exactly the text. The file is read at every call;
// throws FileError when it cannot be read.
bool IsOuter(const std::filesystem::path& folder, std::string_view compName);

inline constexpr const char* OutersFileName = "OUTERS";

} // namespace velisara
