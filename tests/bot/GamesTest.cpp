// Drinks, the bottle, jokes and the mixer.
#include "bot/Bottle.h"
#include "bot/Conversation.h"
#include "bot/Drinks.h"
#include "bot/FloodGuard.h"
#include "bot/Jokes.h"
#include "bot/WordMixer.h"
#include "chat/BotIdentity.h"
#include "chat/ChatTables.h"
#include "core/Random.h"
#include "support/BotFixture.h"

#include <cstdio>
#include <random>

#include <gtest/gtest.h>

namespace velisara {
namespace {

using test::BotFixture;
using test::Sent;
using test::WriteFile;

// The games are called directly, past the command dispatch, in a chat with two users.
class Games : public BotFixture {
protected:
    void SetUp() override {
        BotFixture::SetUp();
        Start();
        Join("pc1", cp1251("Гость"));
        Join("pc2", cp1251("Сосед"));
        // Forgets whatever the start and the two joins sent, so the tests count only what a game
        // sends.
        sent.clear();
    }
    // Returns the phrase meant for the asker. What goes to the recipient is found in the recorded
    // messages instead.
    std::string Drink(const std::string& text, const std::string& nick = "Сосед") {
        return Cp1251ToUtf8(ServeDrink(app->Started().Tables, app->Started().Session, *app->Env().Draw,
                                       app->Started().Identity.BotNick, cp1251(text), cp1251(nick)));
    }
};

TEST_F(Games, TheDrinkGoesToTheRecipientWithTheSamePhrase) {
    // Both draws go into the phrase, so the wording below is fixed. The word after the second
    // quoted part is ignored.
    random.Queue({2, 5});
    EXPECT_EQ(Drink("!бар \"пиво\" \"Гость\" спасибо"),
              "Велисара достала из бара бутылку и протянула Гость пиво по просьбе Сосед");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(
        sent[0],
        (Sent{"pc1", Bot({"TEXT", PrivateChannel,
                          cp1251("Велисара достала из бара бутылку и протянула Гость пиво по просьбе Сосед"),
                          cp1251("Гость")},
                         static_cast<std::size_t>(app->Started().Session.Counter - 1))}));
}

TEST_F(Games, DrinkArgumentsAndWhoMayGetOne) {
    // None of these may reach anybody. An empty reply stands for a request that was not understood
    // or a recipient who is not there; the asker and the bot herself get an answer of their own.
    const struct {
        const char* text;
        const char* reply; // "*" for a refusal of the bot
        bool sends;
    } cases[] = {
        {"!бар пиво Гость", "", false},         // no quotes
        {"!бар \"пиво\"", "", false},           // no recipient
        {"!бар \"\" \"Гость\"", "", false},     // no drink
        {"!бар \"пиво\"\"Гость\"", "", false},  // no space between: the recipient is "иво"
        {"!бар \"пиво\" \"гость\"", "", false}, // the case differs: nobody found
        {"!бар \"пиво\" \"Никто\"", "", false},
        {"!бар \"пиво\" \"Сосед\"", "Сосед хватит тебе уже пить-то!!", false},
        {"!бар \"пиво\" \"Велисара\"", "Я польщена, но я все же сама справлюсь.", false},
    };
    for (const auto& c : cases) {
        sent.clear();
        EXPECT_EQ(Drink(c.text), c.reply) << c.text;
        EXPECT_EQ(sent.empty(), !c.sends) << c.text;
    }
    // Written after the start and still obeyed, so the list is read when the drink is served. It
    // names the computer, pc1, and not the nick.
    WriteFile(home / "OUTERS", "pc1\r\n");
    sent.clear();
    EXPECT_NE(Drink("!бар \"чай\" \"Гость\""), ""); // the requester still gets the phrase
    EXPECT_TRUE(sent.empty());
}

TEST_F(Games, ADrinkForEverybodyGoesToTheWholeChat) {
    // Nobody in the chat is called "всем": the word itself means the whole chat, so no user is
    // looked up.
    const std::string reply = Drink("!бар \"чай\" \"всем\"");
    EXPECT_EQ(
        reply,
        "Велисара достала из холодильника бутылку и дрожащими руками, отдала всем чай по просьбе Сосед");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].receiver, "*");
    EXPECT_EQ(Data(sent[0], 3), "*");
    EXPECT_EQ(Cp1251ToUtf8(Data(sent[0], 2)), reply);
}

