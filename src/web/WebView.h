// The web view of a running bot: the chat's statistics and who is online for everyone, and for the
// operator, after logging in, the live log, the users, a message box, the status and mode buttons and the
// commands of the operator's command table. Served on the web server's threads; whatever touches the bot
// is handed to the main loop and waited for a moment at most, so no browser ever holds the bot up.
#pragma once

#include "net/MainLoop.h"
#include "web/WebAuth.h"
#include "web/WebServer.h"

#include <atomic>
#include <deque>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace velisara {

class OperatorInterface;
class MainLoop;

struct WebSettings {
    std::string Listen;      // empty: no web view
    std::string Certificate; // PEM files, relative to the home; with both, HTTPS only
    std::string Key;
    std::string PasswordHash; // Argon2id; empty: no operator's pages
    // Names the operator's pages may be asked for by, besides the address they came to (and "localhost"
    // on loopback): "Host", separated by commas or blanks.
    std::vector<std::string> Hosts;
};

// Whether a request's Host header (with or without its port) names the server: the address the request
// came to, "localhost" when that is a loopback address, or one of the names; letters compare without case.
// Another name means a page of another site that a name server pointed here (DNS rebinding).
bool HostNamesServer(const std::string& host, const std::string& local,
                     const std::vector<std::string>& names);
// The "[Web]" section of the settings file.
WebSettings ReadWebSettings(const std::filesystem::path& settingsFile);

// What the log says about a web view listening at the address on the port: where, whether the operator's
// pages are on, and a warning when the network may read what it sends.
std::string WebViewNote(ListenAddress address, int port, bool secure, bool operatorPages);

class WebView {
public:
    // The log lines a browser is shown when it opens the operator's page: as many as a page keeps, within
    // what the window keeps.
    static constexpr std::size_t KeptLines = 2000;

    // Starts listening as the settings say (the caller has checked that Listen is set); throws
    // std::runtime_error (UTF-8) when it cannot. home: where the certificate, key and smiles are.
    WebView(MainLoop& loop, OperatorInterface& app, const std::filesystem::path& home,
            const WebSettings& settings, WebLimits limits = {});
    ~WebView();
    WebView(const WebView&) = delete;
    WebView& operator=(const WebView&) = delete;

    // On the main loop: one log entry, as the window shows it (CP1251 HTML) and in its colour, for every
    // operator's page that is open; an empty one says that the log was cleared.
    void Publish(const std::string& html);
    // What the log says about where the view listens (UTF-8).
    std::string Note() const;
    // What the operator should mend (UTF-8): secrets other users may read, a password hash not taken.
    const std::vector<std::string>& Warnings() const { return warnings_; }
    int Port() const;

private:
    WebResponse Handle(const WebRequest& request);
    WebResponse PublicPage(const WebRequest& request);
    WebResponse StatsPage();
    WebResponse OnlineJson();
    WebResponse LogJson(const WebRequest& request);
    WebResponse WaitingJson(const WebRequest& request);
    WebResponse OperatorPage(const WebRequest& request);
    WebResponse Login(const WebRequest& request);
    WebResponse Logout(const WebRequest& request);
    WebResponse Events(const WebRequest& request);
    WebResponse Action(const WebRequest& request, const WebSessions::Session& session);
    WebResponse SmileImage(const std::string& file);
    std::optional<WebSessions::Session> SessionOf(const WebRequest& request);
    std::string SessionCookie(const std::string& id, bool secure) const;

    MainLoop& loop_;
    OperatorInterface& app_;
    std::filesystem::path home_;
    WebSettings settings_;
    ListenAddress address_; // of settings_.Listen
    std::vector<std::string> warnings_;
    WebSessions sessions_;
    LoginThrottle throttle_;
    PasswordChecks checks_;
    Mutex mutex_;
    // The log's lines, numbered, for a page that opens (UTF-8 HTML).
    struct KeptLine {
        std::uint64_t Seq = 0;
        std::string Html;
    };
    static std::string LineEvent(const KeptLine& line);
    std::deque<KeptLine> lastLines_ GUARDED_BY(mutex_);
    std::size_t keptBytes_ GUARDED_BY(mutex_) = 0;
    std::uint64_t lastSeq_ GUARDED_BY(mutex_) = 0;
    // The open live logs, each with the session it was opened in.
    struct OpenStream {
        std::string Session;
        std::shared_ptr<WebStream> Stream;
    };
    std::vector<OpenStream> streams_ GUARDED_BY(mutex_);
    // At most so many live logs per session (a reloading desk, a browser reconnecting all night): the
    // oldest goes.
    static constexpr std::size_t StreamsPerSession = 4;
    // Every stream gets a comment line this often, so that one whose browser is gone is found.
    static constexpr std::chrono::seconds KeepAliveEvery{15};
    void KeepStreamsAlive();
    // Closes the streams whose session has ended (logout, expiry, a login that evicted it).
    void CloseStreamsOfEndedSessions() REQUIRES(mutex_);
    MainLoop::TimerId keepAliveTimer_ = 0;
    std::atomic<bool> stopping_{false};
    std::unique_ptr<WebServer> server_;
};

} // namespace velisara
