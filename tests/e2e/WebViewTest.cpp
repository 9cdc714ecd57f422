// The web view of the real velisarad, asked over HTTP as a browser asks: the public pages, the operator's
// login and desk, and the bounds that keep browsers from holding the bot up.
#include "BotWorld.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cstdlib>
#include <netinet/in.h>
#include <poll.h>
#include <regex>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velisara::test {
namespace {

// Status stays 0 when no usable answer came: the connection failed, the request was not written
// whole, or what came back lacks an HTTP/1.1 status line or the end of the headers. Tests rely on
// that zero to mean that no page was served. Has is a plain, case-sensitive substring search over
// the head, so part of a header such as "Retry-After: " is enough to match.
struct HttpReply {
    int Status = 0;
    std::string Head; // the status line and headers, as they came
    std::string Body;
    bool Has(const std::string& header) const { return Head.find(header) != std::string::npos; }
};

std::string Request(const std::string& method, const std::string& path, const std::string& cookies,
                    const std::string& form, const std::string& host = "127.0.0.1") {
    std::string request = method + " " + path + " HTTP/1.1\r\nHost: " + host + "\r\nConnection: close\r\n";
    if (!cookies.empty()) {
        request += "Cookie: " + cookies + "\r\n";
    }
    if (method == "POST") {
        request += "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
                   std::to_string(form.size()) + "\r\n";
    }
    return request + "\r\n" + form;
}

// Reads what comes until the connection closes or the deadline.
std::string ReadAll(int fd, std::chrono::milliseconds timeout) {
    std::string got;
    // One deadline covers the whole answer. The time left is worked out again on each round, so a
    // peer that sends a byte now and then cannot stretch the wait.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd entry{fd, POLLIN, 0};
        // The check of the time left must come before the poll, because a negative time-out would
        // make poll wait without end. A time-out is no error here: the caller gets whatever has
        // come so far, which is how the tests read from a stream that stays open.
        if (left.count() <= 0 || ::poll(&entry, 1, static_cast<int>(left.count())) <= 0) {
            break;
        }
        char chunk[8192];
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n <= 0) {
            break;
        }
        got.append(chunk, static_cast<std::size_t>(n));
    }
    return got;
}

// The body of a chunked answer, put together.
std::string Unchunked(const std::string& body) {
    std::string out;
    std::size_t at = 0;
    while (at < body.size()) {
        // Each round takes one chunk: a size line, the data, and a closing line break. With
        // "5\r\nhello\r\n0\r\n\r\n" the size line ends at 1, the five bytes are taken from 3, and
        // the next round starts at 1 + 2 + 5 + 2 = 10, where the size 0 ends the loop.
        const std::size_t line = body.find("\r\n", at);
        if (line == std::string::npos) {
            break;
        }
        // The size is written in hexadecimal: "1f" means 31 bytes. A size line that does not begin
        // with a number makes stoul throw, which fails the test.
        const std::size_t size = std::stoul(body.substr(at, line - at), nullptr, 16);
        if (size == 0) {
            break;
        }
        // substr stops at the end of the text, so a last chunk that was cut short still gives the
        // bytes that arrived.
        out += body.substr(line + 2, size);
        at = line + 2 + size + 2;
    }
    return out;
}

// A request from the loopback address 127.0.0.from, naming the host.
HttpReply Http(int port, const std::string& method, const std::string& path, const std::string& cookies = {},
               const std::string& form = {}, int from = 1, const std::string& host = "127.0.0.1") {
    HttpReply reply;
    const int fd = ConnectToLoopbackFrom(from, port);
    if (fd < 0) {
        return reply;
    }
    const std::string request = Request(method, path, cookies, form, host);
    if (::write(fd, request.data(), request.size()) != static_cast<ssize_t>(request.size())) {
        ::close(fd);
        return reply;
    }
    const std::string got = ReadAll(fd, 10s);
    ::close(fd);
    const std::size_t end = got.find("\r\n\r\n");
    if (got.rfind("HTTP/1.1 ", 0) != 0 || end == std::string::npos) {
        return reply;
    }
    reply.Status = std::stoi(got.substr(9, 3));
    reply.Head = got.substr(0, end);
    reply.Body = got.substr(end + 4);
    if (reply.Has("Transfer-Encoding: chunked")) {
        reply.Body = Unchunked(reply.Body);
    }
    return reply;
}