TEST_F(Games, TheBottlePointsAtACandidateAndPausesThePlayer) {
    // Gives the player a flood record with a single message. By the usual rule a second one would
    // pass, so the drop tested below comes from the spin.
    IsFlooding(app->Started().Tables.Floods, cp1251("Сосед"), clock.Now().TimeOfDay());
    random.Queue({1, 4}); // the second candidate, phrasing 4
    EXPECT_EQ(Cp1251ToUtf8(SpinBottle(app->Started().Tables, app->Started().Session, *app->Env().Draw,
                                      *app->Env().Time, cp1251("Сосед"))),
              "Крутилась бутылка, крутилась, да показала на Сосед. Сосед :zasos: Сосед");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].receiver, "pc2"); // the player himself may be the one
    // The player's next message within 8.516 + 11.108 s is dropped, one after 19.7 s is answered.
    const double now = clock.Now().TimeOfDay();
    const double second = 1.0 / 86400;
    // Asking IsFlooding changes the record. The copy lets both questions start from the state just
    // after the game.
    FloodTable afterGame = app->Started().Tables.Floods;
    EXPECT_TRUE(IsFlooding(app->Started().Tables.Floods, cp1251("Сосед"), now + 10 * second));
    // The spin moves the record's time 8.516 s ahead, so 19.7 s after it leaves a gap of 11.184 s,
    // just over the limit of 11.108 s.
    EXPECT_FALSE(IsFlooding(afterGame, cp1251("Сосед"), now + 19.7 * second));
}

TEST_F(Games, TheBottleWithNobodyOrOneCandidate) {
    // Empties the chat by replacing the table, which is quicker than having both users leave.
    app->Started().Tables.Users = UserTable();
    EXPECT_EQ(Cp1251ToUtf8(SpinBottle(app->Started().Tables, app->Started().Session, *app->Env().Draw,
                                      *app->Env().Time, cp1251("Сосед"))),
              "Крутилась бутылочка, крутилась, да показала в пустоту. Не повезло тебе, Сосед в этот раз. Но "
              "лично от меня "
              "тебе - :romashka:");
    EXPECT_TRUE(sent.empty());
    Join("pc9", "Solo");
    sent.clear();
    for (int i = 0; i < 5; ++i) {
        // The 7 is beyond a list of one and wraps round to its only entry. The second draw goes
        // through the phrasings 0 to 4, and every one has to reach pc9.
        random.Queue({7, i});
        SpinBottle(app->Started().Tables, app->Started().Session, *app->Env().Draw, *app->Env().Time, "P");
        ASSERT_EQ(sent.size(), 1u) << i;
        EXPECT_EQ(sent[0].receiver, "pc9");
        sent.clear();
    }
}

TEST(MixWord, ArgumentsAndTheScramble) {
    ScriptedRandom random;
    // A text without quotes, or with nothing but spaces between them, gets no reply. A single
    // letter has nothing to swap and comes back as it is. A missing closing quote is forgiven: the
    // word runs to the end of the text. The result is one scramble given three times.
    const struct {
        const char* text;
        const char* reply;
    } cases[] = {
        {"!миксер слово", ""},
        {"!миксер \"\"", ""},
        {"!миксер \" \"", ""},
        {"!миксер \"   \"", ""},
        {"!миксер \"я\"", "Велисара положила в миксер \"я\" и нажала на кнопку. Получилось: я, я, я"},
        {"!миксер \"ab\"", "Велисара положила в миксер \"ab\" и нажала на кнопку. Получилось: ba, ba, ba"},
        {"!миксер \"кот", "Велисара положила в миксер \"кот\" и нажала на кнопку. Получилось: ток, ток, ток"},
        {"!миксер \"кот\" и ещё текст",
         "Велисара положила в миксер \"коткст\" и нажала на кнопку. Получилось: "
         "тскток, тскток, тскток"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Cp1251ToUtf8(MixWord(cp1251("Велисара"), cp1251(c.text), random)), c.reply) << c.text;
    }
    // The last character of a word of two or more never ends up last.
    SystemRandom real;
    // Real draws instead of scripted ones, repeated 200 times, so the rule is tested over many
    // orders.
    for (int i = 0; i < 200; ++i) {
        const std::string reply = MixWord("B", "!\"abcd\"", real);
        const std::string copies = reply.substr(reply.rfind(": ") + 2);
        // The copies look like "bdca, bdca, bdca": four letters, a comma and a space make a step
        // of 6, and the last letter is at offset 3.
        for (std::size_t at = 0; at < copies.size(); at += 6) {
            EXPECT_NE(copies[at + 3], 'd') << copies;
        }
    }
}

