/*
 * Checks how the bot's settings are read from Velisara.ini and how the window's place is written
 * back. Reading never needs a complete file: a missing file, key or number falls back to a default
 * key by key. Writing touches the window values alone.
 */
#include "chat/Settings.h"

#include "core/Cp1251.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

namespace velisara {
namespace {

using test::TempDir;
using test::WriteFile;

// CompName and ProtocolCompName come from the same key but have different defaults, so they differ
// only while that key is missing.
TEST(Settings, MissingFileGivesEveryDefault) {
    TempDir dir;
    const Settings settings = ReadSettings(dir / "Velisara.ini");
    EXPECT_EQ(settings.CompName, cp1251("192.168.1.13/HOME/Тэлина"));
    EXPECT_EQ(settings.ProtocolCompName, "127.0.0.1/LOCALHOST");
    EXPECT_EQ(settings.Login, cp1251("Тэлина"));
    EXPECT_EQ(settings.HelloMSG, cp1251("Вот и я пришла!! :)"));
    EXPECT_EQ(settings.AwayMSG, cp1251("Velisara получает сообщение"));
    EXPECT_EQ(settings.ShutdownPhrase, "");
    EXPECT_EQ(settings.ProtocolKey, "pruvo");
    // The order is left, top, width, height and tree width.
    EXPECT_EQ(settings.Geometry, (WindowGeometry{300, 300, 500, 300, 150}));
    EXPECT_EQ(settings.ServerPort, 6666);
}

TEST(Settings, KeysThatArePresentWinAndTheOthersKeepTheirDefaults) {
    TempDir dir;
    // Section and key names are in mixed case on purpose. "abc" is no number, so Width keeps 500,
    // and "$40" is hexadecimal: 4 * 16 = 64.
    WriteFile(dir / "Velisara.ini", cp1251("[user]\r\ncompname=10.0.0.5/HOME/Бот\r\nLOGIN=Гость\r\n"
                                           "[Window]\r\nLeft=10\r\nWidth=abc\r\nTreeWidth=$40\r\n"
                                           "[Connection]\r\nServerPort=letters\r\nServer=10.1.1.1\r\n"
                                           "ProtocolKey=secret key\r\n[User]\r\nShutdownPhrase=x\r\n"));
    const Settings settings = ReadSettings(dir / "Velisara.ini");
    // Both readings of "CompName" see the setting when it is there.
    EXPECT_EQ(settings.CompName, cp1251("10.0.0.5/HOME/Бот"));
    EXPECT_EQ(settings.ProtocolCompName, cp1251("10.0.0.5/HOME/Бот"));
    EXPECT_EQ(settings.Login, cp1251("Гость"));
    EXPECT_EQ(settings.HelloMSG, cp1251("Вот и я пришла!! :)"));
    EXPECT_EQ(settings.Geometry, (WindowGeometry{10, 300, 500, 300, 64}));
    EXPECT_EQ(settings.ServerPort, 6666); // letters give the default; "Server" is never used
    EXPECT_EQ(settings.ProtocolKey, "secret key");
    // The first "User" section is the one that counts.
    EXPECT_EQ(settings.ShutdownPhrase, "");
}

TEST(Settings, WindowValuesAreWrittenInPlace) {
    TempDir dir;
    // Left and Top exist and are replaced where they stand; the other three are missing and must
    // go to the end of [Window], not to the end of the file.
    const std::string before =
        "[User]\r\nLogin=me\r\n[Window]\r\nLeft=1\r\nTop=2\r\n[Connection]\r\nServerPort=7\r\n";
    WriteFile(dir / "Velisara.ini", before);
    WriteWindowSettings(dir / "Velisara.ini", {11, 22, 640, 480, 99});
    EXPECT_EQ(
        test::ReadFile(dir / "Velisara.ini"),
        "[User]\r\nLogin=me\r\n[Window]\r\nLeft=11\r\nTop=22\r\nWidth=640\r\nHeight=480\r\nTreeWidth=99\r\n"
        "[Connection]\r\nServerPort=7\r\n");
}

} // namespace
} // namespace velisara