// Percent-encodes a form value byte by byte, so a Cyrillic letter in UTF-8 gives two escapes: "В"
// becomes "%D0%92". A space becomes "%20". The loop variable is unsigned because isalnum must not
// be given a negative value, and because a negative char would print as more than two hexadecimal
// digits.
std::string Encoded(const std::string& text) {
    std::string out;
    for (const unsigned char c : text) {
        if (std::isalnum(c) != 0 || c == '-' || c == '_' || c == '.') {
            out += static_cast<char>(c);
        } else {
            // Room for the percent sign, two digits and the terminating zero.
            char hex[4];
            std::snprintf(hex, sizeof hex, "%%%02X", c);
            out += hex;
        }
    }
    return out;
}

// Returns the first group of the first match, so the pattern must contain a group. Without a match
// the result is empty, which callers then have to notice: LogIn passes it on, and the operator
// test asserts that neither the session nor the token is empty.
std::string Captured(const std::string& text, const std::string& pattern) {
    std::smatch found;
    return std::regex_search(text, found, std::regex(pattern)) ? found[1].str() : std::string();
}

// A test calls StartWithAUser first: it starts the bot and fills in webPort, which LogIn and the
// requests need. LogIn also needs the password to have been set, which is the default.
class WebView : public BotWorld {
protected:
    int webPort = 0;
    // Not ASCII, so it has to go through Encoded before it is put into a form.
    std::string password = "оператор-пароль";

    // The bot with its web view on a free port, and a chat user in the chat.
    std::unique_ptr<ChildProcess> StartWithAUser(bool withPassword = true, const std::string& nick = "Вася") {
        // The settings are written before the bot is started. Port 0 lets the system choose a free
        // port, and the number chosen is read back from the bot's own note below.
        IniFile settings(home / "Velisara.ini");
        settings.WriteString("Web", "Listen", "127.0.0.1:0");
        if (withPassword) {
            // The password reaches the program through its standard input. After "-c" and the
            // script, sh takes the next arguments as $0, $1 and $2, here the password, the program
            // and the home directory, so the shell does not interpret the characters of any of
            // them.
            ChildProcess set("velisarad --web-password",
                             {"/bin/sh", "-c", "printf '%s\\n' \"$0\" | \"$1\" --home \"$2\" --web-password",
                              password, (Bin / "velisarad").string(), home.Path().string()});
            // The command has to finish before the bot starts, so that the password is in place by
            // then.
            EXPECT_EQ(set.Wait(), 0) << set.Everything();
        }
        StartRelay();
        StartBot();
        // "http" is also the beginning of "https", so the same wait serves the test with a
        // certificate.
        const auto note = bot->Expect("the web view", Contains("Веб-просмотр: http"));
        EXPECT_TRUE(note);
        webPort = note ? std::stoi(Captured(*note, R"(127\.0\.0\.1:(\d+)/)")) : 0;
        auto peer = Peer(nick);
        // Waits until the bot has noticed the user, so that a test can count on the nick being
        // known once this returns.
        bot->Expect("the user", Contains("Появляется " + nick));
        return peer;
    }
    // Logs in as the operator: the session's cookie and the desk's form token.
    std::pair<std::string, std::string> LogIn() {
        const HttpReply form = Http(webPort, "GET", "/operator");
        // The form comes with a cookie and a hidden token, and the login has to send back both.
        // The pattern captures the name together with the value and stops before the attributes,
        // so the result can be used as a Cookie header as it is.
        const std::string loginCookie = Captured(form.Head, "Set-Cookie: (velisara_login=[0-9a-f]+)");
        const std::string token = Captured(form.Body, "name=\"token\" value=\"([0-9a-f]+)\"");
        const HttpReply in =
            Http(webPort, "POST", "/login", loginCookie, "token=" + token + "&password=" + Encoded(password));
        // A wrong password is answered with 303 too, so this status alone does not show that the
        // login worked; the session cookie does.
        EXPECT_EQ(in.Status, 303) << in.Head;
        const std::string session = Captured(in.Head, "Set-Cookie: (velisara_session=[0-9a-f]+)");
        EXPECT_TRUE(in.Has("HttpOnly")) << in.Head;
        EXPECT_TRUE(in.Has("SameSite=Strict")) << in.Head;
        const HttpReply desk = Http(webPort, "GET", "/operator", session);
        // The desk has a token of its own, which the actions and the logout must carry. It is read
        // from the desk page, not taken over from the login form.
        return {session, Captured(desk.Body, "data-token=\"([0-9a-f]+)\"")};
    }
};

