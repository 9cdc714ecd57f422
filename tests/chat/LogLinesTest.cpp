/*
 * Checks how chat text becomes one HTML log line, how that line reads as plain text on a console,
 * and how the smile table is loaded from an ini file. Text, colour, time and smile table go in
 * together, and the tests compare whole strings, so a single changed byte in the markup fails
 * them. The early cases hold the helpers of the test namespace to lines written out by hand. The
 * random comparison at the end then holds MakeLogLine to those helpers, so a deliberate change of
 * format has to be made in both builders and in the written lines.
 */
#include "chat/LogLines.h"

#include "core/Cp1251.h"
#include "support/LogLineReference.h"
#include "support/TempDir.h"

#include <random>

#include <gtest/gtest.h>

namespace velisara {
namespace {

// Passed to the builders and used in the expected lines. The plain-text tests spell the same time
// out as a literal, so the two have to change together.
const std::string Time = "14:03:27";

// The tail closes bold, italic and underline whether or not the body opened them, so an unclosed
// code such as "[b]bold" cannot spill its style into the next line of the log.
std::string Line(const std::string& colour, const std::string& body) {
    return "<font color=\"" + colour + "\">[" + Time + "] " + body + "</font></b></i></u><br>";
}

// The order of the list matters: the first entry is smile 1, and an earlier entry takes its text
// before a later one.
SmileTable Smiles(std::vector<Smile> smiles) {
    return SmileTable{std::move(smiles)};
}

TEST(FormatLogLine, TurnsTextIntoOneHtmlLine) {
    const SmileTable smile = Smiles({{":)", "smile.gif"}});
    const struct {
        const char* name;
        std::string text;
        std::string body; // empty: the whole line is empty
        // With ":)" listed before ":))", the text ":))" gives the first picture and a leftover
        // ")". With the two swapped, the longer code takes all three characters.
        SmileTable smiles;
    } cases[] = {
        {"worked example", cp1251("<Гость> Привет [b]всем[/b] :)"),
         cp1251("&lt;Гость&gt; Привет <b>всем</b> <img src=\"Smiles/smile.gif\" align=\"Middle\">"), smile},
        {"blank text", " \t\r\n \x01", "", smile},
        {"empty text", "", "", smile},
        {"typed tags are shown, codes become tags", "<b>x</b> [b]y[/b]", "&lt;b&gt;x&lt;/b&gt; <b>y</b>", {}},
        {"upper-case codes stay", "[B]x[/B] [I] [U]", "[B]x[/B] [I] [U]", {}},
        {"unclosed and lone codes", "[b]bold [/i]", "<b>bold </i>", {}},
        {"all six codes", "[i]a[/i][u]b[/u]", "<i>a</i><u>b</u>", {}},
        {"ampersand and quotes pass", "&amp; \"q\" 'a'", "&amp; \"q\" 'a'", {}},
        {"CR LF carries a time stamp",
         "one\r\ntwo\nthree\rfour",
         "one<br>[" + Time + "] two\nthree\rfour",
         {}},
        {"lower smile takes its text first", ":))", "<img src=\"Smiles/1.gif\" align=\"Middle\">)",
         Smiles({{":)", "1.gif"}, {":))", "2.gif"}})},
        {"with the numbers swapped", ":))", "<img src=\"Smiles/2.gif\" align=\"Middle\">",
         Smiles({{":))", "2.gif"}, {":)", "1.gif"}})},
        {"mask with angle brackets matches before escaping", "<3 x",
         "<img src=\"Smiles/heart.gif\" align=\"Middle\"> x", Smiles({{"<3", "heart.gif"}})},
        {"empty mask and missing file", "a:(b", "a<img src=\"Smiles/\" align=\"Middle\">b",
         Smiles({{"", "never.gif"}, {":(", ""}})},
        {"marker of smile 1 never matches inside the marker of smile 10", "ten one",
         "<img src=\"Smiles/f10\" align=\"Middle\"> <img src=\"Smiles/f1\" align=\"Middle\">",
         [] {
             // Ten entries are needed to have a two-digit number. If the marker of smile 1 matched
             // the start of the marker of smile 10, "ten" would come out as picture f1 with a
             // stray 0.
             SmileTable table;
             for (int n = 1; n <= 10; ++n) {
                 table.Smiles.push_back({n == 1    ? "one"
                                         : n == 10 ? "ten"
                                                   : "unused",
                                         "f" + std::to_string(n)});
             }
             return table;
         }()},
    };
    for (const auto& c : cases) {
        const std::string line = test::FormatLogLine(c.text, "fuchsia", Time, c.smiles);
        // An empty body expects no output at all, not an empty font element, so the wrapper is
        // left out here too.
        EXPECT_EQ(line, c.body.empty() ? "" : Line("fuchsia", c.body)) << c.name;
    }
}

TEST(FormatLogLine, ReplacementsDoNotRescanWhatTheyInserted) {
    // The search goes on after the inserted text, so three letters become six; rescanning "aa" for
    // "a" would never end. An empty pattern leaves the text as it is.
    EXPECT_EQ(ReplaceAll("aaa", "a", "aa"), "aaaaaa");
    EXPECT_EQ(ReplaceAll("aaaa", "aa", "b"), "bb");
    EXPECT_EQ(ReplaceAll("abc", "", "x"), "abc");
    // Formatting codes are replaced before the pictures go in, so a picture name stays as written.
    EXPECT_EQ(test::FormatLogLine("x:)", "blue", Time, Smiles({{":)", "[b].gif"}})),
              Line("blue", "x<img src=\"Smiles/[b].gif\" align=\"Middle\">"));
}

TEST(FormatLogLine, ALineOfSmilesShowsAHundredPicturesAndTheRestAsTyped) {
    const SmileTable smiles = Smiles({{":)", "smile.gif"}, {"<3", "heart.gif"}});
    const std::string picture = "<img src=\"Smiles/smile.gif\" align=\"Middle\">";
    std::string text;
    for (int i = 0; i < 8000; ++i) {
        text += i % 2 ? ":)" : "<3";
    }
    const std::string html = test::FormatLogLine(text, "fuchsia", Time, smiles);
    // The text is 16000 bytes. A hundred pictures of 43 bytes make 4300, and the other 7900 codes
    // make 27650, half of them growing from "<3" to "&lt;3". That is about 32000 with the wrapper,
    // under the limit of 48000.
    EXPECT_LT(html.size(), 3 * text.size()); // unbounded, it would be over 20 times the text
    std::string expected;
    // The hundred is one count for all masks together, taken in text order: here fifty hearts and
    // fifty smiles. Codes past it are still escaped like ordinary text.
    for (int i = 0; i < 8000; ++i) {
        expected += i >= 100 ? (i % 2 ? ":)" : "&lt;3")
                             : (i % 2 ? picture : "<img src=\"Smiles/heart.gif\" align=\"Middle\">");
    }
    EXPECT_EQ(html, Line("fuchsia", expected));
}

TEST(LoadSmiles, ReadsCountEntriesCappedAt512) {
    test::TempDir dir;
    std::filesystem::create_directory(dir / "Smiles");
    std::string ini = "[Options]\r\nCount=600\r\n";
    for (int n = 1; n <= 600; ++n) {
        ini += "[Smile" + std::to_string(n) + "]\r\nMask=m" + std::to_string(n) + "\r\nFile=f" +
               std::to_string(n) + ".gif\r\n";
    }
    test::WriteFile(dir / "Smiles" / "Smiles.ini", ini);
    const SmileTable table = LoadSmiles(dir.Path());
    // Section SmileN lands at index N-1, so the last entry kept is m512, and sections 513 to 600
    // are dropped although the file has them.
    ASSERT_EQ(table.SmileCount(), 512);
    EXPECT_EQ(table.Smiles[0], (Smile{"m1", "f1.gif"}));
    EXPECT_EQ(table.Smiles[511], (Smile{"m512", "f512.gif"}));

    // The missing Smile1 section still takes its place as an empty entry, which keeps the later
    // numbers in step with their sections. An empty mask matches nothing when a line is formatted.
    test::WriteFile(dir / "Smiles" / "Smiles.ini", "[Options]\r\nCount=2\r\n[Smile2]\r\nFile=only.gif\r\n");
    EXPECT_EQ(LoadSmiles(dir.Path()).Smiles, (std::vector<Smile>{{"", ""}, {"", "only.gif"}}));
    // A negative, non-numeric or empty count gives an empty table, and so does a missing directory
    // below; neither throws.
    for (const char* count : {"-3", "lots", ""}) {
        test::WriteFile(dir / "Smiles" / "Smiles.ini", std::string("[Options]\r\nCount=") + count + "\r\n");
        EXPECT_EQ(LoadSmiles(dir.Path()).SmileCount(), 0) << count;
    }
    EXPECT_EQ(LoadSmiles(dir / "nowhere").SmileCount(), 0);
}

TEST(LogLineAsPlainText, StripsMarkupDecodesEntitiesAndDefusesControls) {
    const std::string html = test::FormatLogLine(
        cp1251("<Вася> [b]жирно[/b] &amp; &#8364;\r\nвторая\x1b[31m"), "fuchsia", Time, {});
    // The typed "<" was escaped on the way in and is decoded back here, while the bold tags
    // vanish. The escape byte becomes "?", which leaves "[31m" as harmless ordinary text. An
    // unknown entity and "&#0;" stay as typed.
    EXPECT_EQ(LogLineAsPlainText(html), "[14:03:27] <Вася> жирно & €\n[14:03:27] вторая?[31m");
    EXPECT_EQ(LogLineAsPlainText("&bogus; &#0; &"), "&bogus; &#0; &");
    EXPECT_EQ(ConsoleText(cp1251("ok\x07\nЁ")), "ok?\nЁ");
}

// Written out by hand, not compared with the step-by-step line, which shares the code that decides it: every
// control character reaches a console as "?", whether it came as a byte or as an entity, and the characters
// around them as they are.
TEST(LogLineAsPlainText, EveryControlCharacterReachesTheConsoleAsAQuestionMark) {
    // The rows sit on the edges of the control ranges: 126 stays and 127 is replaced, 159 is
    // replaced and 160 stays as a no-break space. Tab is let through.
    const struct {
        // The literals are split after the hex escape because "b" is itself a hex digit and would
        // be read as part of it.
        std::string text; // CP1251
        std::string plain;
    } cases[] = {
        {"a\x01"
         "b",
         "a?b"},
        {"a\x1b"
         "b",
         "a?b"},
        {"a\x7f"
         "b",
         "a?b"},
        {"a&#127;b", "a?b"},
        {"a&#x85;b", "a?b"},
        {"a&#159;b", "a?b"},
        {"a&#160;b", "a\u00a0b"},
        {"a~b", "a~b"},
        {"a\tb", "a\tb"},
        {cp1251("ё\x7f"), "ё?"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(MakeLogLine(c.text, "red", Time, {}).Plain, "[14:03:27] " + c.plain) << c.text;
        EXPECT_EQ(ConsoleText(c.text).find('\x7f'), std::string::npos) << c.plain;
    }
}

} // namespace
} // namespace velisara

namespace velisara {
namespace {

// The log line made in one go is the step-by-step one, byte for byte, in the window and on the console:
// random lines of the pieces where the two could part (codes, escapes, entities, line breaks, smile codes
// that overlap or hold "<", "&" and the marker's own bytes).
TEST(MakeLogLine, EqualsTheStepByStepLineForLinesOfTrickyPieces) {
    SmileTable smiles;
    // The masks are chosen to compete with other steps: "[b]" with the formatting codes, "\r\n:"
    // with the line break, "&lt" with the escape of "<", and ":)" with the longer ":))" after it.
    for (const char* mask :
         {":)", ":))", ")x", "<3", "&lt", "\x12", "Smile1", "", ":-(", "[b]", "\r\n:", ";)"}) {
        smiles.Smiles.push_back({mask, std::string("pic") + std::to_string(smiles.Smiles.size()) + ".gif"});
    }
    // Some pieces are halves that only mean something when drawn side by side, such as "&l" with
    // "t;" or "[b" with "]", so codes and entities also arise across the joins.
    const std::vector<std::string> pieces = {
        "a",      " ",       "Вася", "<",   ">",  "&",    "&lt;", "&amp;", "&#10;", "&#x41;", "&nbsp;",
        ";",      "\r\n",    "\r",   "\n",  "\t", "\x01", "\x7f", "\x98",  "[b]",   "[/b]",   "[i]",
        "[/u]",   "[",       "]",    "/",   ":)", ":))",  ")",    ":",     "x",     "<3",     "\x12",
        "Smile1", "Smile12", "12",   ":-(", ";)", "&l",   "t;",   "[b",    "]"};
    // The fixed seed makes a failing round come up again on the next run with the same standard
    // library.
    std::mt19937 random(20261224);
    std::uniform_int_distribution<std::size_t> piece(0, pieces.size() - 1);
    // A length of zero is drawn too, so the empty text is among the rounds.
    std::uniform_int_distribution<int> length(0, 14);
    for (int round = 0; round < 20000; ++round) {
        std::string text;
        for (int n = length(random); n > 0; --n) {
            text += Utf8ToCp1251(pieces[piece(random)]);
        }
        // Each text also runs with an empty table, where the smile codes and marker bytes must
        // pass as plain text.
        for (const SmileTable& table : {smiles, SmileTable{}}) {
            const LogLine fast = MakeLogLine(text, "navy", "12:34:56", table);
            const LogLine reference = test::MakeLogLineStepByStep(text, "navy", "12:34:56", table);
            ASSERT_EQ(fast.Html, reference.Html) << "text: " << ::testing::PrintToString(text);
            ASSERT_EQ(fast.Plain, reference.Plain) << "text: " << ::testing::PrintToString(text);
            ASSERT_EQ(test::FormatLogLine(text, "navy", "12:34:56", table), reference.Html);
        }
    }
    // A marker typed in the text, with no smile code in the line (the fuzzer's find).
    const SmileTable plain{{{":)", "a.gif"}, {";)", "b.gif"}, {":(", "c.gif"}}};
    // The typed numbers 1 to 3 all exist in this table of three, so a typed marker looks just like
    // one for a real picture.
    for (const std::string text : {"\x12Smile1\x12 and \x12Smile3\x12", "x\x12Smile2\x12"}) {
        EXPECT_EQ(MakeLogLine(text, "red", "01:02:03", plain).Html,
                  test::MakeLogLineStepByStep(text, "red", "01:02:03", plain).Html);
    }
    // A line of many smiles takes the path of its own (a hundred pictures, then codes).
    std::string many;
    // This gives 300 codes, well over the hundred that become pictures, so both sides of the limit
    // are compared.
    for (int i = 0; i < 150; ++i) {
        many += ":) <3 ";
    }
    EXPECT_EQ(MakeLogLine(many, "red", "01:02:03", smiles).Html,
              test::MakeLogLineStepByStep(many, "red", "01:02:03", smiles).Html);
}

} // namespace
} // namespace velisara
