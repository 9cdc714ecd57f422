/*
 * Checks how the bot finds something to say to a text that is no command, first step by step and
 * then as a whole. Word files are read into lines; a reaction line whose patterns all occur in the
 * message answers first. Otherwise the text is sorted into a category, whose key selects a run of
 * lines in the main word file. Random choices come from a script, so a test queues its draws in
 * the order in which the code uses them. The last tests run a started bot, which also keeps a log
 * per nick if its folder exists.
 */
#include "bot/Conversation.h"

#include "app/Bot.h"
#include "core/Cp1251.h"
#include "core/Random.h"
#include "core/TextFile.h"
#include "support/BotFixture.h"

#include <gtest/gtest.h>

namespace velisara {
namespace {

using test::ReadFile;
using test::WriteFile;

// The sources are UTF-8 but the word files and the matching are CP1251, so test lines are
// converted first.
std::vector<std::string> Lines(std::initializer_list<std::string_view> utf8) {
    std::vector<std::string> lines;
    for (const std::string_view line : utf8) {
        lines.push_back(cp1251(line));
    }
    return lines;
}

TEST(ReadWordFile, LineEndsOfEveryKindAndNulEndsTheText) {
    test::TempDir dir;
    // CR LF, LF and a lone CR each end a line. An empty line in the middle is kept, a line end at
    // the very end adds no extra line, and an empty file gives no lines at all.
    const struct {
        std::string bytes;
        std::vector<std::string> lines;
    } cases[] = {
        {"a\r\nb\r\n", {"a", "b"}},     {"a\nb\n", {"a", "b"}},     {"a\rb", {"a", "b"}},
        {"a\r\n\r\nb", {"a", "", "b"}}, {"a\nb\0c\nd", {"a", "b"}}, {"", {}},
    };
    for (const auto& c : cases) {
        WriteFile(dir / "w.wrd", c.bytes);
        // Shows the size on failure, since the bytes themselves are mostly line ends that would
        // garble the message.
        EXPECT_EQ(ReadWordFile(dir / "w.wrd"), c.lines) << c.bytes.size();
    }
    EXPECT_THROW(ReadWordFile(dir / "missing.wrd"), FileError);
}

TEST(ReadReactionLine, SplitsPatternsAndRepliesAtTheFirstDoubleBar) {
    // Only the first "||" divides. The second one is read as two single bars with nothing between
    // them, which gives the empty third reply.
    const auto line = ReadReactionLine("A|B||x|y||z");
    EXPECT_EQ(line.Patterns, (std::vector<std::string>{"A", "B"}));
    EXPECT_EQ(line.Replies, (std::vector<std::string>{"x", "y", "", "z"}));
    // A line without "||" gets one empty pattern, the same as a line that starts with the bars.
    // Such lines are never matched, as the next test shows.
    EXPECT_EQ(ReadReactionLine("NO DIVIDER").Patterns, std::vector<std::string>{""});
    EXPECT_EQ(ReadReactionLine("||reply").Patterns, std::vector<std::string>{""});
    EXPECT_EQ(ReadReactionLine("P||").Replies, std::vector<std::string>{""});
    // Limits of a line: 25 patterns are cut to 20, and a pattern of 300 bytes to 255.
    std::string many;
    for (int i = 0; i < 25; ++i) {
        many += "p|";
    }
    EXPECT_EQ(ReadReactionLine(many + "||r").Patterns.size(), 20u);
    EXPECT_EQ(ReadReactionLine(std::string(300, 'P') + "||r").Patterns[0].size(), 255u);
}

TEST(MatchReaction, TheFirstLineWhosePatternsAllOccurAnswers) {
    // The message is put in capitals before the search, so a pattern in small letters cannot occur
    // in it. Lines are tried from the top: "привет, как дела?" also fits the last line, but the
    // earlier one with both patterns wins. "съем" fails because " ЕМ" needs its space.
    const auto reactions =
        Lines({"", "|ПРИВЕТ||never", "привет||lower case never matches", "ПРИВЕТ|КАК ДЕЛА||Хорошо!", "ПОКА||",
               " ЕМ||word start", "ПРИВЕТ||Привет!|Здравствуй!|Салют!"});
    ScriptedRandom random{2};
    const struct {
        const char* text;
        const char* reply;
    } cases[] = {
        {"привет, как дела?", "Хорошо!"},
        {"Привет", "Салют!"}, // the last reply can be drawn too
        {"пока", ""},         // matches, with an empty reply
        {"ем", "word start"}, // the message gets a space in front
        {"съем", ""},
        {"нет слов", ""},
    };
    for (const auto& c : cases) {
        // Each case gets its own draw of 2: the third of three replies, and on a line with a
        // single reply it wraps round to that one.
        ScriptedRandom draw{2};
        EXPECT_EQ(Cp1251ToUtf8(MatchReaction(reactions, cp1251(c.text), draw)), c.reply) << c.text;
    }
}

// The first row that fits decides, so "Что ты хочешь?" gets another key than "хочешь чаю". A text
// that fits no row, even an empty one, falls to "ty _g". Draw 0 takes the first key of a row and
// draw 1 the second.
TEST(ChooseCategoryKey, RowsInOrderAndTheSecondKeyByChance) {
    const struct {
        const char* text;
        const char* key;
    } cases[] = {
        {"Что ты хочешь?", "ut _g"},
        {"Как дела?", "wer_g"},
        {"Ты умная?", "17_g"},
        {"люблю кино", "03_g"},
        {"муж и жена", "12_g"},
        {"скажи умное", "17_g"},
        {"хочешь чаю", "werg"},
        {"о чём ты", "ut _g"},
        {"мой PC", "21_g"},
        {"мой pc", "21_g"},
        {"расскажи анекдот", "27_g"},
        {"ммм", "ty _g"},
        {"", "ty _g"},
        {"поговорим", "05_g"},
        {"ты молчишь", "wrd_g"},
    };
    for (const auto& c : cases) {
        ScriptedRandom first{0};
        EXPECT_EQ(ChooseCategoryKey(cp1251(c.text), first), c.key) << c.text;
    }
    ScriptedRandom second{1};
    EXPECT_EQ(ChooseCategoryKey(cp1251("Как дела?"), second), "wer_b");
    EXPECT_EQ(CategoryTable().size(), 33u);
}

TEST(PickKeyedReply, TheFirstRunOfTheKeyOrElseTheFirstLine) {
    // Lines of one key must stand together to be drawn from. "05_g||never" comes after another
    // key, so it is out of reach.
    const auto main = Lines({"01_g||first", "05_g||a", "05_g||b", "02_g||other", "05_g||never",
                             "ty _g no bars", "07_g||last one", "07_g||last two"});
    const struct {
        const char* key;
        int draw;
        const char* reply;
    } cases[] = {
        {"05_g", 0, "a"},
        {"05_g", 1, "b"},
        {"05_g", 2, "a"},             // only the first run, modulo its size
        {"99_g", 5, "first"},         // no line: the first line of the file
        {"ty _g", 0, "y _g no bars"}, // no "||": the line less its first byte
        {"07_g", 1, "last two"},      // a run at the very end
    };
    for (const auto& c : cases) {
        ScriptedRandom draw{c.draw};
        EXPECT_EQ(PickKeyedReply(main, c.key, draw), c.reply) << c.key << " " << c.draw;
    }
    // With no lines there is not even a first one to fall back on, so the reply is empty.
    ScriptedRandom draw;
    EXPECT_EQ(PickKeyedReply({}, "05_g", draw), "");
}

class Conversation : public test::BotFixture {
protected:
    // The word files have to be written before the start, since that is when they are read. There
    // is deliberately no "ty _b" line, which one test needs, and the log folder is made here
    // because the bot does not make it.
    void SetUp() override {
        BotFixture::SetUp();
        WriteFile(home / "reacword.wrd", cp1251("ПРИВЕТ||Привет!\r\n"));
        WriteFile(home / "main.wrd", cp1251("wer_g||Хороший вопрос.\r\nwer_b||Спроси ещё.\r\n"
                                            "ty _g||Понятно.\r\n"));
        std::filesystem::create_directory(home / "Диалоги");
        Start();
    }
    // Draws are used up from the left: with {1, 0} the 1 picks the second key and the 0 the first
    // line of its run. A reaction takes a single draw, for its reply.
    std::string Reply(const std::string& nick, const std::string& text, std::initializer_list<int> draws) {
        random.Queue(draws);
        return Cp1251ToUtf8(Converse(cp1251(nick), cp1251(text)));
    }
    // Takes CP1251 bytes as they are, for nicks that cannot be written as UTF-8 text.
    std::string Converse(const std::string& nick, const std::string& text) {
        velisara::Bot& bot = app->Started();
        return ConverseReply(bot.Words, app->Env(), bot.Identity, bot.Stores, nick, text);
    }
};

TEST_F(Conversation, ReactionFirstThenTheCategoryWithItsSecondKeyAndALogPerNick) {
    EXPECT_EQ(Reply("Вася", "привет, как дела?", {0}), "Привет!"); // a reaction never reaches the categories
    EXPECT_EQ(Reply("Вася", "как дела?", {1, 0}), "Спроси ещё.");  // the second key
    EXPECT_EQ(Reply("Вася", "ну да", {1, 0}), "Понятно.");         // no line for "ty _b": the first key
    // The three exchanges are appended to one file, in the sender's own spelling and not in the
    // capitals used for matching.
    EXPECT_EQ(ReadFile(home / "Диалоги" / "Вася.wrd"),
              cp1251("in: привет, как дела?\r\nout:Привет!\r\nin: как дела?\r\nout:Спроси ещё.\r\nin: ну "
                     "да\r\nout:Понятно.\r\n"));
}

TEST_F(Conversation, UnsafeNicksAndAMissingFolderWriteNoLog) {
    // The nick becomes a file name, so one with a path separator, a colon, only dots or a control
    // character gets no log. The reply must not suffer.
    for (const std::string nick : {"a/b", "a\\b", "c:", ".", "..", "a\r\nb", "\x1f", "a\tb"}) {
        EXPECT_EQ(Reply(nick, "ну да", {0, 0}), "Понятно.");
    }
    // The length is given because a plain literal would end at the NUL and the nick would be just
    // "a".
    EXPECT_EQ(Reply(std::string("a\0b", 3), "ну да", {0, 0}), "Понятно.");
    // DEL, and the byte that CP1251 leaves without a character (it stands for a C1 control).
    for (const std::string nick : {"\x7f", "a\x98", "\x7f\xff\x98"}) {
        random.Queue({0, 0});
        EXPECT_EQ(Cp1251ToUtf8(Converse(nick, cp1251("ну да"))), "Понятно.");
    }
    // Still empty after all these nicks: none was logged under a changed name either.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(home / "Диалоги"), {}), 0);
    std::filesystem::remove(home / "Диалоги");
    EXPECT_EQ(Reply("Оля", "ну да", {0, 0}), "Понятно.");
    EXPECT_FALSE(std::filesystem::exists(home / "Диалоги"));
    // A log that cannot be made is skipped, whatever the reason: the reply goes out.
    const std::string longNick = [] {
        std::string nick;
        for (int i = 0; i < 130; ++i) {
            nick += "я"; // two bytes each in the UTF-8 file name: over the 255 a name may have
        }
        return nick;
    }();
    WriteFile(home / "Диалоги", "a file where the folder should be");
    EXPECT_EQ(Reply("Оля", "ну да", {0, 0}), "Понятно.");
    std::filesystem::remove(home / "Диалоги");
    std::filesystem::create_directory(home / "Диалоги");
    EXPECT_EQ(Reply(longNick, "ну да", {0, 0}), "Понятно.");
    // A log that is there but cannot be written costs no reply; the operator is told once, until a log
    // can be written again.
    std::filesystem::create_directories(home / "Диалоги" / "Оля.wrd");
    EXPECT_EQ(Reply("Оля", "ну да", {0, 0}), "Понятно.");
    EXPECT_EQ(Reply("Оля", "ну да", {0, 0}), "Понятно.");
    // Compares whole lines, so the failures of the other cases above are not counted. The time is
    // that of the fixture's clock, which stands still.
    const auto told = [&] {
        const auto log = Log();
        return std::count(log.begin(), log.end(),
                          "[14:03:27] Не удаётся записать Диалоги/Оля.wrd: это папка, а не файл");
    };
    EXPECT_EQ(told(), 1);
    // A log written for another nick is enough to end the failure, so the next one for Оля is told
    // again. What has been told is remembered for the logs together, not by nick.
    EXPECT_EQ(Reply("Вася", "ну да", {0, 0}), "Понятно.");
    EXPECT_EQ(Reply("Оля", "ну да", {0, 0}), "Понятно.");
    EXPECT_EQ(told(), 2);
}

TEST_F(Conversation, AMissingWordFileEndsStartUpNamingIt) {
    std::filesystem::remove(home / "main.wrd");
    // The second bot shares the folder of the first, which runs on with the words it read before
    // the file went.
    Environment env = app->Env();
    Application other(loop, window, env);
    // Caught by hand because the text of the error is checked too: it must name the file.
    try {
        other.Start();
        ADD_FAILURE() << "started without main.wrd";
    } catch (const FileError& error) {
        EXPECT_NE(std::string(error.what()).find("main.wrd"), std::string::npos);
    }
    EXPECT_EQ(other.Connection(), nullptr); // no bot was made
}

} // namespace
} // namespace velisara