TEST_F(WebView, EveryoneSeesWhoIsOnlineAndTheStatisticsWithNicksAsText) {
    // The first nick would run as a script if put into the page as it is. The second one begins
    // with a quote and a bracket, so it would break out of an attribute's value.
    auto peer = StartWithAUser(false, "<script>fetch('//x')</script>");
    auto other = Peer("\"><img src=x onerror=alert(1)>");
    bot->Expect("the second user", Contains("Появляется \"><img"));
    peer->WriteLine("привет всем");
    bot->Expect("the post", Contains("привет всем"));
    const HttpReply page = Http(webPort, "GET", "/");
    EXPECT_EQ(page.Status, 200) << page.Head;
    EXPECT_NE(page.Body.find("&lt;script&gt;fetch(&#39;//x&#39;)&lt;/script&gt;"), std::string::npos)
        << page.Body;
    EXPECT_NE(page.Body.find("&quot;&gt;&lt;img src=x onerror=alert(1)&gt;"), std::string::npos) << page.Body;
    // The escaped form being there is not enough: a nick may be shown in several places, and one
    // of them could still have it raw. So the raw form must be absent as well.
    EXPECT_EQ(page.Body.find("<script>fetch"), std::string::npos);
    EXPECT_EQ(page.Body.find("<img src=x"), std::string::npos);
    const HttpReply online = Http(webPort, "GET", "/online.json");
    EXPECT_NE(online.Body.find("\"nick\":\"\\u003cscript\\u003efetch('//x')\\u003c/script\\u003e\""),
              std::string::npos)
        << online.Body;
    const HttpReply stats = Http(webPort, "GET", "/stats");
    EXPECT_EQ(stats.Status, 200) << stats.Head << stats.Body;
    EXPECT_NE(stats.Body.find("<link rel=\"stylesheet\" href=\"/report.css\">"), std::string::npos);
    EXPECT_EQ(stats.Body.find("<style>"), std::string::npos); // the policy allows no inline style
    const HttpReply style = Http(webPort, "GET", "/report.css");
    EXPECT_EQ(style.Status, 200);
    EXPECT_TRUE(style.Has("Content-Type: text/css")) << style.Head;
    EXPECT_NE(style.Body.find("--bar:"), std::string::npos) << "the page's own style sheet: " << style.Body;
    // Every answer says what may be loaded and run: nothing from elsewhere, nothing inline.
    for (const char* path : {"/", "/stats", "/app.js", "/style.css", "/operator", "/nothing"}) {
        const HttpReply reply = Http(webPort, "GET", path);
        EXPECT_TRUE(reply.Has("Content-Security-Policy: default-src 'self'")) << path << "\n" << reply.Head;
        EXPECT_TRUE(reply.Has("X-Content-Type-Options: nosniff")) << path;
    }
    // Without a password the operator's pages are off.
    EXPECT_EQ(Http(webPort, "GET", "/operator").Status, 404);
    EXPECT_EQ(Http(webPort, "GET", "/events").Status, 401);
}

