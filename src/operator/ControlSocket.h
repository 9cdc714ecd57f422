// The control socket of a running bot: the operator's consoles and scripts reach its operator commands and
// its log through a Unix-domain socket that only the bot's own user (and root) may use.
//
// What goes over it are lines of UTF-8 text. A client first says what it is, "console" (it is shown the
// last lines of the log and then every new one) or "command" (answers only), and then sends requests:
//   run LINE    an operator line, as typed at the bot's terminal
//   nicks       the nicks of the chat, for completion
// The bot sends:
//   log TEXT        a line of the log (to consoles)
//   answer TEXT     a line of the answer to the last "run"
//   done | refused  the end of that answer: whether the command was done
//   nicks N1<TAB>N2…
//   bye TEXT        why the bot closes the connection (refused access, a console that fell behind, quitting)
#pragma once

#include "app/OperatorCommands.h"
#include "core/UniqueFd.h"
#include "net/LocalSocket.h"
#include "net/MainLoop.h"

#include <chrono>
#include <cstddef>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace velisara {

// Where the socket of the bot with this home is (the variables' values, nullptr when unset):
// - under the service, $RUNTIME_DIRECTORY/control;
// - otherwise $XDG_RUNTIME_DIR/velisara/control for the default home, and for any other home
//   control-XXXXXXXXXXXXXXXX there (a hash of its path), so that a user's bots on other homes each have one;
// - without XDG_RUNTIME_DIR, "control" in the home's private folder "run".
std::filesystem::path ControlSocketPath(const std::filesystem::path& home,
                                        const std::optional<std::filesystem::path>& defaultHome,
                                        const char* runtimeDirectory, const char* xdgRuntimeDir);

// The same from the process's environment.
std::filesystem::path ControlSocketPathOfEnvironment(const std::filesystem::path& home);

class ControlServer {
public:
    // What the bot does for its clients; each runs on the main loop.
    struct Handlers {
        std::function<CommandAnswer(const std::string& line)> Run;
        std::function<std::vector<std::string>()> Nicks;   // UTF-8
        std::function<void(const std::string& note)> Note; // a line for the bot's log (UTF-8)
    };
    // What a client may have waiting before it is dropped: one that does not read never holds the bot up
    // nor makes it grow.
    static constexpr std::size_t ClientBacklogBytes = 256 * 1024;
    // The log lines an attaching console is shown first.
    static constexpr std::size_t ShownLines = 40;
    // The longest answer to one request: a quarter of a client's bound, so that a client that reads always
    // gets it whole.
    static constexpr std::size_t LongestAnswer = ClientBacklogBytes / 4;
    static constexpr std::size_t MaxClients = 32;
    // How long a new client has to say what it is, and a closing one to take its goodbye.
    static constexpr std::chrono::seconds IdentifyTime{3};
    static constexpr std::chrono::seconds GoodbyeTime{2};

    // Listens at path, which the caller holds the home's lock for, on the main loop: the listener and every
    // client are watched there. The folder must be a real folder of the bot's user (made, the user's alone,
    // when missing; closed to others when it is the user's and open); one that is a symbolic link or another
    // user's is refused. A socket already there is replaced only when nobody answers on it (one left by a
    // bot that was killed); one that answers is another program's and is left alone. Throws ConnectError
    // (UTF-8) when it cannot listen.
    ControlServer(MainLoop& loop, std::filesystem::path path, Handlers handlers);
    ~ControlServer(); // says goodbye to the clients and removes the socket file, when it is still its own
    ControlServer(const ControlServer&) = delete;
    ControlServer& operator=(const ControlServer&) = delete;

    const std::filesystem::path& Path() const { return path_; }
    // On the main loop: a log entry (UTF-8, perhaps of several lines) for every console.
    void Publish(const std::string& text);

private:
    using Clock = std::chrono::steady_clock;
    enum class Kind { Unknown, Console, Command };
    struct Client {
        Socket Connection;
        Kind What = Kind::Unknown;
        std::string In;
        std::string Out;
        bool Busy = false;              // a request is with the main loop: the next waits for its answer
        bool InputEnded = false;        // the client sent all it will send; it is closed once answered
        bool Closing = false;           // closed once Out is written, or cannot be, or GoodbyeTime passed
        MainLoop::TimerId Deadline = 0; // to identify itself, or to take its goodbye
        pid_t Pid = 0;
    };

    void Accept();
    // What the loop found the client ready for.
    void Ready(int id, unsigned ready);
    // Reads what the client sent; false when the connection failed.
    bool Receive(int id, Client& client);
    // The requests waiting in the client's input, one at a time.
    void TakeRequests(int id, Client& client);
    void Request(int id, Client& client, const std::string& line);
    // Writes what is waiting without blocking; false when the connection failed.
    static bool Flush(Client& client);
    // After anything happened to the client: writes what waits, watches it for what it may do next, and
    // lets it go once it is done or has failed.
    void Settle(int id);
    // An answer for the client, whose next request may then be taken.
    void Answer(int id, const std::string& text);
    void Close(int id, Client& client, const std::string& why);
    // The client's deadline, replaced.
    void SetDeadline(int id, Client& client, std::chrono::seconds after);
    void DeadlinePassed(int id);
    void Erase(int id);
    // Adds text to what the client has waiting; a client past the backlog is dropped. False then.
    bool Add(int id, Client& client, const std::string& text);
    // A note for the log that comes at most once a minute, with how many were held back.
    void RareNote(Clock::time_point& last, std::size_t& held, const std::string& note);

    MainLoop& loop_;
    std::filesystem::path path_;
    Handlers handlers_;
    UniqueFd folder_; // the checked folder, held open: the socket is made and removed through it
    std::string name_;
    ino_t inode_ = 0; // of the socket file made, to leave alone one that replaced it
    Socket listener_;
    MainLoop::TimerId acceptAgain_ = 0; // out of descriptors: the listener is watched again then
    std::map<int, Client> clients_;
    int nextId_ = 1;
    // The last log entries with their line counts: ShownLines lines, and at most one entry more.
    std::deque<std::pair<std::string, std::size_t>> shown_;
    std::size_t shownLines_ = 0; // their lines
    Clock::time_point lastRefusal_{};
    std::size_t heldRefusals_ = 0;
    Clock::time_point lastForeign_{}; // another user refused
    std::size_t heldForeign_ = 0;
    Clock::time_point lastShortage_{};
    std::size_t heldShortages_ = 0;
};

class OperatorInterface;
class HomeLock;

// The control socket as both programs serve it, over the one table of operator commands: the server (none
// when it could not start; the bot runs on without it) and the log line that says where it listens or
// why not.
struct ControlChannel {
    std::unique_ptr<ControlServer> Server;
    std::string Note; // UTF-8
    // Puts the note in the bot's log (red when there is no socket).
    void LogNote(OperatorInterface& app) const;
};
ControlChannel StartControlChannel(MainLoop& loop, OperatorInterface& app, HomeLock& lock,
                                   const std::filesystem::path& home);

} // namespace velisara
