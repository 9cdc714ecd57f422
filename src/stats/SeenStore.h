// When each nick was last seen in the chat and what he did then, for "!был": the store "Seen" of the home,
// CP1251, one record per nick. At most MostNicks are kept: the one seen longest ago is forgotten first.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

namespace velisara {

struct LocalTime;

struct SeenRecord {
    enum class Deed { Spoke, Came, Left, RenamedTo, RenamedFrom };
    std::int64_t Stamp = 0; // minutes since 0001-01-01 as the local clock told them: orders the records
    std::string When;       // "21.12.2024 14:03"
    Deed What = Deed::Spoke;
    std::string Other; // the other nick of a rename
    bool operator==(const SeenRecord&) const = default;
};

class SeenStore {
public:
    static constexpr std::size_t MostNicks = 10000;

    // The store of a home (read at the first use); a missing file is an empty store.
    explicit SeenStore(std::filesystem::path path) : path_(std::move(path)) {}
    // The ages point into the records: moved together, never copied apart.
    SeenStore(SeenStore&&) = default;
    SeenStore& operator=(SeenStore&&) = default;
    SeenStore(const SeenStore&) = delete;
    SeenStore& operator=(const SeenStore&) = delete;

    const std::filesystem::path& Path() const { return path_; }

    // What a nick (CP1251, as the chat gives it) did now.
    void Note(std::string_view nick, SeenRecord::Deed what, const LocalTime& now,
              std::string_view other = {});
    // The nick's record, or nothing when the bot has not seen him (or has forgotten him).
    std::optional<SeenRecord> Find(std::string_view nick);
    std::size_t Size();

    // Writes the records when they changed since the last save (atomically, as every store). Throws
    // FileError; the records then stay to be saved next time.
    void SavePending();
    bool Pending() const { return changed_; }
    // Whether the records changed and their last save is at least SaveGap ago: a whole store of thousands
    // of nicks is not written again for every few renames of a busy chat.
    static constexpr std::chrono::seconds SaveGap{5};
    bool SaveDue() const { return changed_ && std::chrono::steady_clock::now() - lastSave_ >= SaveGap; }

private:
    struct NickHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view nick) const { return std::hash<std::string_view>()(nick); }
    };
    struct Kept {
        SeenRecord Record;
        std::uint64_t Order = 0; // among records of one minute, which came first
    };
    using Records = std::unordered_map<std::string, Kept, NickHash, std::equal_to<>>;
    void Load();
    void Keep(std::string_view nick, SeenRecord record);
    void Forget(Records::iterator record);

    std::filesystem::path path_;
    bool loaded_ = false;
    bool changed_ = false;
    Records records_;
    // The nicks by when they were seen, the oldest first: (stamp, order) → the nick and its record.
    std::map<std::pair<std::int64_t, std::uint64_t>, const Records::value_type*> byAge_;
    std::uint64_t nextOrder_ = 0;
    std::chrono::steady_clock::time_point lastSave_{};
};

// The reply to "!был" (CP1251): the nick is in the chat now, was seen (when and what he did), or was not.
std::string SeenReply(std::string_view nick, bool presentNow, const std::optional<SeenRecord>& record);

} // namespace velisara