TEST_F(WebView, WithoutLoggingInNothingOfTheOperatorsIsReachedAndWrongPasswordsAreSlowed) {
    auto peer = StartWithAUser();
    EXPECT_EQ(Http(webPort, "GET", "/events").Status, 401);
    EXPECT_EQ(Http(webPort, "GET", "/tell.json").Status, 401); // the messages kept are private
    EXPECT_EQ(Http(webPort, "POST", "/action", "", "kind=command&line=%2Fquit&confirm=yes").Status, 401);
    EXPECT_EQ(Http(webPort, "POST", "/action", "velisara_session=00112233445566778899aabbccddeeff",
                   "kind=say&text=x")
                  .Status,
              401);
    const HttpReply form = Http(webPort, "GET", "/operator");
    EXPECT_EQ(form.Status, 200);
    EXPECT_NE(form.Body.find("type=\"password\""), std::string::npos);
    // A login posted without the form's own token (from another site) is refused before the password.
    EXPECT_EQ(Http(webPort, "POST", "/login", "", "password=" + Encoded(password)).Status, 403);
    const std::string loginCookie = Captured(form.Head, "Set-Cookie: (velisara_login=[0-9a-f]+)");
    const std::string token = Captured(form.Body, "name=\"token\" value=\"([0-9a-f]+)\"");
    for (int attempt = 0; attempt < 5; ++attempt) {
        const HttpReply wrong = Http(webPort, "POST", "/login", loginCookie,
                                     "token=" + token + "&password=wrong" + std::to_string(attempt));
        EXPECT_EQ(wrong.Status, 303) << attempt;
        EXPECT_FALSE(wrong.Has("velisara_session=")) << attempt;
    }
    // The sixth try waits, even with the right password.
    const HttpReply slowed =
        Http(webPort, "POST", "/login", loginCookie, "token=" + token + "&password=" + Encoded(password));
    EXPECT_EQ(slowed.Status, 429) << slowed.Head;
    EXPECT_TRUE(slowed.Has("Retry-After: ")) << slowed.Head;
    bot->Expect("the failures in the log",
                Contains("Веб-просмотр: неверный пароль оператора с адреса 127.0.0.1"));
    // Requests past their bounds are refused, and the view answers on.
    EXPECT_EQ(Http(webPort, "POST", "/login", loginCookie,
                   "token=" + token + "&password=" + std::string(20000, 'p'))
                  .Status,
              413);
    const HttpReply hugeHeader = Http(webPort, "GET", "/", "big=" + std::string(40000, 'c'));
    EXPECT_TRUE(hugeHeader.Status == 431 || hugeHeader.Status == 413 || hugeHeader.Status == 0)
        << hugeHeader.Status;
    EXPECT_EQ(Http(webPort, "GET", "/").Status, 200);
    // The password itself is never in the log.
    for (const std::string& line : bot->Output()) {
        EXPECT_EQ(line.find(password), std::string::npos) << line;
        EXPECT_EQ(line.find("wrong"), std::string::npos) << line;
    }
}

TEST_F(WebView, FailuresFromManyAddressesLockNobodyOutAndAnotherSitesNameIsRefused) {
    auto peer = StartWithAUser();
    const HttpReply form = Http(webPort, "GET", "/operator");
    const std::string loginCookie = Captured(form.Head, "Set-Cookie: (velisara_login=[0-9a-f]+)");
    const std::string token = Captured(form.Body, "name=\"token\" value=\"([0-9a-f]+)\"");
    const auto login = [&](int from, const std::string& with) {
        return Http(webPort, "POST", "/login", loginCookie, "token=" + token + "&password=" + Encoded(with),
                    from);
    };
    // Sixty computers try a wrong password each (past what once slowed everybody), and one of them five
    // times more: only that one is slowed.
    for (int from = 2; from < 62; ++from) {
        EXPECT_EQ(login(from, "wrong").Status, 303) << from;
    }
    for (int attempt = 0; attempt < 5; ++attempt) {
        login(2, "wrong");
    }
    EXPECT_EQ(login(2, password).Status, 429);
    // The operator, at his own computer or at one that failed once, gets in at once.
    for (const int from : {100, 3}) {
        const HttpReply in = login(from, password);
        EXPECT_EQ(in.Status, 303) << from;
        EXPECT_TRUE(in.Has("velisara_session=")) << from << in.Head;
    }
    // The operator's pages answer to the bot's own address, to localhost on loopback and to the names of
    // [Web] Host; not to another site's name pointed here. The public page answers to any.
    const std::string atPort = ":" + std::to_string(webPort);
    EXPECT_EQ(Http(webPort, "GET", "/operator", "", "", 1, "evil.example" + atPort).Status, 421);
    EXPECT_EQ(Http(webPort, "POST", "/login", loginCookie,
                   "token=" + token + "&password=" + Encoded(password), 1, "evil.example")
                  .Status,
              421);
    EXPECT_EQ(Http(webPort, "GET", "/operator", "", "", 1, "LocalHost" + atPort).Status, 200);
    EXPECT_EQ(Http(webPort, "GET", "/operator", "", "", 1, "127.0.0.1" + atPort).Status, 200);
    EXPECT_EQ(Http(webPort, "GET", "/", "", "", 1, "evil.example").Status, 200);
}

