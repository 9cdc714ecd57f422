/*
 * Checks HttpGet against a server run by the test itself: the bytes of the body, the request's
 * headers, failures, the size limit, redirects and cancelling. A test first arranges what the
 * server will answer and then makes the call, which blocks until it returns the body or throws
 * HttpError. Error texts are compared by a fragment, as they also carry the address.
 */
#include "services/HttpClient.h"

#include "support/HttpTestServer.h"
#include "support/TestServer.h"

#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace velisara {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;

// Short limits, so that a server that stays silent costs a test little time. Tests that must not
// be ended by the clock set longer ones.
const HttpLimits Quick{1000ms, 1500ms, 1, 1000ms};

TEST(HttpGet, ASuccessGivesTheBodyAsReceivedWithTheRequestHeadersOfTheForecastClient) {
    test::HttpTestServer server;
    // The length is given because the literal holds a zero byte, at which the string would
    // otherwise end after six bytes. The zero, the line end and the bytes above 7F must all come
    // back unconverted.
    const std::string body = std::string("\xCF\xF0\xE8\xE2\xE5\xF2\0\r\n\xB0", 10);
    server.RespondWith(200, body);
    EXPECT_EQ(HttpGet(server.Url(), Quick), body);
    ASSERT_EQ(server.Requests().size(), 1u);
    const std::string request = server.Requests()[0];
    EXPECT_THAT(request, ::testing::StartsWith("GET /forecasts HTTP/1.1\r\n"));
    EXPECT_THAT(request, HasSubstr("\r\nUser-Agent: Mozilla/3.0 (compatible; Indy Library)\r\n"));
    EXPECT_THAT(request, HasSubstr("\r\nAccept: text/html, */*\r\n"));
}

TEST(HttpGet, EveryFailureIsAnErrorSaidInRussian) {
    test::HttpTestServer server;
    // Here arrange sets the server's answer just before the request, and name only labels a failed
    // check. An empty said is found in every text, so those cases ask just for an HttpError
    // without English sentences.
    const struct {
        const char* name;
        std::function<void()> arrange;
        std::string url;
        const char* said;
    } cases[] = {
        {"404", [&] { server.RespondWith(404, "gone"); }, server.Url(), "сервер ответил кодом 404"},
        {"500", [&] { server.RespondWith(500, "broken"); }, server.Url(), "сервер ответил кодом 500"},
        {"no answer", [&] { server.StaySilent(); }, server.Url(),
         "загрузка не удалась (сервер не ответил вовремя"},
        {"refused", [] {}, "http://127.0.0.1:" + std::to_string(test::FreePort()) + "/forecasts",
         "загрузка не удалась (не удаётся соединиться с сервером: соединение отвергнуто)"},
        {"redirect to another scheme",
         [&] { server.RespondWith(302, "", "Location: ftp://127.0.0.1/forecasts\r\n"); }, server.Url(),
         "загрузка не удалась (перенаправление на адрес не http и не https)"},
        {"headers cut short", [&] { server.Respond("HTTP/1.1 200 OK\r\nContent-Ty"); }, server.Url(), ""},
        {"nothing after the status line", [&] { server.Respond("HTTP/1.1 200 OK\r\n"); }, server.Url(), ""},
        {"empty body", [&] { server.RespondWith(200, ""); }, server.Url(), "сервер прислал пустую страницу"},
        {"empty body without a length",
         [&] { server.Respond("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n"); }, server.Url(),
         "сервер прислал пустую страницу"},
        {"another scheme", [] {}, "file:///etc/hostname", "загружаются только адреса http и https"},
        {"no scheme", [] {}, "127.0.0.1/forecasts", "загружаются только адреса http и https"},
    };
    for (const auto& c : cases) {
        // The cases share one server, so each that uses it must set its answer anew, or it would
        // get the one before.
        c.arrange();
        const auto start = std::chrono::steady_clock::now();
        try {
            HttpGet(c.url, Quick);
            // Reached only when nothing was thrown; it records the failure and lets the remaining
            // cases run.
            ADD_FAILURE() << c.name << ": no error";
        } catch (const HttpError& error) {
            // The language check starts at the first ": ", and substr would throw if there were
            // none. Its pattern wants two Latin words in a row: "Connection refused" would match,
            // while "http" between Russian words does not.
            const std::string said = error.what();
            EXPECT_THAT(said, HasSubstr(c.said)) << c.name;
            // No sentence of the library's own English after the address.
            EXPECT_THAT(said.substr(said.find(": ")),
                        ::testing::Not(::testing::ContainsRegex("[A-Za-z]{3,} [a-z]{2,}")))
                << c.name << ": " << said;
        }
        EXPECT_LT(std::chrono::steady_clock::now() - start, 10s) << c.name; // the time-outs hold
    }
}

