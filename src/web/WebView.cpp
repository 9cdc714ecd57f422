/*
 * Answers the web view's requests: public pages on who is in the chat and the channel's
 * statistics, and, behind a password, an operator's desk with a live log and commands. Requests
 * come in at WebView::Handle on the server's handler threads; what needs the bot's state is posted
 * to the main loop through OnMainLoop, and the handler waits a bounded time for the result. Log
 * lines go the other way: Publish keeps the recent ones and pushes each to the open event streams.
 * Those streams, the kept lines and their numbering are shared between threads under mutex_. The
 * server must be gone before the view's other members, since its threads use them to the end.
 */
#include "web/WebView.h"

#include "app/OperatorCommands.h"
#include "app/OperatorInterface.h"
#include "chat/BotLog.h"
#include "chat/HomeFiles.h"
#include "chat/Window.h"
#include "core/Clock.h"
#include "core/Cp1251.h"
#include "core/FileError.h"
#include "core/IniFile.h"
#include "core/SecretFiles.h"
#include "core/TextFile.h"
#include "core/TextHelpers.h"
#include "net/MainLoop.h"
#include "net/TlsFiles.h"
#include "stats/BotStores.h"
#include "stats/ReportPage.h"
#include "web/WebPages.h"

#include <algorithm>
#include <atomic>
#include <future>
#include <stdexcept>