// Whether a stream's answer ended (its last chunk came, or the connection closed) within the time.
bool StreamEnds(int fd, std::chrono::milliseconds within) {
    const auto deadline = std::chrono::steady_clock::now() + within;
    std::string got;
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd entry{fd, POLLIN, 0};
        if (::poll(&entry, 1, 100) <= 0) {
            continue;
        }
        char chunk[8192];
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n <= 0) {
            return true;
        }
        got.append(chunk, static_cast<std::size_t>(n));
        if (got.ends_with("\r\n0\r\n\r\n")) {
            return true;
        }
    }
    return false;
}

TEST_F(WebView, ALiveLogHearsAKeepAliveAndEndsWithItsSession) {
    auto peer = StartWithAUser();
    const auto [session, token] = LogIn();
    const auto openStream = [&, session = session] {
        const int fd = ConnectToLoopback(webPort);
        const std::string open = Request("GET", "/events", session, "");
        EXPECT_EQ(::write(fd, open.data(), open.size()), static_cast<ssize_t>(open.size()));
        EXPECT_NE(ReadAll(fd, 300ms).find("text/event-stream"), std::string::npos);
        return fd;
    };
    // A session keeps four live logs at most (a desk reloaded, a browser that reconnects): the fifth
    // ends the oldest.
    std::vector<int> streams;
    for (int i = 0; i < 5; ++i) {
        streams.push_back(openStream());
    }
    EXPECT_TRUE(StreamEnds(streams.front(), 2s));
    ::close(streams.front());
    streams.erase(streams.begin());
    // A quiet log hears a comment line every 15 seconds: a browser that is gone is found by it.
    const std::string quiet = ReadAll(streams.front(), 17s);
    EXPECT_NE(quiet.find(": \n\n"), std::string::npos) << quiet;
    // Logging out ends the session's live logs at once: no line of the chat reaches them after it.
    const HttpReply out = Http(webPort, "POST", "/logout", session, "token=" + token);
    EXPECT_EQ(out.Status, 303);
    for (const int fd : streams) {
        EXPECT_TRUE(StreamEnds(fd, 2s));
        ::close(fd);
    }
}

TEST_F(WebView, TheDesksMessageBoxSendsWhatItShowsAndTheQuitQuestionCannotBeSkipped) {
    auto peer = StartWithAUser();
    const auto [session, token] = LogIn();
    const auto act = [&, session = session, token = token](const std::string& fields) {
        return Http(webPort, "POST", "/action", session, "token=" + token + "&" + fields).Body;
    };
    // The quit question is asked of the line as it would run.
    EXPECT_NE(act("kind=command&line=" + Encoded("\x1b[A/quit")).find("подтвердить"), std::string::npos);
    EXPECT_NE(act("kind=command&line=" + Encoded("/quitx")).find("Нет такой команды"), std::string::npos);
    EXPECT_FALSE(bot->Wait(200ms).has_value());
    // Line breaks go as the chat's CR LF; a stray introducer shows as «?» and loses nothing after it.
    EXPECT_NE(
        act("kind=say&to=common&text=" + Encoded("Привет из веба\nвторая строка")).find("\"done\":true"),
        std::string::npos);
    peer->Expect("two lines", Contains("\tПривет из веба\\r\\nвторая строка\t*"));
    EXPECT_NE(act("kind=say&to=common&text=" + Encoded("до\u0090после")).find("\"done\":true"),
              std::string::npos);
    peer->Expect("the rest", Contains("\tдо?после\t*"));
    // Nothing, or more than the box takes, is refused in the box's words, to the channel and privately.
    for (const std::string& to : {std::string("common"), "ticked&nicks=" + Encoded("[\"Вася\"]")}) {
        const std::string empty = act("kind=say&to=" + to + "&text=" + Encoded(" \n "));
        EXPECT_NE(empty.find("Пустое сообщение"), std::string::npos) << empty;
        EXPECT_EQ(empty.find("/say"), std::string::npos) << empty;
        const std::string longer = act("kind=say&to=" + to + "&text=" + Encoded(std::string(257, 'a')));
        EXPECT_NE(longer.find("длиннее 256 знаков"), std::string::npos) << longer;
    }
    EXPECT_NE(act("kind=say&to=common&text=" + Encoded(std::string(256, 'b'))).find("\"done\":true"),
              std::string::npos);
}