TEST(TellJoke, JokesFollowAnEmptyLineAndFailuresNameTheNick) {
    test::TempDir dir;
    std::filesystem::create_directory(dir / "Anekdotes");
    // Counted from 0, the empty lines are 1 and 4, and the jokes start at 2 and 5. The title is
    // never told, because no empty line stands before it.
    WriteFile(dir / "Anekdotes" / "Collection01.txt",
              "title\r\n\r\nfirst line\r\nsecond line\r\n\r\nlast joke\r\n");
    ScriptedRandom random;
    random.Queue({0, 0});
    EXPECT_EQ(TellJoke(dir.Path(), "Ann", random), "  first line second line");
    random.Queue({0, 2});
    EXPECT_EQ(TellJoke(dir.Path(), "Ann", random), "  last joke"); // the end of the file ends the joke
    // A start in the last joke goes on from the file's beginning.
    random.Queue({0, 4});
    EXPECT_EQ(TellJoke(dir.Path(), "Ann", random), "  first line second line");
    random.Queue({1}); // no such collection
    EXPECT_EQ(Cp1251ToUtf8(TellJoke(dir.Path(), "Ann", random)),
              "Ann, что-то не могу вспомнить. Спроси позже.");
    // Empty lines that no joke follows are passed over, also at the end of the file.
    WriteFile(dir / "Anekdotes" / "Collection01.txt", "title\r\n\r\n\r\njoke\r\n\r\n");
    // Covers each of the five lines as a start, the two empty ones in a row and the one at the end
    // included.
    for (int start = 0; start < 5; ++start) {
        random.Queue({0, start});
        EXPECT_EQ(TellJoke(dir.Path(), "Ann", random), "  joke") << start;
    }
    // A collection with no joke that can be told: the first joke opens the file, or no joke follows.
    for (const char* text : {"only joke\r\nits second line\r\n", "title\r\n\r\n\r\n", ""}) {
        WriteFile(dir / "Anekdotes" / "Collection01.txt", text);
        random.Queue({0, 1});
        EXPECT_EQ(Cp1251ToUtf8(TellJoke(dir.Path(), "Ann", random)),
                  "Ann, что-то не могу вспомнить. Спроси позже.")
            << text;
    }

    // A long collection: the start is drawn from 0 to 4499, exactly as for the original collections.
    std::string big;
    // Every third line is empty, so the jokes are pairs such as line3 and line4.
    for (int i = 0; i < 5000; ++i) {
        big += i % 3 == 2 ? "\r\n" : "line" + std::to_string(i) + "\r\n";
    }
    WriteFile(dir / "Anekdotes" / "Collection01.txt", big);
    random.Queue({0, 4499});
    EXPECT_EQ(TellJoke(dir.Path(), "Ann", random), "  line4503 line4504");
    random.Queue({0, 4500}); // 4500 is outside the range and wraps to 0
    EXPECT_EQ(TellJoke(dir.Path(), "Ann", random), "  line3 line4");
}

// Goes through the real collections with the same range of starts as the code, so a badly laid out
// file is found here and not in the chat.
TEST(TellJoke, EveryStartInEverySampleCollectionTellsAJoke) {
    ScriptedRandom random;
    for (int file = 0; file < 21; ++file) {
        char name[32];
        std::snprintf(name, sizeof name, "Collection%02d.txt", file + 1);
        const auto lines = ReadWordFile(std::filesystem::path(VELISARA_DATA_DIR) / "Anekdotes" / name);
        // The number of starts: 10 for a file of 10 lines, 4500 for one of 4500 or more, and 0 for
        // an empty file.
        const int starts = std::min(4499, static_cast<int>(lines.size()) - 1) + 1;
        for (int start = 0; start < starts; ++start) {
            random.Queue({file, start});
            const std::string joke = TellJoke(VELISARA_DATA_DIR, "Ann", random);
            // An ASSERT, so that a bad collection stops the test at its first start instead of
            // failing thousands of times.
            ASSERT_NE(joke.find_first_not_of(" "), std::string::npos) << name << ", start " << start;
            // The reply for a failure begins with the nick, so a text that starts with "Ann," is
            // taken as no joke.
            ASSERT_NE(joke.rfind("Ann,", 0), 0u) << name << ", start " << start;
        }
    }
}

} // namespace
} // namespace velisara
