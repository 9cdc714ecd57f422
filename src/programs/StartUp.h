// The start-up and the end that both programs share, once each has made its main loop, its window, the bot
// and its control socket: the quit and reload signals on the loop, the bot's start, the control socket's
// note, the web view when the settings ask for one; after the loop, all of it again in reverse order.
#pragma once

#include "app/Application.h"
#include "operator/ControlSocket.h"

#include <filesystem>
#include <functional>
#include <string>

namespace velisara {

// What differs from one program to the other.
struct FrontEnd {
    // A failure that ends the start (UTF-8), said the program's way.
    std::function<void(const std::string& text)> StartFailed;
    // The web view could not start (CP1251): the bot runs on without it.
    std::function<void(const std::string& text)> WebViewFailed;
    // Hands the window's HTML log lines to the web view (an empty function: no more).
    std::function<void(std::function<void(const std::string& html)>)> ListenToHtml;
    // Made once the signals are taken, before the bot starts (velisarad's console); false: it failed, and
    // has said why.
    std::function<bool()> BeforeStart;
    // Ended between the web view and the bot's own end (velisarad's console).
    std::function<void()> BeforeShutdown;
};

// Runs the bot: the signals (without them it would not run: it does not run deaf), the start, the
// control socket's note, the web view, then runLoop; then the web view, BeforeShutdown and the bot's end.
// The control socket stays the caller's, to close after. Gives the exit status: 1 when the start failed.
int RunBot(MainLoop& loop, Application& app, const ControlChannel& control, const std::filesystem::path& home,
           const FrontEnd& frontEnd, const std::function<void()>& runLoop);

} // namespace velisara