TEST_F(WebView, TheOperatorSeesTheLiveLogAndWritesToTheChat) {
    auto peer = StartWithAUser();
    const auto [session, token] = LogIn();
    ASSERT_FALSE(session.empty());
    ASSERT_FALSE(token.empty());
    // The live log: what the bot keeps of it, numbered, then each line as it comes, numbered on.
    const int events = ConnectToLoopback(webPort);
    const std::string open = Request("GET", "/events", session, "");
    ASSERT_EQ(::write(events, open.data(), open.size()), static_cast<ssize_t>(open.size()));
    std::string stream = ReadAll(events, 500ms);
    EXPECT_NE(stream.find("text/event-stream"), std::string::npos) << stream;
    const HttpReply kept = Http(webPort, "GET", "/log.json", session);
    EXPECT_NE(kept.Body.find("Появляется Вася"), std::string::npos) << kept.Body;
    const std::string lastSeq = Captured(kept.Body, R"(.*"seq":(\d+))");
    ASSERT_FALSE(lastSeq.empty()) << kept.Body;
    EXPECT_EQ(Http(webPort, "GET", "/log.json").Status, 401);
    peer->WriteLine("строка из чата");
    stream += ReadAll(events, 1500ms);
    EXPECT_NE(stream.find("data: {\"seq\":" + std::to_string(std::stoul(lastSeq) + 1) +
                          ",\"html\":\"\\u003cfont color=\\\"fuchsia\\\"\\u003e["),
              std::string::npos)
        << stream;
    EXPECT_NE(stream.find("\\u0026lt;Вася\\u0026gt; строка из чата"), std::string::npos) << stream;
    ::close(events);

    // Every action needs the desk's token.
    EXPECT_EQ(Http(webPort, "POST", "/action", session, "kind=say&to=common&text=x").Status, 403);
    HttpReply said = Http(webPort, "POST", "/action", session,
                          "token=" + token + "&kind=say&to=common&text=" + Encoded("всем из веба"));
    EXPECT_NE(said.Body.find("\"done\":true"), std::string::npos) << said.Body;
    peer->Expect("the common line", Contains("\tвсем из веба\t*"));
    said = Http(webPort, "POST", "/action", session,
                "token=" + token + "&kind=say&to=ticked&text=" + Encoded("лично") +
                    "&nicks=" + Encoded("[\"Вася\"]"));
    EXPECT_NE(said.Body.find("\"done\":true"), std::string::npos) << said.Body;
    peer->Expect("the private line", [](const std::string& line) {
        return IsPrivateText(line) && line.find("\tлично\t") != std::string::npos;
    });
    const HttpReply status = Http(webPort, "POST", "/action", session,
                                  "token=" + token + "&kind=command&line=" + Encoded("/status 2"));
    EXPECT_NE(status.Body.find("Статус: 2"), std::string::npos) << status.Body;
    peer->Expect("the status", StartsWith("STATUS\t"));
    const HttpReply unknown = Http(webPort, "POST", "/action", session,
                                   "token=" + token + "&kind=command&line=" + Encoded("/statu 2"));
    EXPECT_NE(unknown.Body.find("\"done\":false"), std::string::npos);
    EXPECT_NE(unknown.Body.find("Нет такой команды"), std::string::npos) << unknown.Body;
    // Quitting needs its confirmation.
    const HttpReply unconfirmed = Http(webPort, "POST", "/action", session,
                                       "token=" + token + "&kind=command&line=" + Encoded("/quit"));
    EXPECT_NE(unconfirmed.Body.find("подтвердить"), std::string::npos) << unconfirmed.Body;
    EXPECT_FALSE(bot->Wait(300ms).has_value());
    // Logged out, the session is gone.
    const HttpReply out = Http(webPort, "POST", "/logout", session, "token=" + token);
    EXPECT_EQ(out.Status, 303);
    EXPECT_EQ(Http(webPort, "GET", "/events", session).Status, 401);
    const auto [again, againToken] = LogIn();
    Http(webPort, "POST", "/action", again, "token=" + againToken + "&kind=command&line=%2Fquit&confirm=yes");
    peer->Expect("the goodbye", StartsWith("DISCONNECT\t"));
    EXPECT_EQ(bot->Wait(), 0) << bot->Everything();
}

