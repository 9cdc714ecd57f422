// The operator's side of the control socket: a console attached to the running bot, and one command sent
// from a script.
#pragma once

#include <filesystem>
#include <string>

namespace velisara {

// The exit status when no bot could be reached.
inline constexpr int NoBotStatus = 3;

// Sends one operator line to the bot listening at socket and prints its answer: on standard output when the
// command was done (status 0), on standard error when it was refused (status 1). Status 3 when no bot
// answers there; home names the bot in the message.
int RunControlCommand(const std::filesystem::path& socket, const std::filesystem::path& home,
                      const std::string& line);

// Attaches to the bot listening at socket: shows the last lines of its log and then each new one, and sends
// every typed line as an operator command. At a terminal the line is edited there, with history and Tab
// completion of commands and nicks. Ctrl-D, Ctrl-C and /detach detach (status 0); the bot runs on. Status 1
// when the bot dropped the console or the connection broke, 3 when no bot answers there.
int RunControlConsole(const std::filesystem::path& socket, const std::filesystem::path& home);

} // namespace velisara
