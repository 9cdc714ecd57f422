/*
 * Takes a bot through one run on the caller's loop and turns the outcome into an exit status. A
 * failure up to the bot's start returns 1 before the loop runs; after that, a web view that fails
 * is only reported. The HTML listener refers to a local of the run, so the order of the teardown
 * matters.
 */
#include "programs/StartUp.h"

#include "chat/BotLog.h"
#include "chat/HomeFiles.h"
#include "chat/Window.h"
#include "core/Cp1251.h"
#include "net/LoopSignals.h"
#include "web/WebView.h"

#include <csignal>
#include <memory>

namespace velisara {

int RunBot(MainLoop& loop, Application& app, const ControlChannel& control, const std::filesystem::path& home,
           const FrontEnd& frontEnd, const std::function<void()>& runLoop) {
    // Every descriptor the bot needs to run and to quit is made before it says it is there.
    std::unique_ptr<LoopSignals> quitSignals;
    try {
        quitSignals = std::make_unique<LoopSignals>(loop, [&app](int signal) {
            // SIGHUP leaves the bot running; any other signal delivered here, such as SIGTERM,
            // ends it.
            if (signal == SIGHUP) {
                app.ReloadFiles();
            } else {
                app.EndBySignal(signal);
            }
        });
    } catch (const std::exception& failure) {
        frontEnd.StartFailed(Cp1251ToUtf8(ErrorPopupText(failure)));
        return 1;
    }
    // An empty hook counts as success; one that returns false has already said why, so StartFailed
    // is not called.
    if (frontEnd.BeforeStart && !frontEnd.BeforeStart()) {
        return 1;
    }
    try {
        app.Start();
    } catch (const std::exception& failure) {
        frontEnd.StartFailed(Cp1251ToUtf8(ErrorPopupText(failure)));
        return 1;
    }
    control.LogNote(app);
    // The web view, when the settings ask for one; the bot runs without it when it cannot listen.
    std::unique_ptr<WebView> web;
    const WebSettings webSettings = ReadWebSettings(home / SettingsFileName);
    if (!webSettings.Listen.empty()) {
        try {
            web = std::make_unique<WebView>(loop, app, home, webSettings);
            frontEnd.ListenToHtml([&web](const std::string& html) { web->Publish(html); });
            app.Log().Add(ChatText::FromUtf8(web->Note()), LogKind::Event);
            for (const std::string& warning : web->Warnings()) {
                app.Log().Add(ChatText::FromUtf8(warning), LogKind::Trouble);
            }
        } catch (const std::exception& failure) {
            frontEnd.WebViewFailed(Utf8ToCp1251(std::string("Веб-просмотр не запущен: ") + failure.what()));
        }
    }
    runLoop();
    // Goes before the reset: the old listener reaches through web, which is null from then on, and
    // the shutdown may still log.
    frontEnd.ListenToHtml({});
    web.reset();
    if (frontEnd.BeforeShutdown) {
        frontEnd.BeforeShutdown();
    }
    app.Shutdown();
    return 0;
}

} // namespace velisara