TEST_F(WebView, WithACertificateItSpeaksOnlyHttpsAndItsCookiesAreSecure) {
    ASSERT_TRUE(std::filesystem::exists("/usr/bin/openssl"))
        << "openssl is missing: scripts/setup installs it";
    ASSERT_EQ(std::system(("openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=127.0.0.1 -keyout '" +
                           (home / "web-key.pem").string() + "' -out '" + (home / "web-cert.pem").string() +
                           "' 2>/dev/null")
                              .c_str()),
              0);
    IniFile settings(home / "Velisara.ini");
    settings.WriteString("Web", "Certificate", "web-cert.pem");
    settings.WriteString("Web", "Key", "web-key.pem");
    auto peer = StartWithAUser();
    // The note names https.
    const std::vector<std::string> said = bot->Output();
    EXPECT_TRUE(std::any_of(said.begin(), said.end(), [&](const std::string& line) {
        return line.find("Веб-просмотр: https://127.0.0.1:" + std::to_string(webPort) + "/") !=
               std::string::npos;
    }));
    // Plain HTTP to the HTTPS port is sent on to the same page over HTTPS.
    const HttpReply plain =
        Http(webPort, "GET", "/stats?x=1", "", "", 1, "127.0.0.1:" + std::to_string(webPort));
    EXPECT_EQ(plain.Status, 301) << plain.Head;
    EXPECT_TRUE(plain.Has("Location: https://127.0.0.1:" + std::to_string(webPort) + "/stats?x=1"))
        << plain.Head;
    const std::string base = "curl -sk -i --max-time 10 https://127.0.0.1:" + std::to_string(webPort);
    EXPECT_NE(Shell(base + "/online.json").find("\"nick\":\"Вася\""), std::string::npos);
    const std::string form = Shell(base + "/operator");
    EXPECT_NE(form.find("velisara_login="), std::string::npos) << form;
    EXPECT_NE(form.find("; Secure"), std::string::npos) << form;
    const std::string cookie = Captured(form, "Set-Cookie: (velisara_login=[0-9a-f]+)");
    const std::string token = Captured(form, "name=\"token\" value=\"([0-9a-f]+)\"");
    const std::string in = Shell(base + "/login -H 'Cookie: " + cookie + "' --data 'token=" + token +
                                 "&password=" + Encoded(password) + "'");
    EXPECT_NE(in.find("Set-Cookie: velisara_session="), std::string::npos) << in;
    EXPECT_NE(in.find("HttpOnly; SameSite=Strict; Max-Age=43200; Secure"), std::string::npos) << in;
    // Once over HTTPS, always; and only over TLS 1.2 or later.
    EXPECT_NE(in.find("Strict-Transport-Security: max-age="), std::string::npos) << in;
    EXPECT_NE(Shell(base.substr(0, base.find(" https")) +
                    " --tlsv1.2 --tls-max 1.2 https://127.0.0.1:" + std::to_string(webPort) + "/online.json")
                  .find("\"nick\""),
              std::string::npos);
    EXPECT_EQ(Shell(base.substr(0, base.find(" https")) +
                    " --tlsv1.1 --tls-max 1.1 --ciphers DEFAULT@SECLEVEL=0 https://127.0.0.1:" +
                    std::to_string(webPort) + "/online.json")
                  .find("\"nick\""),
              std::string::npos);
}