namespace velisara {
namespace {

constexpr const char* SessionCookieName = "velisara_session";
constexpr const char* LoginCookieName = "velisara_login";
// How long a request waits for the main loop before it answers that the bot is busy.
constexpr std::chrono::seconds MainLoopWait{3};

// Runs work on the main loop and waits a moment for its result; nothing when the loop did not get to it
// in time, or the view is being stopped.
template <typename Result>
std::optional<Result> OnMainLoop(MainLoop& loop, const std::atomic<bool>& stopping,
                                 std::function<Result()> work) {
    // Shared between the waiting thread and the posted work, because the wait may end first: the
    // work then still has a promise to fulfil when the loop gets to it.
    auto promise = std::make_shared<std::promise<Result>>();
    std::future<Result> answer = promise->get_future();
    // Posted work is not withdrawn when the wait gives up, so it may run after the caller has
    // returned. It must therefore hold what it needs by value; the callers here capture by
    // reference just the application object, never the view or a local variable.
    loop.Post([promise, work = std::move(work)] {
        try {
            promise->set_value(work());
        } catch (...) {
            // Hands a failure to the waiting thread, where get() throws it again, instead of
            // letting it loose in the main loop.
            promise->set_exception(std::current_exception());
        }
    });
    const auto deadline = std::chrono::steady_clock::now() + MainLoopWait;
    // Waits in slices of 50 ms, so that a stopping view is noticed within one slice; a result that
    // comes earlier ends the wait at once. As the deadline is looked at between slices, the whole
    // wait can last about 3.05 s.
    while (answer.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready) {
        if (stopping || std::chrono::steady_clock::now() > deadline) {
            return std::nullopt;
        }
    }
    return answer.get();
}

WebResponse Text(int status, std::string text) {
    return {status, "text/plain; charset=utf-8", std::move(text) + "\n", {}, nullptr};
}

WebResponse Json(int status, std::string json) {
    return {
        status, "application/json; charset=utf-8", std::move(json), {{"Cache-Control", "no-store"}}, nullptr};
}

// The outcome of an operator's request as the page's script reads it: Answer(true, "ok") gives
// {"done":true,"text":"ok"}. JsonString brings the quotes around the text. A command that was
// understood but not carried out still has status 200 by default, with done false.
WebResponse Answer(bool done, const std::string& text, int status = 200) {
    return Json(status, std::string("{\"done\":") + (done ? "true" : "false") +
                            ",\"text\":" + JsonString(text) + "}");
}

// Says only that no answer came in time. The posted work stays in the loop's queue, so a command
// or message answered this way may still be carried out later.
WebResponse Busy() {
    return Answer(false, "Бот занят и не ответил вовремя: попробуйте ещё раз", 503);
}

// With 303 the browser fetches the new address by GET, so reloading the page it lands on does not
// post the form again. Location joins the headers given, such as a cookie to set.
WebResponse Redirect(const std::string& to, std::vector<std::pair<std::string, std::string>> headers = {}) {
    headers.emplace_back("Location", to);
    return {303, "text/plain; charset=utf-8", "", std::move(headers), nullptr};
}

struct OnlineUser {
    std::string Nick; // UTF-8
    int Status = 0;   // the picture: 0 to 3, or 4 for the bot's own entry while it is cut off from the chat
};

// What the pages show of the chat: who is online, whether the bot is connected (since when not), and the
// bot's own status and mode. Made on the main loop.
struct ChatState {
    std::vector<OnlineUser> Users;
    bool Lost = false;
    std::string LostAt;
    int BotStatus = 0;
    bool Active = true;
};

// Must run on the main loop, as it reads the window. Everything is copied out, so the handler's
// thread can build its page afterwards without touching the window again.
ChatState StateOfChat(OperatorInterface& app) {
    ChatState state;
    const WindowState& window = app.Window();
    // As the window shows it: cut off once a connection was lost, not while the first one is made.
    state.Lost = !window.Connected() && !window.LostAt().empty();
    state.LostAt = window.LostAt();
    // Compared with the captions before they are converted, as both are in Windows-1251 here.
    const std::string bot = app.BotNick().Bytes();
    for (const UserListItem& item : window.UserItems()) {
        // An entry keeps the picture the window gives it, except the bot's own while cut off: with
        // picture 1 and Lost set, the bot goes out as 4 and the others stay as they are.
        state.Users.push_back(
            {Cp1251ToUtf8(item.Caption), state.Lost && item.Caption == bot ? 4 : item.Picture});
    }
    // The first button found down decides; when none is, the status stays 0.
    for (int n = 0; n < 4; ++n) {
        if (window.StatusButtonDown(n)) {
            state.BotStatus = n;
            break;
        }
    }
    // The menu item for a mode is open to choice only while that mode is off, so a disabled item
    // means the bot is in it.
    state.Active = !window.ActiveModeItemEnabled();
    return state;
}

// For use only when Lost is set, which also guarantees that LostAt is not empty. The line is plain
// text: the page escapes it with HtmlText, the JSON with JsonString.
std::string LostLine(const ChatState& state) {
    return "Нет связи с сервером чата с " + state.LostAt + ": кто в чате, могло измениться";
}

// The token travels twice, in this hidden field and in the cookie OperatorPage sets with the form;
// Login takes the post only when the two agree. The message is escaped here, so callers pass plain
// text.
std::string LoginForm(const std::string& loginToken, const std::string& message) {
    std::string main = "<main><h2>Вход для оператора</h2>";
    if (!message.empty()) {
        main += "<p class=\"failed\">" + HtmlText(message) + "</p>";
    }
    main += "<form method=\"post\" action=\"/login\"><input type=\"hidden\" name=\"token\" value=\"" +
            HtmlText(loginToken) +
            "\"><label>Пароль <input type=\"password\" name=\"password\" autocomplete=\"current-password\" "
            "required autofocus></label> <button>Войти</button></form></main>";
    return WebPage("Велисара — вход", "login", "", main);
}

// The ids, data attributes and field names are what the page's script and Action go by, so a
// change here needs one there. The form token stands in the logout form, which posts directly, and
// in data-token for the script, since /action wants it with every post.
std::string Desk(const std::string& formToken) {
    // Every button says what it sets.
    static const char* const statuses[4] = {"0 — в сети", "1 — отошла", "2 — нет на месте (тихий режим)",
                                            "3 — не беспокоить"};
    std::string main =
        "<main class=\"desk\"><section class=\"log\"><p id=\"lost\" class=\"failed\" hidden></p>"
        "<p id=\"stopped\" class=\"failed\" hidden>Журнал остановлен: сеанс окончен или бот перезапущен. "
        "<a href=\"/operator\">Войти снова</a></p><p id=\"state\"></p>"
        "<input id=\"search\" type=\"search\" placeholder=\"Найти в журнале\" aria-label=\"Найти в журнале\">"
        "<div id=\"log\" role=\"log\" aria-live=\"polite\"></div>"
        "<form id=\"say\" class=\"say\"><textarea name=\"text\" maxlength=\"256\" aria-label=\"Сообщение\">"
        "</textarea><button name=\"to\" value=\"common\">В общий чат</button><button name=\"to\" "
        "value=\"ticked\">Отмеченным</button></form><div id=\"answer\" role=\"status\"></div></section>"
        "<aside><h2>Пользователи</h2><ul id=\"users\" class=\"users\"></ul><section id=\"waiting\" hidden>"
        "<h2>Ждут передачи</h2><p id=\"waiting-state\"></p><ul id=\"waiting-list\" class=\"waiting\"></ul>"
        "</section><form method=\"post\" "
        "action=\"/logout\"><input type=\"hidden\" name=\"token\" value=\"" +
        HtmlText(formToken) +
        "\"><button>Выйти</button></form></aside><section class=\"controls\"><h2>Статус</h2>"
        "<div class=\"buttons\">";
    // The numbers are those of ChatState::BotStatus, so a button can be matched with the status in
    // /online.json: button 2 runs "/status 2" and carries data-status 2.
    for (int n = 0; n < 4; ++n) {
        main += "<button data-command=\"/status " + std::to_string(n) + "\" data-status=\"" +
                std::to_string(n) + "\" aria-pressed=\"false\">" + statuses[n] + "</button>";
    }
    // The question behind data-confirm is asked by the page alone; Action also refuses a quit line
    // that comes without confirm=yes.
    main +=
        "</div><h2>Режим</h2><div class=\"buttons\"><button data-command=\"/active\" data-mode=\"active\" "
        "aria-pressed=\"false\">Обычный: отвечает в привате</button><button data-command=\"/silent\" "
        "data-mode=\"silent\" aria-pressed=\"false\">Тихий: молчит</button></div><h2>Действия</h2>"
        "<div class=\"buttons\"><button data-command=\"/refresh\">Обновить список</button><button "
        "data-command=\"/reload\">Перечитать файлы</button><button data-command=\"/weather\">Загрузить "
        "погоду</button><button data-command=\"/clear\">Очистить журнал</button><button "
        "data-command=\"/quit\" "
        "data-confirm=\"Завершить бота?\">Выход: завершить бота</button></div><form id=\"command\" "
        "class=\"say\"><input name=\"line\" aria-label=\"Команда\" placeholder=\"/help\"> "
        "<button>Выполнить</button></form></section></main>";
    return WebPage("Велисара — оператор", "operator", "data-token=\"" + HtmlText(formToken) + "\"", main);
}

// The stats page with its style sheet served apart, as the pages' policy wants.
std::string WithoutInlineStyle(std::string html) {
    const std::size_t open = html.find("<style>");
    const std::size_t close = html.find("</style>");
    // Replaces the first style element, both tags included; 8 is the length of "</style>". With
    // the opening tag at 10 and the closing one at 50, 48 characters go, from 10 through 57. A
    // page without such an element is left as it is.
    if (open != std::string::npos && close != std::string::npos && close > open) {
        html.replace(open, close + 8 - open, "<link rel=\"stylesheet\" href=\"/report.css\">");
    }
    // Looked for after the replacement, which moves everything behind it. The link goes in after
    // the tag's ">", so attributes on body do no harm.
    const std::size_t body = html.find("<body");
    if (body != std::string::npos) {
        const std::size_t end = html.find('>', body);
        html.insert(end + 1, "<p class=\"back\"><a href=\"/\">← Велисара: кто в чате</a></p>");
    }
    return html;
}

} // namespace

// The ini file is in Windows-1251 and all the web view's settings are kept in UTF-8. A missing key
// reads as an empty string, which the constructor takes as "not set" for the certificate, the key
// and the password hash.
WebSettings ReadWebSettings(const std::filesystem::path& settingsFile) {
    const IniDocument settings = IniDocument::Load(settingsFile);
    WebSettings web{Cp1251ToUtf8(settings.ReadString("Web", "Listen", "")),
                    Cp1251ToUtf8(settings.ReadString("Web", "Certificate", "")),
                    Cp1251ToUtf8(settings.ReadString("Web", "Key", "")),
                    Cp1251ToUtf8(settings.ReadString("Web", "PasswordHash", "")),
                    {}};
    std::string name;
    // Splits the names at commas, blanks and tabs. The comma added at the end makes the last name
    // complete like the others, and an empty piece is skipped: "bot.lan, bot" gives "bot.lan" and
    // "bot", not an empty name between them.
    for (const char c : Cp1251ToUtf8(settings.ReadString("Web", "Host", "")) + ",") {
        if (c == ',' || c == ' ' || c == '\t') {
            if (!name.empty()) {
                web.Hosts.push_back(name);
            }
            name.clear();
        } else {
            name += c;
        }
    }
    return web;
}

namespace {

// Changes ASCII letters only, whatever the locale; host names are compared without regard to case,
// and other bytes have to pass unchanged.
std::string Lowered(std::string text) {
    for (char& c : text) {
        c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    }
    return text;
}

// A host without its port: "name", "10.0.0.1", "[::1]".
std::string WithoutPort(const std::string& host) {
    if (!host.empty() && host.front() == '[') {
        return host.substr(0, host.find(']') + 1);
    }
    return host.substr(0, host.find(':'));
}

} // namespace

// True when the Host header names this server: by the address the connection came to, by
// "localhost" over loopback, or by a configured name. Ports are ignored on both sides, so
// "Bot.lan:8080" matches the name "bot.lan". The local address must come without a port, as it is
// compared whole.
bool HostNamesServer(const std::string& host, const std::string& local,
                     const std::vector<std::string>& names) {
    const std::string asked = Lowered(WithoutPort(host));
    if (asked.empty()) {
        return false;
    }
    if (asked == Lowered(local)) {
        return true;
    }
    // "localhost" counts only on a connection that came to a loopback address; over the network it
    // is refused like any unknown name, unless it is configured.
    const bool loopback = local.rfind("127.", 0) == 0 || local == "[::1]";
    if (loopback && asked == "localhost") {
        return true;
    }
    for (const std::string& name : names) {
        if (asked == Lowered(WithoutPort(name))) {
            return true;
        }
    }
    return false;
}

// Settles everything that can be wrong in the settings before the server is made, since a request
// may arrive as soon as it listens, even before this constructor returns. Whatever Handle uses has
// to be in place by then. Settings that cannot work throw; those that merely deserve attention go
// to warnings_.
WebView::WebView(MainLoop& loop, OperatorInterface& app, const std::filesystem::path& home,
                 const WebSettings& settings, WebLimits limits)
    : loop_(loop), app_(app), home_(home), settings_(settings) {
    std::string why;
    const auto address = ParseListenAddress(settings.Listen, why);
    if (!address) {
        throw std::runtime_error("Velisara.ini: [Web] Listen=" + settings.Listen + ": " + why);
    }
    address_ = *address;
    const std::filesystem::path settingsFile = home / SettingsFileName;
    if (!settings_.PasswordHash.empty() && !IsWebPasswordHash(settings_.PasswordHash)) {
        warnings_.push_back("Веб-просмотр: [Web] PasswordHash — не хеш Argon2id или требует больше, чем хеши "
                            "самого бота (m=19456, t=2, p=1): страницы оператора выключены; задайте пароль "
                            "velisarad --web-password");
        // A hash that cannot be used switches off the operator's pages and leaves the public ones
        // running. The emptied settings_ field is the switch: SessionOf, OperatorPage, Login and
        // Note test it, so later code must read settings_ and not the constructor's argument.
        settings_.PasswordHash.clear();
    }
    // When the permissions cannot be told, no warning is given: value_or(false) takes that as not
    // readable.
    if (!settings_.PasswordHash.empty() && ReadableByOthers(settingsFile).value_or(false)) {
        warnings_.push_back(
            "Веб-просмотр: " + settingsFile.string() +
            " с хешем пароля оператора может читать любой пользователь компьютера: chmod 600 " +
            settingsFile.string());
    }
    if (!settings.Key.empty() && ReadableByOthers(home / settings.Key).value_or(false)) {
        warnings_.push_back("Веб-просмотр: ключ " + (home / settings.Key).string() +
                            " может читать любой пользователь компьютера: chmod 600 " +
                            (home / settings.Key).string());
    }
    std::string certificate;
    std::string key;
    // Either both files are named or neither. With neither, both texts stay empty, which tells
    // WebServer to serve plain HTTP.
    if (!settings.Certificate.empty() || !settings.Key.empty()) {
        if (settings.Certificate.empty() || settings.Key.empty()) {
            throw std::runtime_error("Velisara.ini: [Web] для HTTPS нужны оба: Certificate и Key");
        }
        // A relative path is taken from the home folder; an absolute one replaces it, as
        // std::filesystem joins paths.
        certificate = ReadWholeFile(home / settings.Certificate);
        key = ReadWholeFile(home / settings.Key);
        if (const auto problem = TlsPairProblem(certificate, key)) {
            throw std::runtime_error("Velisara.ini: [Web] Certificate=" + settings.Certificate +
                                     ", Key=" + settings.Key + ": " + *problem);
        }
    }
    server_ = std::make_unique<WebServer>(
        *address, [this](const WebRequest& request) { return Handle(request); }, certificate, key, limits,
        [this](const std::string& text) {
            // Notices come on the server's own thread, and the log belongs to the main loop. The
            // posted work holds the application and a copy of the text but not the view, because
            // it may run after the view is gone.
            loop_.Post([&app = app_, text] { app.Note(ChatText::FromUtf8(text), LogKind::Trouble); });
        });
    keepAliveTimer_ = loop_.StartTimer(KeepAliveEvery, true, [this] { KeepStreamsAlive(); });
}

// The order matters. The flag comes first: if this runs on the main loop, work already posted
// cannot run meanwhile, and each waiting request would otherwise hold up the server's end until
// its three seconds are over. Then the timer stops, so that nothing calls into the view any more,
// and the streams are closed.
WebView::~WebView() {
    stopping_ = true; // a request that waits for the main loop gives up at once
    loop_.StopTimer(keepAliveTimer_);
    {
        // Held only while the streams are closed: a handler that is just finishing may need
        // mutex_, and the server cannot end before its handlers have.
        const MutexLock lock(mutex_);
        for (const OpenStream& open : streams_) {
            open.Stream->Close();
        }
    }
    // Ended explicitly, so that no handler's thread is left when the sessions, the streams and the
    // other members are destroyed, whatever their order in the class.
    server_.reset();
}

void WebView::KeepStreamsAlive() {
    const MutexLock lock(mutex_);
    // Watching the log counts as using the session (within its lifetime).
    for (const OpenStream& open : streams_) {
        // The result is not needed; the call is made for the mark of use it leaves on the session.
        // It has to come before the ended sessions are sorted out below.
        sessions_.Find(open.Session);
    }
    CloseStreamsOfEndedSessions();
    // A line that starts with a colon is a comment in an event stream: the browser ignores it, yet
    // the connection does not look idle. A stream that refuses it is closed, and leaves the list
    // here even when the log is quiet.
    std::erase_if(streams_, [](const OpenStream& open) { return !open.Stream->Push(": \n\n"); });
}

// The caller must hold mutex_. A closed stream still delivers what was already waiting in it;
// taking it off the list only ends what it gets from here on, as the response shares its
// ownership.
void WebView::CloseStreamsOfEndedSessions() {
    std::erase_if(streams_, [this](const OpenStream& open) {
        if (sessions_.Open(open.Session)) {
            return false;
        }
        open.Stream->Close();
        return true;
    });
}

int WebView::Port() const {
    return server_->Port();
}

// The address is a copy, so that a port asked for as 0 can be replaced by the one really chosen
// before the text is made. The warning about an open network appears only when the address is not
// loopback and HTTPS is off.
std::string WebViewNote(ListenAddress address, int port, bool secure, bool operatorPages) {
    const bool loopback = address.Loopback();
    address.Port = port;
    std::string note =
        std::string("Веб-просмотр: ") + (secure ? "https://" : "http://") + address.Text() + "/";
    if (!operatorPages) {
        note +=
            " (страницы оператора выключены: нет [Web] PasswordHash, задайте его velisarad --web-password)";
    }
    if (!loopback && !secure) {
        note += "; внимание: он открыт сети без HTTPS — пароль и журнал идут по ней открытым текстом";
    }
    return note;
}

std::string WebView::Note() const {
    return WebViewNote(address_, server_->Port(), server_->Secure(), !settings_.PasswordHash.empty());
}

// The same JSON serves /log.json and the live stream, so a page can treat lines from both alike.
// It has to stay on one line, since a line break would cut the event's data short.
std::string WebView::LineEvent(const KeptLine& line) {
    return "{\"seq\":" + std::to_string(line.Seq) + ",\"html\":" + JsonString(line.Html) + "}";
}

// Keeps a line of the log and sends it to the open streams; an empty line stands for a cleared
// log. Keeping and sending happen under one lock, so a stream that Events adds meanwhile gets each
// line either by push or finds it among the kept ones, never in neither place.
void WebView::Publish(const std::string& html) {
    const MutexLock lock(mutex_);
    ++lastSeq_;
    if (html.empty()) {
        // The log was cleared: so is every open page's.
        lastLines_.clear();
        keptBytes_ = 0;
        CloseStreamsOfEndedSessions();
        const std::string event = "data: {\"seq\":" + std::to_string(lastSeq_) + ",\"clear\":true}\n\n";
        std::erase_if(streams_, [&](const OpenStream& open) { return !open.Stream->Push(event); });
        return;
    }
    lastLines_.push_back({lastSeq_, Cp1251ToUtf8(html)});
    // keptBytes_ is always the sum of the kept lines' sizes in UTF-8, not in the Windows-1251 they
    // arrive in, so every way in or out of lastLines_ has to adjust it.
    keptBytes_ += lastLines_.back().Html.size();
    // As many as the window keeps, and no more than a page shows.
    while (lastLines_.size() > KeptLines || keptBytes_ > KeptLogBytes) {
        keptBytes_ -= lastLines_.front().Html.size();
        lastLines_.pop_front();
    }
    const std::string event = "data: " + LineEvent(lastLines_.back()) + "\n\n";
    // A line goes to no stream whose session has ended, even before the next keep-alive finds it.
    CloseStreamsOfEndedSessions();
    // A stream that does not take the event is closed, perhaps because its browser stopped
    // reading, and is dropped. Its page can open a new one and fetch what it missed from
    // /log.json.
    std::erase_if(streams_, [&](const OpenStream& open) { return !open.Stream->Push(event); });
}

// Picks the answer by method and path. It runs on several handler threads at once, so what it
// calls must lock or go through the main loop. Login and Logout check their form tokens
// themselves, while /action has its session and token checked here.
WebResponse WebView::Handle(const WebRequest& request) {
    const std::string& path = request.Path;
    // The operator's pages answer only to the server's own names: a page of another site whose name was
    // pointed at this address (DNS rebinding) would otherwise try passwords from the operator's browser.
    static const char* const operatorPaths[] = {"/operator", "/login",    "/logout",   "/action",
                                                "/events",   "/log.json", "/tell.json"};
    // A new operator's path has to be added to the list above, or it will answer under any host
    // name. The public pages are left out, so they open by whatever name leads here.
    if (std::find(std::begin(operatorPaths), std::end(operatorPaths), path) != std::end(operatorPaths)) {
        const auto host = request.Headers.find("host");
        if (host == request.Headers.end() || !HostNamesServer(host->second, request.Local, settings_.Hosts)) {
            return Text(421, "Страницы оператора открываются по адресу бота (" + request.Local +
                                 ") или по имени из [Web] Host в Velisara.ini, а не по имени " +
                                 (host == request.Headers.end() ? std::string("(нет)") : host->second));
        }
    }
    if (request.Method == "GET" || request.Method == "HEAD") {
        if (path == "/") {
            return PublicPage(request);
        }
        if (path == "/stats") {
            return StatsPage();
        }
        if (path == "/online.json") {
            return OnlineJson();
        }
        if (path == "/style.css") {
            return {200, "text/css; charset=utf-8", WebStyleSheet, {}, nullptr};
        }
        if (path == "/report.css") {
            return {200,
                    "text/css; charset=utf-8",
                    ReportPageStyle() + std::string(NarrowReportStyle),
                    {},
                    nullptr};
        }
        if (path == "/app.js") {
            return {200, "text/javascript; charset=utf-8", WebScript, {}, nullptr};
        }
        // "/status/3.svg" has 13 characters: 8 for the folder, the digit at index 8 and ".svg"
        // from index 9. The length is tested before the digit is read, so the index exists. Digits
        // past 4 have no picture and end in the 404 below.
        if (path.rfind("/status/", 0) == 0 && path.size() == 13 && path.substr(9) == ".svg" &&
            path[8] >= '0' && path[8] <= '4') {
            return {200, "image/svg+xml", StatusPicture(path[8] - '0'), {}, nullptr};
        }
        if (path.rfind("/smiles/", 0) == 0) {
            return SmileImage(path.substr(8));
        }
        if (path == "/operator") {
            return OperatorPage(request);
        }
        if (path == "/events") {
            return Events(request);
        }
        if (path == "/log.json") {
            return LogJson(request);
        }
        if (path == "/tell.json") {
            return WaitingJson(request);
        }
        if (path == "/favicon.ico" || path == "/favicon.svg") {
            return {200, "image/svg+xml", ProgramIcon(), {{"Cache-Control", "max-age=86400"}}, nullptr};
        }
    }
    if (request.Method == "POST") {
        if (path == "/login") {
            return Login(request);
        }
        if (path == "/logout") {
            return Logout(request);
        }
        if (path == "/action") {
            const auto session = SessionOf(request);
            if (!session) {
                return Answer(false, "Нужно войти", 401);
            }
            const auto token = request.Form.find("token");
            // The session's cookie alone is not enough, since the browser adds it by itself; the
            // token can be known only from the desk page. Without a session the answer is 401,
            // with a session but a wrong token 403.
            if (token == request.Form.end() || !SameSecret(token->second, session->FormToken)) {
                return Answer(false, "Запрос без действующей метки формы отклонён", 403);
            }
            return Action(request, *session);
        }
    }
    return Text(404, "Нет такой страницы");
}

WebResponse WebView::PublicPage(const WebRequest&) {
    const auto state = OnMainLoop<ChatState>(loop_, stopping_, [&app = app_] { return StateOfChat(app); });
    if (!state) {
        return Text(503, "Бот занят и не ответил вовремя");
    }
    std::string list;
    // A picture number outside 0 to 4 is shown as 0, because /status/ serves no others: 7 becomes
    // "/status/0.svg". Nicks are chosen by the chat's users and so are escaped.
    for (const OnlineUser& user : state->Users) {
        list += "<li><img src=\"/status/" +
                std::to_string(user.Status >= 0 && user.Status <= 4 ? user.Status : 0) + ".svg\" alt=\"\">" +
                HtmlText(user.Nick) + "</li>";
    }
    // The paragraph about the lost connection is in the page even when hidden, so that it can be
    // filled and shown later without a reload.
    const std::string main = "<main><p id=\"lost\" class=\"failed\"" +
                             std::string(state->Lost ? "" : " hidden") + ">" +
                             (state->Lost ? HtmlText(LostLine(*state)) : std::string()) +
                             "</p><h2>Кто в чате: <span id=\"count\">" + std::to_string(state->Users.size()) +
                             "</span></h2><ul id=\"online\" class=\"users\">" + list +
                             "</ul><p><a href=\"/stats\">Статистика канала</a></p></main>";
    return {
        200, "text/html; charset=utf-8", WebPage("Велисара — кто в чате", "public", "", main), {}, nullptr};
}

WebResponse WebView::StatsPage() {
    // The counts by the hour that Activity does not hold yet are on the page too.
    const auto unsaved =
        OnMainLoop<ActivityCounts>(loop_, stopping_, [&app = app_] { return app.PendingActivity(); });
    if (!unsaved) {
        return Text(503, "Бот занят и не ответил вовремя");
    }
    try {
        // Only the unsaved counts are fetched from the main loop; the report itself is made on
        // this thread, so a long one does not hold up the bot. A failure to read the stores
        // becomes a 503 with its reason.
        const ReportPage page = MakeReportPage(ReportStores::InHome(home_), SystemClock().Now(), *unsaved);
        return {200, "text/html; charset=utf-8", WithoutInlineStyle(page.Html), {}, nullptr};
    } catch (const std::exception& failure) {
        return Text(503, std::string("Статистики пока нет: ") + failure.what());
    }
}

// One user "cat" with status 1 gives
// {"users":[{"nick":"cat","status":1}],"connected":true,"lost":"","bot":{"status":0,"active":true}}.
// The answer of a busy bot has only an empty list of users, so a reader has to look at the HTTP
// status before it trusts the list.
WebResponse WebView::OnlineJson() {
    const auto state = OnMainLoop<ChatState>(loop_, stopping_, [&app = app_] { return StateOfChat(app); });
    if (!state) {
        return Json(503, "{\"users\":[]}");
    }
    std::string json = "{\"users\":[";
    for (std::size_t i = 0; i < state->Users.size(); ++i) {
        json += (i == 0 ? "" : ",") + std::string("{\"nick\":") + JsonString(state->Users[i].Nick) +
                ",\"status\":" + std::to_string(state->Users[i].Status) + "}";
    }
    // The opposite of Lost, not the window's own connected state: it is true also while the very
    // first connection is being made.
    json += "],\"connected\":" + std::string(state->Lost ? "false" : "true") +
            ",\"lost\":" + JsonString(state->Lost ? LostLine(*state) : std::string()) +
            ",\"bot\":{\"status\":" + std::to_string(state->BotStatus) +
            ",\"active\":" + (state->Active ? "true" : "false") + "}}";
    return Json(200, json);
}

// Needs only mutex_ and not the main loop, so it answers even while the bot is busy. A line
// published between the opening of the stream and this request reaches the page both ways; its seq
// shows that it is the same one.
WebResponse WebView::LogJson(const WebRequest& request) {
    if (!SessionOf(request)) {
        return Answer(false, "Нужно войти", 401);
    }
    std::string json = "{\"lines\":[";
    {
        const MutexLock lock(mutex_);
        bool first = true;
        for (const KeptLine& line : lastLines_) {
            json += (first ? "" : ",") + LineEvent(line);
            first = false;
        }
    }
    return Json(200, json + "]}");
}

// The messages that wait for users who are away, for the operator's desk: each with its number, who left it
// for whom and when, and its text (UTF-8, as the page shows it: its own words, never markup).
WebResponse WebView::WaitingJson(const WebRequest& request) {
    if (!SessionOf(request)) {
        return Answer(false, "Нужно войти", 401);
    }
    const auto json = OnMainLoop<std::string>(loop_, stopping_, [&app = app_] {
        std::string list;
        std::string failure;
        // A message file that cannot be read is reported in "failure" within a normal answer, so
        // the desk can show the reason. Other exceptions pass through OnMainLoop to the handler's
        // thread.
        try {
            for (const WaitingMessage& message : app.MessagesWaiting()) {
                list += std::string(list.empty() ? "" : ",") +
                        "{\"number\":" + std::to_string(message.Number) +
                        ",\"from\":" + JsonString(Cp1251ToUtf8(message.From)) +
                        ",\"to\":" + JsonString(Cp1251ToUtf8(message.To)) +
                        ",\"when\":" + JsonString(Cp1251ToUtf8(StampText(message.Stamp))) +
                        ",\"text\":" + JsonString(Cp1251ToUtf8(message.Text)) + "}";
            }
        } catch (const FileError& error) {
            failure = error.what();
        }
        return std::string("{\"on\":") + (app.KeepsMessages() ? "true" : "false") +
               ",\"failure\":" + JsonString(failure) + ",\"messages\":[" + list + "]}";
    });
    if (!json) {
        return Busy();
    }
    return Json(200, *json);
}

WebResponse WebView::SmileImage(const std::string& file) {
    // Only a picture the smile table names, from the home's smiles folder.
    const std::string name = UrlDecoded(file);
    // Tested on the decoded name: "..%2Fx" has no slash as it arrives, but decodes to "../x".
    if (name.find('/') != std::string::npos || name.find("..") != std::string::npos) {
        return Text(404, "Нет такой картинки");
    }
    const auto known = OnMainLoop<bool>(loop_, stopping_, [&app = app_, name] {
        for (const Smile& smile : app.Smiles().Smiles) {
            if (Cp1251ToUtf8(smile.File) == name) {
                return true;
            }
        }
        return false;
    });
    // A bot too busy to confirm the name is answered like an unknown picture; the file is read
    // only after a clear yes.
    if (!known || !*known) {
        return Text(404, "Нет такой картинки");
    }
    try {
        const std::string picture = ReadWholeFile(home_ / SmilesFolderName / name);
        // The length is tested first, as size() - 4 would wrap around for a shorter name.
        const bool gif = name.size() > 4 && name.substr(name.size() - 4) == ".gif";
        return {200, gif ? "image/gif" : "image/png", picture, {{"Cache-Control", "max-age=3600"}}, nullptr};
    } catch (const std::exception&) {
        return Text(404, "Нет такой картинки");
    }
}

// Without a password hash there is no session, whatever cookie comes. The session is returned as a
// copy, so the handler can go on with it even if another request ends it meanwhile. Finding it
// counts as using it.
std::optional<WebSessions::Session> WebView::SessionOf(const WebRequest& request) {
    if (settings_.PasswordHash.empty()) {
        return std::nullopt;
    }
    const auto cookie = request.Cookies.find(SessionCookieName);
    return cookie == request.Cookies.end() ? std::nullopt : sessions_.Find(cookie->second);
}

// HttpOnly keeps the cookie from the page's scripts, and SameSite=Strict keeps it out of requests
// that other sites start. Secure is added only over HTTPS, since a browser would not send such a
// cookie back over plain HTTP. The browser drops it when the session's lifetime is over.
std::string WebView::SessionCookie(const std::string& id, bool secure) const {
    return std::string(SessionCookieName) + "=" + id + "; Path=/; HttpOnly; SameSite=Strict; Max-Age=" +
           std::to_string(std::chrono::seconds(WebSessions::Lifetime).count()) + (secure ? "; Secure" : "");
}

WebResponse WebView::OperatorPage(const WebRequest& request) {
    if (settings_.PasswordHash.empty()) {
        return Text(404, "Страницы оператора выключены: задайте пароль (velisarad --web-password)");
    }
    if (const auto session = SessionOf(request)) {
        return {200,
                "text/html; charset=utf-8",
                Desk(session->FormToken),
                {{"Cache-Control", "no-store"}},
                nullptr};
    }
    // The login form's own token, in a cookie and in the form: a form posted from another site has not it.
    const std::string token = RandomHex(16);
    const std::string cookie = std::string(LoginCookieName) + "=" + token +
                               "; Path=/login; HttpOnly; SameSite=Strict; Max-Age=3600" +
                               (request.Secure ? "; Secure" : "");
    // The query only chooses the message and the 401; Login redirects here with it after a wrong
    // password.
    const bool failed = request.Query.count("failed") != 0;
    return {failed ? 401 : 200,
            "text/html; charset=utf-8",
            LoginForm(token, failed ? "Неверный пароль" : ""),
            {{"Set-Cookie", cookie}, {"Cache-Control", "no-store"}},
            nullptr};
}

// The cheap checks come before the costly one: first the form's token, then the wait after failed
// attempts, and only then the password hash. A post refused by the first two costs no hashing and
// is not counted as a failed attempt.
WebResponse WebView::Login(const WebRequest& request) {
    if (settings_.PasswordHash.empty()) {
        return Text(404, "Страницы оператора выключены");
    }
    const auto cookie = request.Cookies.find(LoginCookieName);
    const auto token = request.Form.find("token");
    if (cookie == request.Cookies.end() || token == request.Form.end() ||
        !SameSecret(cookie->second, token->second)) {
        return Text(403, "Вход без действующей метки формы отклонён: откройте страницу входа заново");
    }
    // Attempts count against the key, which for IPv6 covers a whole /64, so changing the address
    // within it does not start a new count. The plain address serves when there is no key.
    const std::string& address = request.PeerKey.empty() ? request.Peer : request.PeerKey;
    const auto wait = throttle_.WaitFor(address);
    if (wait.count() > 0) {
        WebResponse later =
            Text(429, "Слишком много неудачных попыток: подождите " + std::to_string(wait.count()) + " с");
        later.Headers.emplace_back("Retry-After", std::to_string(wait.count()));
        return later;
    }
    const auto password = request.Form.find("password");
    // Three outcomes: true, false, or nothing when too many passwords are being checked. The last
    // is no verdict, so it leads to a 503 and is not counted as a failure. A form without a
    // password field is wrong without any hashing.
    const std::optional<bool> matches =
        password == request.Form.end() ? std::optional<bool>(false)
                                       : checks_.Check(address, settings_.PasswordHash, password->second);
    if (!matches) {
        WebResponse later = Text(503, "Сейчас проверяется много паролей: попробуйте через секунду");
        later.Headers.emplace_back("Retry-After", "1");
        return later;
    }
    if (!*matches) {
        throttle_.Failed(address);
        const std::string peer = request.Peer;
        // The request is gone by the time the loop writes the note, so the address is copied
        // first.
        loop_.Post([&app = app_, peer] {
            app.Note(ChatText(cp1251("Веб-просмотр: неверный пароль оператора с адреса ") + peer),
                     LogKind::Trouble);
        });
        return Redirect("/operator?failed=1");
    }
    throttle_.Succeeded(address);
    const WebSessions::Session session = sessions_.Start();
    {
        // The session that made room for this one, if one did, ends with its live logs.
        const MutexLock lock(mutex_);
        CloseStreamsOfEndedSessions();
    }
    return Redirect("/operator", {{"Set-Cookie", SessionCookie(session.Id, request.Secure)}});
}

WebResponse WebView::Logout(const WebRequest& request) {
    const auto session = SessionOf(request);
    const auto token = request.Form.find("token");
    if (!session || token == request.Form.end() || !SameSecret(token->second, session->FormToken)) {
        return Text(403, "Запрос без действующей метки формы отклонён");
    }
    // Ended before the streams are looked at, because CloseStreamsOfEndedSessions asks sessions_
    // which ones are still open.
    sessions_.End(session->Id);
    {
        const MutexLock lock(mutex_);
        CloseStreamsOfEndedSessions();
    }
    // Max-Age=0 makes the browser delete the cookie; the name and the path have to be those of
    // SessionCookie, or another cookie would be meant.
    return Redirect("/operator", {{"Set-Cookie", std::string(SessionCookieName) +
                                                     "=; Path=/; HttpOnly; SameSite=Strict; Max-Age=0"}});
}

WebResponse WebView::Events(const WebRequest& request) {
    const auto session = SessionOf(request);
    if (!session) {
        return Text(401, "Нужно войти");
    }
    auto stream = std::make_shared<WebStream>();
    {
        const MutexLock lock(mutex_);
        // What came before is the page's to fetch (/log.json): the stream carries what comes from now on.
        // The session's oldest live log gives way past its share.
        std::size_t own = 0;
        // Goes from the newest stream to the oldest and leaves one place free for the new one. If
        // StreamsPerSession were 2 and the session had A and then B, B would count as 1 and stay,
        // A as 2 and be closed, and B and the new stream would remain.
        for (auto it = streams_.rbegin(); it != streams_.rend(); ++it) {
            if (it->Session == session->Id && ++own >= StreamsPerSession) {
                it->Stream->Close();
            }
        }
        std::erase_if(streams_, [](const OpenStream& open) { return open.Stream->Closed(); });
        // Listed before the response is returned, so that lines published in between already wait
        // in the stream. Should the session have ended since it was checked above, the next line
        // or keep-alive closes the stream.
        streams_.push_back({session->Id, stream});
    }
    WebResponse response{200, "text/event-stream; charset=utf-8", "", {}, stream};
    return response;
}

// Carries out what the desk posts: a command line, or a message to the common channel or to the
// ticked users. Handle has already checked the session and the form token, so it must not be
// called from elsewhere without them.
WebResponse WebView::Action(const WebRequest& request, const WebSessions::Session&) {
    // A missing field reads as an empty one, so each test below also covers its absence.
    const auto field = [&](const char* name) {
        const auto found = request.Form.find(name);
        return found == request.Form.end() ? std::string() : found->second;
    };
    const std::string kind = field("kind");
    if (kind == "command") {
        const std::string line = field("line");
        // Decided on the line as it would run, its control bytes taken out: "/quitx" is no quit, and an
        // escape sequence before "/quit" does not skip the question.
        if (IsQuitLine(line) && field("confirm") != "yes") {
            return Answer(false, "Выход нужно подтвердить");
        }
        const auto answer = OnMainLoop<CommandAnswer>(
            loop_, stopping_, [&app = app_, line] { return RunOperatorLine(app, line); });
        return answer ? Answer(answer->Done, answer->Text) : Busy();
    }
    if (kind == "say") {
        // As the window's message box sends it: its line breaks too, what cannot go as «?».
        const std::string text = field("text");
        if (const auto refused = MessageBoxRefusal(text)) {
            return Answer(false, *refused);
        }
        // Anything but "ticked", even a missing field, means the common channel.
        if (field("to") != "ticked") {
            const auto answer = OnMainLoop<CommandAnswer>(
                loop_, stopping_, [&app = app_, text] { return SendMessageBoxToCommonChannel(app, text); });
            return answer ? Answer(answer->Done, answer->Text) : Busy();
        }
        // The ticked users, as the page's JSON list of nicks.
        const std::vector<std::string> nicks = JsonStrings(field("nicks"));
        if (nicks.empty()) {
            return Answer(false, "Никто не отмечен");
        }
        const auto answer = OnMainLoop<CommandAnswer>(loop_, stopping_, [&app = app_, nicks, text] {
            // Asked once for the whole list: when nothing can be sent at all, one reason is given
            // instead of every nick being named as missed.
            if (const auto why = app.WhyNothingCanBeSent()) {
                return CommandAnswer{false, "Не отправлено: " + *why};
            }
            std::string sent;
            std::string missing;
            for (const std::string& nick : nicks) {
                const ChatText cp = ChatText::FromUtf8(nick);
                // The room is counted in bytes of the chat's encoding, and so is the message,
                // after its conversion. The tests run in order, so a message is sent only when the
                // user has a room and it fits.
                const ChatText message = MessageBoxText(app, text);
                const auto room = app.PrivateRoom(cp);
                if (!room || message.Bytes().size() > *room || !app.SendPrivateMessage(cp, message)) {
                    missing += (missing.empty() ? "" : ", ") + nick;
                } else {
                    sent += (sent.empty() ? "" : ", ") + nick;
                }
            }
            // One miss makes the whole answer a failure, but what was sent stays sent. With a, b
            // and c ticked and b failing, the answer names only b, and sending again to all three
            // would reach a and c twice.
            return missing.empty() ? CommandAnswer{true, "Отправлено: " + sent}
                                   : CommandAnswer{false, "Не отправлено: " + missing};
        });
        return answer ? Answer(answer->Done, answer->Text) : Busy();
    }
    return Answer(false, "Нет такого действия", 400);
}

} // namespace velisara
