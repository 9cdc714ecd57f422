/*
 * Checks the parts of the web pages that decide who gets in and how text goes out: password
 * hashes, sessions, the slowing of failed logins, the Host check, the parsing and escaping helpers
 * and the note about the listen address. The sessions and the throttle are given the time with
 * each call, so the tests let hours pass by adding to a start time and never sleep. The tests
 * share no objects, but within a session or throttle test the steps build on each other: uses move
 * the idle limit and failures add up. Several tests are tables of cases, and a failing row prints
 * its input or the text it produced.
 */
#include "web/WebAuth.h"

#include "core/TextHelpers.h"
#include "stats/ReportPage.h"
#include "web/WebPages.h"
#include "web/WebServer.h"
#include "web/WebView.h"

#include <gtest/gtest.h>

namespace velisara {
namespace {

TEST(WebPassword, OnlyThePasswordOfTheHashMatches) {
    const std::string hash = HashWebPassword("пароль оператора");
    // Position 0 means the hash begins with the algorithm and version, so a stored value tells how
    // it was made.
    EXPECT_EQ(hash.rfind("$argon2id$v=19$", 0), 0u) << hash;
    EXPECT_EQ(hash.find("пароль"), std::string::npos); // only the hash is kept
    EXPECT_TRUE(WebPasswordMatches(hash, "пароль оператора"));
    // The near misses are an empty text, a prefix, a trailing blank and another case of the first
    // letter: nothing is trimmed or folded before hashing.
    for (const char* wrong : {"", "пароль", "пароль оператора ", "Пароль оператора"}) {
        EXPECT_FALSE(WebPasswordMatches(hash, wrong)) << wrong;
    }
    // Salted: the same password hashes differently each time.
    EXPECT_NE(HashWebPassword("пароль оператора"), hash);
    // A stored value that is no usable hash matches nothing and does not throw. The second entry
    // equals the password tried, so an unhashed password in the settings is never compared as
    // plain text.
    for (const char* broken :
         {"", "plain-text-password", "$argon2i$v=19$m=8,t=1,p=1$c2FsdHNhbHQ$aGFzaA", "$argon2id$garbage"}) {
        EXPECT_FALSE(WebPasswordMatches(broken, "plain-text-password")) << broken;
    }
    // A hash that asks more of each check than the bot's own is not taken (4 GiB would cost that much at
    // every login tried); one that asks as much or less is.
    const std::string tail = "$c2FsdHNhbHQ$aGFzaGhhc2hoYXNoaGFzaGhhc2hoYXNoaGFzaGhhc2g";
    // Memory, passes and lanes are each judged alone: t=3 or p=4 is refused even where the memory
    // is no more than 19456. The last case has no number after m= and is refused as malformed.
    for (const auto& [cost, taken] :
         {std::pair{"m=4194304,t=2,p=1", false}, std::pair{"m=19456,t=3,p=1", false},
          std::pair{"m=19456,t=2,p=4", false}, std::pair{"m=19456,t=2,p=1", true},
          std::pair{"m=8192,t=1,p=1", true}, std::pair{"m=,t=2,p=1", false}}) {
        EXPECT_EQ(IsWebPasswordHash("$argon2id$v=19$" + std::string(cost) + tail), taken) << cost;
    }
}

TEST(WebSessions, ASessionLastsWhileUsedAndNeverPastItsLifetime) {
    WebSessions sessions;
    const auto start = WebSessions::Clock::time_point() + std::chrono::hours(100);
    const WebSessions::Session session = sessions.Start(start);
    EXPECT_EQ(session.Id.size(), 32u); // 128 bits
    EXPECT_EQ(session.FormToken.size(), 32u);
    EXPECT_NE(session.Id, session.FormToken);
    // This find counts as use and moves the idle limit from minute 60 to minute 119. That is why
    // the session is still open at 59 + 60 minutes below and gone at 59 + 61.
    ASSERT_TRUE(sessions.Find(session.Id, start + std::chrono::minutes(59)));
    EXPECT_EQ(sessions.Find(session.Id, start + std::chrono::minutes(59))->FormToken, session.FormToken);
    // An id that differs in one digit is no session.
    std::string other = session.Id;
    // Picks a digit that surely differs from the one there; a fixed digit would now and then give
    // the same id.
    other[0] = other[0] == '0' ? '1' : '0';
    EXPECT_FALSE(sessions.Find(other, start));
    // Looking whether it is open is no use of it: idle for more than an hour, it is gone.
    EXPECT_TRUE(sessions.Open(session.Id, start + std::chrono::minutes(59 + 60)));
    EXPECT_FALSE(sessions.Open(session.Id, start + std::chrono::minutes(59 + 61)));
    EXPECT_FALSE(sessions.Find(session.Id, start + std::chrono::minutes(59 + 61)));
    // Used every half hour, it still ends after twelve hours.
    const WebSessions::Session busy = sessions.Start(start);
    auto now = start;
    // Finds the session at 0:00, 0:30 and so on up to 11:30, and leaves now at exactly twelve
    // hours. A minute later the last use is only 31 minutes old, so only the lifetime can have
    // ended it.
    for (; now < start + std::chrono::hours(12); now += std::chrono::minutes(30)) {
        ASSERT_TRUE(sessions.Find(busy.Id, now));
    }
    EXPECT_FALSE(sessions.Open(busy.Id, now + std::chrono::minutes(1)));
    EXPECT_FALSE(sessions.Find(busy.Id, now + std::chrono::minutes(1)));
    // Logging out ends it; too many logins let the oldest go.
    const WebSessions::Session last = sessions.Start(start);
    sessions.End(last.Id);
    EXPECT_FALSE(sessions.Find(last.Id, start));
    const WebSessions::Session first = sessions.Start(start);
    // The others start a second later, which makes first the older one beyond doubt. It is looked
    // up two seconds after its start, when neither the idle limit nor the lifetime can be the
    // reason it is gone.
    for (std::size_t i = 0; i < WebSessions::MaxSessions; ++i) {
        sessions.Start(start + std::chrono::seconds(1));
    }
    EXPECT_FALSE(sessions.Find(first.Id, start + std::chrono::seconds(2)));
}

TEST(LoginThrottle, FailuresFromAnAddressSlowItsNextTriesAndASuccessForgetsThem) {
    LoginThrottle throttle;
    auto now = LoginThrottle::Clock::time_point() + std::chrono::hours(100);
    // Four failures are free. The fifth costs 1 second, the sixth 2 and the seventh 4.
    for (int i = 0; i < 4; ++i) {
        throttle.Failed("10.0.0.1", now);
    }
    EXPECT_EQ(throttle.WaitFor("10.0.0.1", now).count(), 0);
    throttle.Failed("10.0.0.1", now);
    EXPECT_EQ(throttle.WaitFor("10.0.0.1", now).count(), 1);
    throttle.Failed("10.0.0.1", now);
    throttle.Failed("10.0.0.1", now);
    EXPECT_EQ(throttle.WaitFor("10.0.0.1", now).count(), 4); // doubled with each failure
    EXPECT_EQ(throttle.WaitFor("10.0.0.2", now).count(), 0); // another address is not slowed
    // The wait runs from the last failure, so four seconds later nothing is left of it.
    EXPECT_EQ(throttle.WaitFor("10.0.0.1", now + std::chrono::seconds(4)).count(), 0);
    // These bring the count to 27, where plain doubling would give 2^22 seconds; the cap has to
    // hold.
    for (int i = 0; i < 20; ++i) {
        throttle.Failed("10.0.0.1", now);
    }
    EXPECT_EQ(throttle.WaitFor("10.0.0.1", now).count(), 300); // at most five minutes
    throttle.Succeeded("10.0.0.1");
    EXPECT_EQ(throttle.WaitFor("10.0.0.1", now).count(), 0);
    // Failures from many addresses slow only those addresses: nobody else is locked out.
    for (int i = 0; i < 400; ++i) {
        for (int n = 0; n < 10; ++n) {
            throttle.Failed("10.1." + std::to_string(i / 200) + "." + std::to_string(i % 200), now);
        }
    }
    EXPECT_EQ(throttle.WaitFor("10.9.9.9", now).count(), 0);
    EXPECT_GT(throttle.WaitFor("10.1.0.7", now).count(), 0);
}

TEST(HostNamesServer, TheAddressItCameToLocalhostOnLoopbackAndTheSettingsNames) {
    // A name in the settings may carry a port and capitals: "Chat:8080" has to match a Host of
    // plain "chat", so ports and case are left out of the comparison.
    const std::vector<std::string> names = {"bot.lan", "Chat:8080"};
    const struct {
        const char* host;
        // The address the connection arrived at, with IPv6 in brackets as in a Host header. It
        // decides whether "localhost" is accepted.
        const char* local;
        bool named;
    } cases[] = {
        {"10.0.0.5:8080", "10.0.0.5", true},
        {"10.0.0.5", "10.0.0.5", true},
        {"10.0.0.6", "10.0.0.5", false},
        {"BOT.lan:80", "10.0.0.5", true},
        {"chat", "10.0.0.5", true},
        {"localhost:8080", "10.0.0.5", false},
        {"localhost:8080", "127.0.0.1", true},
        {"[::1]:8080", "[::1]", true},
        {"localhost", "[::1]", true},
        {"evil.example", "127.0.0.1", false},
        {"", "127.0.0.1", false},
        {"bot.lan.evil.example", "10.0.0.5", false},
    };
    // A name must match whole: "bot.lan.evil.example" begins with a configured name and is still
    // refused, as is an empty Host.
    for (const auto& c : cases) {
        EXPECT_EQ(HostNamesServer(c.host, c.local, names), c.named) << c.host << " at " << c.local;
    }
}

TEST(WebText, AddressesFormsAndTextsAreTakenAndMadeSafe) {
    std::string why;
    const struct {
        const char* text;
        bool valid;
        const char* host;
        int port;
        bool loopback;
    } addresses[] = {
        {"127.0.0.1:8080", true, "127.0.0.1", 8080, true},
        {"[::1]:8443", true, "::1", 8443, true},
        {"[::]:80", true, "::", 80, false},
        {"0.0.0.0:0", true, "0.0.0.0", 0, false},
        {"localhost:8080", false, "", 0, false},
        {"127.0.0.1", false, "", 0, false},
        {"127.0.0.1:65536", false, "", 0, false},
        {"[::1:80", false, "", 0, false},
        {"127.0.0.1:8o", false, "", 0, false},
    };
    // The host comes out without its brackets, "[::1]:8443" giving "::1". Port 0 is valid, while
    // 65536 is one past the highest port. Host and port of a refused row are not compared.
    for (const auto& a : addresses) {
        const auto parsed = ParseListenAddress(a.text, why);
        ASSERT_EQ(parsed.has_value(), a.valid) << a.text;
        if (parsed) {
            EXPECT_EQ(parsed->Host, a.host);
            EXPECT_EQ(parsed->Port, a.port);
            EXPECT_EQ(parsed->Loopback(), a.loopback) << a.text;
        } else {
            EXPECT_FALSE(why.empty());
        }
    }
    // The pairs are split before they are decoded, so %26 and %3D become part of the text instead
    // of ending it. A name without "=" has an empty value, and a malformed escape stays as
    // written.
    const auto form = UrlencodedPairs("kind=say&text=%D0%BF%D1%80%D0%B8+%26+%3D&empty=&bare&bad=%zz");
    EXPECT_EQ(form.at("kind"), "say");
    EXPECT_EQ(form.at("text"), "при & =");
    EXPECT_EQ(form.at("empty"), "");
    EXPECT_EQ(form.at("bare"), "");
    EXPECT_EQ(form.at("bad"), "%zz");
    EXPECT_EQ(HtmlText("<script>\"'&"), "&lt;script&gt;&quot;&#39;&amp;");
    // The angle brackets are escaped too, so the string can stand inside a script element without
    // closing it.
    EXPECT_EQ(JsonString("a\"b\\c\n</script>"), "\"a\\\"b\\\\c\\u000a\\u003c/script\\u003e\"");
    EXPECT_EQ(JsonStrings(R"(["Вася", "a\"b\\c", "\u0001\u0416", ""])"),
              (std::vector<std::string>{"Вася", "a\"b\\c", "\x01Ж", ""}));
    // A list cut off in the middle gives the strings that were complete.
    EXPECT_EQ(JsonStrings(R"(["whole", "cut)"), std::vector<std::string>{"whole"});
    EXPECT_TRUE(JsonStrings("not a list").empty());
    EXPECT_TRUE(JsonStrings("[1, 2]").empty());
    // What the page sends back is what it was given.
    EXPECT_EQ(JsonStrings("[" + JsonString("<b>\x02 ё\"") + "]"), std::vector<std::string>{"<b>\x02 ё\""});
    EXPECT_TRUE(SameSecret("abc", "abc"));
    EXPECT_FALSE(SameSecret("abc", "abd"));
    // A shared beginning is not enough: the lengths must agree as well.
    EXPECT_FALSE(SameSecret("abc", "abcd"));
    EXPECT_FALSE(SameSecret("", "a"));
}

TEST(WebViewNote, SaysWhereAndWarnsOfAnOpenNetworkWithoutHttps) {
    std::string why;
    const struct {
        const char* listen;
        bool secure;
        bool operatorPages;
        const char* says;
        bool warns;
    } cases[] = {
        {"127.0.0.1:0", false, true, "Веб-просмотр: http://127.0.0.1:8080/", false},
        {"[::1]:0", false, true, "Веб-просмотр: http://[::1]:8080/", false},
        {"0.0.0.0:0", false, true, "Веб-просмотр: http://0.0.0.0:8080/", true},
        {"[::]:0", true, true, "Веб-просмотр: https://[::]:8080/", false},
        {"127.0.0.1:0", false, false, "(страницы оператора выключены", false},
    };
    for (const auto& c : cases) {
        // The addresses ask for port 0, so the port really in use is passed separately and is the
        // one the note must show.
        const std::string note =
            WebViewNote(*ParseListenAddress(c.listen, why), 8080, c.secure, c.operatorPages);
        EXPECT_NE(note.find(c.says), std::string::npos) << note;
        // Compared in both directions: the warning has to be there for an open address without
        // HTTPS and absent from the other notes.
        EXPECT_EQ(note.find("открыт сети без HTTPS") != std::string::npos, c.warns) << note;
    }
}

} // namespace
} // namespace velisara