TEST_F(WebView, TheOperatorsPasswordIsLongEnoughAndItsFileOnlyItsOwnersToRead) {
    const auto setPassword = [&](const std::string& given) {
        ChildProcess set("velisarad --web-password",
                         {"/bin/sh", "-c", "printf '%s\\n' \"$0\" | \"$1\" --home \"$2\" --web-password",
                          given, (Bin / "velisarad").string(), home.Path().string()});
        const int status = set.Wait().value_or(-1);
        return std::pair{status, set.Everything()};
    };
    ::chmod((home / "Velisara.ini").c_str(), 0644); // as a copy of the sample folder has it
    const auto [shortStatus, shortSaid] = setPassword("1234567");
    EXPECT_EQ(shortStatus, 1);
    EXPECT_NE(shortSaid.find("короче 8 знаков"), std::string::npos) << shortSaid;
    EXPECT_EQ(IniFile(home / "Velisara.ini").ReadString("Web", "PasswordHash", ""), "");
    const auto [status, said] = setPassword("длинный пароль");
    EXPECT_EQ(status, 0) << said;
    struct stat file {};
    ASSERT_EQ(::stat((home / "Velisara.ini").c_str(), &file), 0);
    EXPECT_EQ(file.st_mode & 0777, 0600u);
}

TEST_F(WebView, IdleConnectionsAndABrowserThatNeverReadsHoldNothingUp) {
    auto peer = StartWithAUser();
    const auto [session, token] = LogIn();
    // Silent connections from ten other computers, each within its share.
    std::vector<int> idle;
    for (int i = 0; i < 200; ++i) {
        const int fd = ConnectToLoopbackFrom(2 + i % 10, webPort);
        ASSERT_GE(fd, 0) << i;
        idle.push_back(fd);
    }
    // A live log that is never read, with the smallest room to receive.
    const int stalled = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int small = 1024;
    ::setsockopt(stalled, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    sockaddr_in where{};
    where.sin_family = AF_INET;
    where.sin_port = htons(static_cast<std::uint16_t>(webPort));
    where.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::connect(stalled, reinterpret_cast<sockaddr*>(&where), sizeof where), 0);
    const std::string open = Request("GET", "/events", session, "");
    ASSERT_EQ(::write(stalled, open.data(), open.size()), static_cast<ssize_t>(open.size()));
    // Far more log than the stream and the sockets' buffers hold for it.
    const std::string longLine(12000, 'x'); // a packet of the chat holds 16 KB
    for (int i = 0; i < 600; ++i) {
        peer->WriteLine(longLine + std::to_string(i));
    }
    bot->Expect("the last long line", Contains(longLine + "599"), 60s);
    // The operator's page and the bot's replies are there all the same.
    const HttpReply desk = Http(webPort, "GET", "/operator", session);
    EXPECT_EQ(desk.Status, 200);
    const HttpReply said = Http(webPort, "POST", "/action", session,
                                "token=" + token + "&kind=say&to=common&text=" + Encoded("всё ещё здесь"));
    EXPECT_NE(said.Body.find("\"done\":true"), std::string::npos) << said.Body;
    peer->Expect("the line after the flood", Contains("\tвсё ещё здесь\t*"), 20s);
    // The browser that never read was let go: what it is sent ends (the stream's last chunk) once it reads.
    const auto reading = std::chrono::steady_clock::now();
    const std::string got = ReadAll(stalled, 20s);
    EXPECT_LT(std::chrono::steady_clock::now() - reading, 19s) << "the stalled stream was never closed";
    EXPECT_TRUE(got.ends_with("\r\n0\r\n\r\n")) << got.substr(got.size() > 200 ? got.size() - 200 : 0);
    EXPECT_LT(got.size(), 16u * 1024 * 1024);
    for (const int fd : idle) {
        ::close(fd);
    }
    ::close(stalled);
}

} // namespace
} // namespace velisara::test