TEST(HttpGet, AHeaderLineTooLongForTheLibraryIsSaidAsSuch) {
    test::HttpTestServer server;
    // 10 << 20 is 10,485,760 letters in a single header line, far above the 100 KB that the error
    // names.
    server.Respond("HTTP/1.1 200 OK\r\nX-Big: " + std::string(10 << 20, 'a') + "\r\n\r\nbody");
    try {
        // More time than Quick allows, so that the length of the line ends the request and not a
        // time-out.
        HttpGet(server.Url(), HttpLimits{1000ms, 5000ms, 1, 5000ms});
        ADD_FAILURE() << "no error";
    } catch (const HttpError& error) {
        EXPECT_THAT(error.what(), HasSubstr("строка заголовка ответа длиннее 100 КБ")) << error.what();
    }
}

TEST(HttpGet, APageWithoutEndIsCutAtTheLimit) {
    test::HttpTestServer server;
    server.SendWithoutEnd();
    HttpLimits limits = Quick;
    limits.Whole = 20s; // the limit ends it, not the clock
    // 1,048,576 bytes, the 1024 KB named in the error below.
    limits.MaxBody = 1024 * 1024;
    try {
        HttpGet(server.Url(), limits);
        ADD_FAILURE() << "a page without end was taken";
    } catch (const HttpError& error) {
        EXPECT_THAT(error.what(), HasSubstr("страница больше 1024 КБ, загрузка прервана"));
    }
    // Within the limit, the same page is taken as it is.
    const std::string page(limits.MaxBody, 'x');
    // The page is exactly as long as the limit, which is still allowed; only a larger one is
    // refused.
    server.RespondWith(200, page);
    EXPECT_EQ(HttpGet(server.Url(), limits), page);
}

TEST(HttpGet, RedirectsWithinHttpAreFollowed) {
    // The target comes first because its address goes into the Location header of the other
    // server.
    test::HttpTestServer target;
    target.RespondWith(200, "page");
    test::HttpTestServer first;
    first.RespondWith(301, "", "Location: " + target.Url("/real") + "\r\n");
    EXPECT_EQ(HttpGet(first.Url(), Quick), "page");
    // The path /real shows that the address in the header was asked for, not the path of the first
    // request.
    EXPECT_THAT(target.Requests().at(0), ::testing::StartsWith("GET /real "));
}

TEST(HttpGet, ARaisedCancelEndsAWaitingRequest) {
    test::HttpTestServer server;
    server.StaySilent();
    std::stop_source stop;
    std::thread raiser([&] {
        // The delay lets the request reach its wait for the silent server before the stop is
        // raised.
        std::this_thread::sleep_for(200ms);
        stop.request_stop();
    });
    // A cancelled request ends in the same HttpError as a failed one. The macro catches it, so the
    // join below is always reached; the thread must be joined before it and the stop source it
    // uses are destroyed.
    EXPECT_THROW(HttpGet(server.Url(), HttpLimits{}, stop.get_token()), HttpError);
    raiser.join();
}

} // namespace
} // namespace velisara
