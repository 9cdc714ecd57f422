#include "core/IniFile.h"

#include "core/Cp1251.h"
#include "core/KeptIniFile.h"
#include "support/TempDir.h"

#include <atomic>
#include <csignal>
#include <fcntl.h>
#include <pwd.h>
#include <random>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include <gtest/gtest.h>

namespace velisara {
namespace {

using test::ReadFile;
using test::TempDir;
using test::WriteFile;

class IniFileTest : public ::testing::Test {
protected:
    TempDir dir;
    std::filesystem::path path = dir / "Velisara.ini";
    IniFile ini{path};
};

// Comments, blank lines, odd spacing and mixed line ends that a write must leave alone.
const std::string Fixture = "; written by hand\r\n"
                            "[User]\r\n"
                            "Login = Guest \r\n"
                            "HelloMSG=hi there\n"
                            "\r\n"
                            "[Window]\r\n"
                            "Left=300\r\n"
                            "Top=300\r\n"
                            "\r\n"
                            "\r\n"
                            "[Connection]\r\n"
                            "ServerPort=6666";

TEST_F(IniFileTest, ReadsValuesWithBlanksDroppedAndDefaultsForWhatIsMissing) {
    WriteFile(path, Fixture);
    EXPECT_EQ(ini.ReadString("User", "Login", "x"), "Guest");
    EXPECT_EQ(ini.ReadString("User", "HelloMSG", "x"), "hi there");
    EXPECT_EQ(ini.ReadString("User", "AwayMSG", "default"), "default");
    EXPECT_EQ(ini.ReadString("Nowhere", "Login", "default"), "default");
    EXPECT_EQ(ini.ReadInteger("Window", "Left", 1), 300);
    EXPECT_EQ(ini.ReadInteger("Connection", "ServerPort", 1), 6666);
    EXPECT_EQ(ini.ReadInteger("User", "Login", 42), 42);
    EXPECT_EQ(IniFile(dir / "missing.ini").ReadString("User", "Login", "none"), "none");

    // Tabs are blanks too, around names and values; a value of blanks only is empty.
    const IniDocument tabs("[ A\t]\r\n\t Key \t=\t value \t\r\nEmpty= \t \r\n");
    EXPECT_EQ(tabs.ReadString(" a", "\tkey ", "x"), "value");
    EXPECT_EQ(tabs.ReadString("A", "Empty", "x"), "");
}

TEST(IniDocument, AKeyIsFoundOnlyOnAKeyLineOfItsWholeName) {
    const std::pair<std::string, std::string> cases[] = {
        {"Posts=5", "5"},      {" \tposts \t= 7 ", "7"}, {"Posts=", ""},       {"Posts==2", "=2"},
        {"; Posts=1", "none"}, {";Posts=1", "none"},     {"Posts2=5", "none"}, {"Post=5", "none"},
        {"Posts", "none"},     {"=Posts", "none"},       {"Po sts=3", "none"}, {"Posts x=3", "none"},
    };
    for (const auto& [line, value] : cases) {
        const IniDocument document("[S]\r\n" + line + "\r\n");
        EXPECT_EQ(document.ReadString("S", "Posts", "none"), value) << line;
    }
    // A name asked for with blanks or an "=" of its own is compared as the line's name is.
    const IniDocument odd("[S]\r\nPo sts=3\r\nA=B=C\r\n");
    EXPECT_EQ(odd.ReadString("S", " Po sts ", "none"), "3");
    EXPECT_EQ(odd.ReadString("S", "A=B", "none"), "none");
    EXPECT_EQ(odd.ReadString("S", "A", "none"), "B=C");
}

TEST_F(IniFileTest, NamesCompareWithoutRegardToCaseInLatinAndCyrillic) {
    WriteFile(path, cp1251("[Раздел Ёлки]\r\nКлюч=значение\r\n[USER]\r\nlogin=me\r\n"));
    EXPECT_EQ(ini.ReadString(cp1251("рАЗДЕЛ ёЛКИ"), cp1251("КЛЮЧ"), ""), cp1251("значение"));
    EXPECT_EQ(ini.ReadString("user", "LOGIN", ""), "me");
    ini.WriteString("User", "Login", "you");
    EXPECT_EQ(ReadFile(path), cp1251("[Раздел Ёлки]\r\nКлюч=значение\r\n[USER]\r\nlogin=you\r\n"));
}

TEST_F(IniFileTest, ReadsFilesWithLfOrCrLineEnds) {
    for (const std::string end : {"\n", "\r", "\r\n"}) {
        WriteFile(path, "[A]" + end + "k=1" + end + "[B]" + end + "k=2" + end);
        EXPECT_EQ(ini.ReadString("A", "k", ""), "1") << end.size();
        EXPECT_EQ(ini.ReadString("B", "k", ""), "2");
    }
}

TEST_F(IniFileTest, WriteReplacesTheValueInPlaceAndKeepsEveryOtherByte) {
    WriteFile(path, Fixture);
    ini.WriteString("User", "login", "Тэлина");
    ini.WriteInteger("Window", "Top", -5);
    ini.WriteInteger("Connection", "ServerPort", 7000);
    EXPECT_EQ(ReadFile(path), "; written by hand\r\n"
                              "[User]\r\n"
                              "Login =Тэлина\r\n"
                              "HelloMSG=hi there\n"
                              "\r\n"
                              "[Window]\r\n"
                              "Left=300\r\n"
                              "Top=-5\r\n"
                              "\r\n"
                              "\r\n"
                              "[Connection]\r\n"
                              "ServerPort=7000");
}

TEST_F(IniFileTest, MissingKeyGoesToTheEndOfItsSectionAndMissingSectionToTheEndOfTheFile) {
    WriteFile(path, Fixture);
    ini.WriteString("User", "AwayMSG", "away");
    ini.WriteInteger("Window", "Width", 500);
    ini.WriteString("Connection", "Server", "127.0.0.1");
    ini.WriteString("New", "Key", "v");
    EXPECT_EQ(ReadFile(path), "; written by hand\r\n"
                              "[User]\r\n"
                              "Login = Guest \r\n"
                              "HelloMSG=hi there\n"
                              "AwayMSG=away\r\n"
                              "\r\n"
                              "[Window]\r\n"
                              "Left=300\r\n"
                              "Top=300\r\n"
                              "Width=500\r\n"
                              "\r\n"
                              "\r\n"
                              "[Connection]\r\n"
                              "ServerPort=6666\r\n"
                              "Server=127.0.0.1\r\n"
                              "[New]\r\n"
                              "Key=v\r\n");
}

TEST_F(IniFileTest, MissingFileIsCreated) {
    ini.WriteInteger("Window", "Left", 10);
    ini.WriteInteger("Window", "Top", 20);
    EXPECT_EQ(ReadFile(path), "[Window]\r\nLeft=10\r\nTop=20\r\n");
}

TEST_F(IniFileTest, SectionExistsOnlyWithAtLeastOneKey) {
    WriteFile(path, "[Empty]\r\n; comment\r\n\r\n[Full]\r\nk=\r\n[Last]\r\n");
    EXPECT_FALSE(ini.SectionExists("Empty"));
    EXPECT_TRUE(ini.SectionExists("full"));
    EXPECT_FALSE(ini.SectionExists("Last"));
    EXPECT_FALSE(ini.SectionExists("Missing"));
    EXPECT_FALSE(IniFile(dir / "missing").SectionExists("Full"));
}

TEST(ParseIniInteger, AcceptsDecimalWithSignAndHexadecimal) {
    const struct {
        const char* text;
        std::optional<std::int32_t> value;
    } cases[] = {
        {"0", 0},
        {"42", 42},
        {"+42", 42},
        {"-42", -42},
        {"007", 7},
        {"2147483647", 2147483647},
        {"-2147483648", INT32_MIN},
        {"2147483648", std::nullopt},
        {"99999999999999999999", std::nullopt},
        {"0x1F", 31},
        {"0X1f", 31},
        {"$ff", 255},
        {"$7FFFFFFF", 2147483647},
        {"$100000000", std::nullopt},
        {"0x", std::nullopt},
        {"$", std::nullopt},
        {"-0x10", std::nullopt},
        {"$-1", std::nullopt},
        {"", std::nullopt},
        {"+", std::nullopt},
        {"--1", std::nullopt},
        {"+-1", std::nullopt},
        {"12a", std::nullopt},
        {"1 2", std::nullopt},
        {"abc", std::nullopt},
        {"1.5", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ParseIniInteger(c.text), c.value) << '"' << c.text << '"';
    }
}

TEST_F(IniFileTest, BatchUpdateGivesTheSameFileAsKeyByKeyWrites) {
    const std::string store = "preamble\r\n\r\n\r\n\r\n\r\n"
                              "\r\n[Guest]\r\nFrom=pc1\r\nPosts=1\r\nSymbols=5\r\nQuests=0\r\nExcls=0\r\n"
                              "GoodSmiles=0\r\nBadSmiles=0\r\n"
                              "\r\n[Other]\r\nFrom=pc2\r\nPosts=3\r\nSymbols=30\r\nQuests=1\r\nExcls=0\r\n"
                              "GoodSmiles=2\r\nBadSmiles=0\r\n";
    const std::filesystem::path one = dir / "one";
    const std::filesystem::path batch = dir / "batch";
    WriteFile(one, store);
    WriteFile(batch, store);
    const std::pair<const char*, std::int32_t> changes[] = {
        {"Posts", 4},      {"Symbols", 41},  {"Quests", 2}, {"Excls", 1},
        {"GoodSmiles", 3}, {"BadSmiles", 1}, {"NewKey", 12}};
    for (const auto& [key, value] : changes) {
        IniFile(one).WriteInteger("other", key, value);
    }
    IniFile(one).WriteString("Fresh", "Posts", "1");
    IniFile(batch).Update([&](IniDocument& document) {
        EXPECT_EQ(document.ReadInteger("other", "Posts", 0), 3);
        for (const auto& [key, value] : changes) {
            document.WriteInteger("other", key, value);
        }
        document.WriteString("Fresh", "Posts", "1");
    });
    EXPECT_EQ(ReadFile(batch), ReadFile(one));
    EXPECT_EQ(IniFile(batch).ReadInteger("Other", "GoodSmiles", 0), 3);
}

TEST(IniDocument, ManyEditsOfOneDocumentMatchTheSameEditsOnFreshCopies) {
    // One document takes a long mixed run of edits (values growing and shrinking, new keys, new sections,
    // appended text) and must read and end up exactly like a document made anew from the text before every
    // edit.
    std::mt19937 random(11);
    IniDocument kept(Fixture);
    std::string text = Fixture;
    const char* sections[] = {"User", "Window", "Connection", "New", "window", "Rec"};
    const char* keys[] = {"Login", "Left", "Top", "ServerPort", "Extra", "HelloMSG"};
    for (int step = 0; step < 400; ++step) {
        const std::string section = sections[random() % 6];
        const std::string key = keys[random() % 6];
        // Short values often keep their length, as counts do; long ones shift the lines after them.
        const std::string value(random() % (step % 2 ? 3 : 12), static_cast<char>('a' + random() % 26));
        IniDocument fresh(text);
        if (random() % 5 == 0) {
            // Appended text: whole records, and pieces that continue or end the last line.
            const char* tails[] = {"\r\n[Rec]\r\nPosts=1\r\n",
                                   "[New]\r\nExtra=5\r\n",
                                   "tail",
                                   "\n",
                                   "\r",
                                   "\r\n",
                                   "Extra=9\r\n",
                                   "Left=1\r\n"};
            const std::string tail = tails[random() % 8];
            kept.Append(tail);
            fresh.Append(tail);
        } else {
            kept.WriteString(section, key, value);
            fresh.WriteString(section, key, value);
        }
        text = fresh.Text();
        ASSERT_EQ(kept.Text(), text) << "step " << step;
        const IniDocument reread(text);
        for (const char* probeSection : sections) {
            for (const char* probe : keys) {
                ASSERT_EQ(kept.Find(probeSection, probe), reread.Find(probeSection, probe))
                    << "step " << step << ": [" << probeSection << "] " << probe;
            }
        }
    }
}

TEST(IniDocument, AppendedLinesJoinTheLastSectionOrMakeNewOnes) {
    IniDocument store("[A]\r\nx=1\r\n");
    EXPECT_EQ(store.Find("A", "x"), "1"); // the last section, now looked up
    store.Append("y=2\r\n");
    EXPECT_EQ(store.Find("A", "y"), "2");
    store.Append("[B]\r\nz=3");
    store.Append("4\r\n"); // continues the last line
    EXPECT_EQ(store.Find("B", "z"), "34");
    store.WriteString("A", "y", "5");
    EXPECT_EQ(store.Text(), "[A]\r\nx=1\r\ny=5\r\n[B]\r\nz=34\r\n");
}

TEST_F(IniFileTest, WritesRefuseLineBreaksThatWouldMakeOtherKeys) {
    WriteFile(path, Fixture);
    EXPECT_THROW(ini.WriteString("User", "Login", "x\r\nAwayMSG=injected"), FileError);
    EXPECT_THROW(ini.WriteString("Us\ner", "Login", "x"), FileError);
    EXPECT_THROW(ini.WriteString("User", "Lo\rgin", "x"), FileError);
    EXPECT_EQ(ReadFile(path), Fixture);
}

// Runs body in a child process and returns its exit status: the child may drop privileges or lower its
// limits without touching the test process.
template <typename Body>
int InChild(Body body) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::_exit(body());
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 100 + WTERMSIG(status);
}

// 0: the write failed with FileError; 1: it succeeded; 2: something else went wrong.
int TryWrite(const std::filesystem::path& path, const std::string& value) {
    try {
        IniFile(path).WriteString("User", "Login", value);
        return 1;
    } catch (const FileError&) {
        return 0;
    } catch (...) {
        return 2;
    }
}

TEST_F(IniFileTest, WriteIntoReadOnlyFolderFailsAndKeepsTheOldFile) {
    WriteFile(path, Fixture);
    ::chmod(path.c_str(), 0644);
    ::chmod(dir.Path().c_str(), 0555);
    const int result = InChild([&] {
        // Permissions do not hold back the superuser: act as an ordinary user instead.
        if (::geteuid() == 0) {
            const passwd* nobody = ::getpwnam("nobody");
            if (!nobody || ::setgid(nobody->pw_gid) != 0 || ::setuid(nobody->pw_uid) != 0) {
                return 3;
            }
        }
        return TryWrite(path, "changed");
    });
    ::chmod(dir.Path().c_str(), 0700);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(ReadFile(path), Fixture);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 1);
}

TEST_F(IniFileTest, WriteThatRunsOutOfSpaceFailsAndLeavesNoHalfFile) {
    WriteFile(path, Fixture);
    const int result = InChild([&] {
        // A file size limit makes the write fail part-way, as a full disk does.
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{4096, 4096};
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) {
            return 3;
        }
        return TryWrite(path, std::string(10000, 'x'));
    });
    EXPECT_EQ(result, 0);
    EXPECT_EQ(ReadFile(path), Fixture);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 1);
}

TEST_F(IniFileTest, WriteKeepsTheFilePermissions) {
    WriteFile(path, Fixture);
    ::chmod(path.c_str(), 0640);
    ini.WriteString("User", "Login", "x");
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
}

// A save keeps the file's owner and group: root saving a file of the service's user (a password set with
// sudo) leaves it the service's. A user who may write the folder but not own another's file is refused
// with the reason, and the file stays as it was. Root's half needs root; the other runs in a child as nobody.
TEST_F(IniFileTest, WriteKeepsTheFilesOwnerOrRefusesSayingWhy) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "another user's file needs root to make";
    }
    WriteFile(path, Fixture);
    ASSERT_EQ(::chown(path.c_str(), 65534, 65534), 0);
    ini.WriteString("User", "Login", "x");
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 65534u);
    EXPECT_EQ(st.st_gid, 65534u);
    KeptIniFile kept(path, false);
    kept.Update([](IniDocument& store) { store.WriteInteger("Window", "Left", 1); });
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 65534u) << "the kept stores' save too";

    // Root's file in a folder nobody may write: nobody's save is refused.
    ASSERT_EQ(::chown(path.c_str(), 0, 0), 0);
    ASSERT_EQ(::chown(dir.Path().c_str(), 65534, 65534), 0);
    const std::string before = ReadFile(path);
    const int status = InChild([&] {
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) {
            return 90;
        }
        try {
            IniFile(path).WriteString("User", "Login", "taken over");
            return 1;
        } catch (const FileError& refused) {
            return std::string(refused.what()).find("файл принадлежит другому пользователю (uid 0)") !=
                           std::string::npos
                       ? 0
                       : 2;
        }
    });
    EXPECT_EQ(status, 0);
    EXPECT_EQ(ReadFile(path), before);
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 0u);
}

// A save writes beside the file under a name of its own; a file or link already at that name (left by an
// earlier process of the same number, or put there) is neither written through nor replaced.
TEST_F(IniFileTest, WriteLeavesAloneWhatIsAlreadyAtItsTemporaryName) {
    WriteFile(path, Fixture);
    const std::filesystem::path taken = path.string() + ".tmp-" + std::to_string(::getpid()) + "-0";
    const std::filesystem::path target = dir / "elsewhere";
    std::filesystem::create_symlink(target, taken);
    ini.WriteString("User", "Login", "y");
    EXPECT_EQ(ini.ReadString("User", "Login", ""), "y");
    EXPECT_TRUE(std::filesystem::is_symlink(taken));
    EXPECT_FALSE(std::filesystem::exists(target));
    std::filesystem::remove(taken);
    WriteFile(taken, "left behind");
    ini.WriteString("User", "Login", "z");
    EXPECT_EQ(ReadFile(taken), "left behind");
    EXPECT_EQ(ini.ReadString("User", "Login", ""), "z");
}

// An administrator's file kept elsewhere and linked into the home: a save changes the file the link leads
// to, beside it, and the link stays; a write that changes nothing writes nothing.
TEST_F(IniFileTest, AWriteThroughALinkChangesItsTargetAndKeepsTheLink) {
    const TempDir elsewhere;
    const std::filesystem::path target = elsewhere / "real.ini";
    WriteFile(target, Fixture);
    std::filesystem::create_symlink(target, path);
    ini.WriteString("User", "Login", "x");
    EXPECT_TRUE(std::filesystem::is_symlink(path));
    EXPECT_EQ(IniFile(target).ReadString("User", "Login", ""), "x");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(elsewhere.Path()), {}), 1);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 1);
    // A relative link, through another link.
    std::filesystem::remove(path);
    std::filesystem::create_symlink("linked.ini", path);
    std::filesystem::create_symlink(std::filesystem::relative(target, dir.Path()), dir / "linked.ini");
    ini.WriteString("User", "Login", "y");
    EXPECT_TRUE(std::filesystem::is_symlink(path));
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "linked.ini"));
    EXPECT_EQ(IniFile(target).ReadString("User", "Login", ""), "y");

    // A link to a file that is not the bot's user's is replaced, and that file is never written.
    if (::geteuid() == 0) { // only root can give a file to another user
        const std::filesystem::path others = elsewhere / "others.ini";
        WriteFile(others, Fixture);
        ASSERT_EQ(::chown(others.c_str(), 65534, 65534), 0);
        std::filesystem::remove(dir / "linked.ini");
        std::filesystem::create_symlink(others, dir / "linked.ini");
        ini.WriteString("User", "Login", "z");
        EXPECT_FALSE(std::filesystem::is_symlink(path));
        EXPECT_EQ(ReadFile(others), Fixture);
        EXPECT_EQ(ini.ReadString("User", "Login", ""), "z");
        std::filesystem::remove(path);
        std::filesystem::create_symlink(target, path);
    }

    const auto before = std::filesystem::last_write_time(target);
    std::filesystem::last_write_time(target, before - std::chrono::hours(1));
    ini.WriteString("User", "Login", "y");
    ini.Update([](IniDocument& document) { document.WriteInteger("Window", "Left", 300); });
    EXPECT_EQ(std::filesystem::last_write_time(target), before - std::chrono::hours(1));
}

TEST_F(IniFileTest, UnreadableFileIsAnErrorNotAnEmptyFile) {
    std::filesystem::create_directory(path); // a folder where the file should be
    EXPECT_THROW(ini.ReadString("User", "Login", ""), FileError);
    EXPECT_THROW(ini.WriteString("User", "Login", "x"), FileError);
}

// The fixture with one text replaced.
std::string FixtureWith(const std::string& from, const std::string& to) {
    std::string text = Fixture;
    return text.replace(text.find(from), from.size(), to);
}

// The kept document must never write over what someone else put into the file, however alike in size.
TEST_F(IniFileTest, AKeptStoreTakesInEveryChangeMadeToItsFileByOthers) {
    WriteFile(path, Fixture);
    KeptIniFile kept(path, false);
    const auto add = [&](const char* key) {
        kept.Update([&](IniDocument& store) {
            store.WriteInteger("Window", key, store.ReadInteger("Window", key, 0) + 1);
        });
    };
    add("Left");
    EXPECT_EQ(ReadFile(path), FixtureWith("Left=300", "Left=301"));
    // Rewritten in place with the same size (the kernel gives a write after a look at the file a new time):
    // the next update starts from the new bytes.
    WriteFile(path, FixtureWith("Left=300", "Left=500"));
    add("Left");
    EXPECT_EQ(ReadFile(path), FixtureWith("Left=300", "Left=501"));
    // A store removed by the operator is a missing file again, and comes back with just the new key.
    std::filesystem::remove(path);
    kept.Edit([](IniDocument& store) { EXPECT_TRUE(store.Text().empty()); });
    EXPECT_FALSE(kept.Existed());
    add("Top");
    EXPECT_TRUE(kept.Existed());
    EXPECT_EQ(ReadFile(path), "[Window]\r\nTop=1\r\n");
}

TEST_F(IniFileTest, AKeptStoreMakesItsWaitingChangesAgainOnTheFileAsItStandsAtTheSave) {
    KeptIniFile kept(path, false);
    const KeptIniFile::Change add = [](IniDocument& store) {
        store.WriteInteger("Window", "Left", store.ReadInteger("Window", "Left", 0) + 1);
    };
    // Reading alone writes nothing: no file is made.
    kept.Update([](IniDocument& store) { EXPECT_EQ(store.ReadInteger("Window", "Left", 0), 0); });
    EXPECT_FALSE(std::filesystem::exists(path));
    kept.Edit(add);
    WriteFile(path, Fixture);
    kept.Edit(add);
    kept.SavePending();
    EXPECT_EQ(ReadFile(path), FixtureWith("Left=300", "Left=302"));
    // Removed before the save: the waiting changes make the file anew.
    kept.Edit(add);
    std::filesystem::remove(path);
    kept.SavePending();
    EXPECT_EQ(ReadFile(path), "[Window]\r\nLeft=1\r\n");
}

TEST_F(IniFileTest, AKeptStoreWhoseSaveFailedStartsAgainFromTheFile) {
    WriteFile(path, Fixture);
    KeptIniFile kept(path, false);
    // A change that fails half way leaves the kept text changed and the file as it was, as a failed save
    // does.
    EXPECT_THROW(kept.Update([](IniDocument& store) {
        store.WriteString("User", "Login", "half");
        throw FileError("failed");
    }),
                 FileError);
    EXPECT_EQ(ReadFile(path), Fixture);
    kept.Update([](IniDocument& store) { store.WriteString("Window", "Top", "7"); });
    EXPECT_EQ(ReadFile(path), FixtureWith("Top=300", "Top=7"));
}

// A store on a full disk (a file size limit below the store's size fails its saves, as a full disk does)
// and one that cannot be read: the counts made meanwhile are written by the first save that succeeds, on
// top of what the file then holds, and past MostWaitingChanges they are lost and counted. Run in a child,
// whose limits the test process does not share; its status is the first check that failed.
TEST_F(IniFileTest, AKeptStoreThatCannotBeSavedKeepsItsCountsForTheNextSaveThatSucceeds) {
    WriteFile(path, Fixture);
    const int failed = InChild([&]() -> int {
        std::signal(SIGXFSZ, SIG_IGN);
        const auto limitFileSize = [](rlim_t bytes) {
            const rlimit limit{bytes, RLIM_INFINITY};
            return ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
        };
        const auto left = [&] { return IniDocument::Load(path).ReadInteger("Window", "Left", 0); };
        KeptIniFile kept(path, false);
        const KeptIniFile::Change add = [](IniDocument& store) {
            store.WriteInteger("Window", "Left", store.ReadInteger("Window", "Left", 0) + 1);
        };
        if (!limitFileSize(16)) {
            return 90;
        }
        for (int i = 0; i < 3; ++i) {
            kept.Edit(add);
            try {
                kept.SavePending();
                return 1; // a save past the limit went through
            } catch (const FileError&) {
            }
        }
        if (!kept.Pending() || left() != 300) {
            return 2;
        }
        // The disk has room again, and the operator edited the store meanwhile.
        if (!limitFileSize(RLIM_INFINITY)) {
            return 90;
        }
        WriteFile(path, FixtureWith("Left=300", "Left=500"));
        kept.Update(add);
        if (kept.Pending() || left() != 504) {
            return 3;
        }
        // A store that cannot be read (a folder in its place): the change waits, not yet made.
        std::filesystem::remove(path);
        std::filesystem::create_directory(path);
        try {
            kept.Update(add);
            return 4;
        } catch (const FileError&) {
        }
        std::filesystem::remove(path);
        WriteFile(path, Fixture);
        kept.Update(add);
        if (left() != 302) {
            return 5;
        }
        // Too many waiting: the first MostWaitingChanges are kept, the rest lost and counted.
        if (!limitFileSize(16)) {
            return 90;
        }
        constexpr std::size_t most = KeptIniFile::MostWaitingChanges;
        std::size_t refused = 0;
        for (std::size_t i = 0; i < most + 5; ++i) {
            try {
                kept.Edit(add);
            } catch (const FileError&) {
                ++refused;
            }
        }
        if (refused != 5 || kept.TakeLostChanges() != 5) {
            return 6;
        }
        if (!limitFileSize(RLIM_INFINITY)) {
            return 90;
        }
        kept.SavePending();
        if (left() != 302 + static_cast<int>(most) || kept.TakeLostChanges() != 0) {
            return 7;
        }
        return 0;
    });
    EXPECT_EQ(failed, 0);
}

// A kept store saved as often as it can be (a busy chat's counts) while someone edits it 500 times the way
// an editor does, reading it, changing it and renaming his copy over it: no edit is written over. Each edit
// adds a key of its own; a lost one is missing at the end (the next edit reads the file without it).
TEST_F(IniFileTest, AKeptStoreSavingWithoutPauseWritesOverNoEditRenamedIn) {
    std::string records;
    for (int i = 0; i < 3000; ++i) {
        records += "[user " + std::to_string(i) + "]\r\nPosts=" + std::to_string(i) + "\r\nSmiles=0\r\n\r\n";
    }
    WriteFile(path, records); // about 100 KB: a save takes a while, as a real store's does
    std::atomic<bool> editing = true;
    std::atomic<int> saves = 0;
    std::thread bot([&] {
        KeptIniFile kept(path, false);
        while (editing) {
            try {
                kept.Update([](IniDocument& store) {
                    store.WriteInteger("Bot", "Count", store.ReadInteger("Bot", "Count", 0) + 1);
                });
                ++saves;
            } catch (const FileError&) {
            }
        }
    });
    std::mt19937 random(7);
    const std::filesystem::path copy = dir / "Velisara.ini.edit";
    constexpr int Edits = 500;
    for (int i = 0; i < Edits; ++i) {
        IniDocument edited(ReadFile(path));
        edited.WriteInteger("Edits", "e" + std::to_string(i), 1);
        WriteFile(copy, edited.Text());
        std::filesystem::rename(copy, path);
        std::this_thread::sleep_for(std::chrono::microseconds(random() % 1500));
    }
    editing = false;
    bot.join();
    const IniDocument final(ReadFile(path));
    int lost = 0;
    for (int i = 0; i < Edits; ++i) {
        lost += final.ReadInteger("Edits", "e" + std::to_string(i), 0) != 1;
    }
    EXPECT_EQ(lost, 0) << "of " << Edits << " edits, over " << saves << " saves";
    EXPECT_GT(saves, Edits); // the saves did race the edits
    EXPECT_EQ(final.ReadInteger("user 2999", "Posts", 0), 2999);
}

TEST(AddToStoredCount, ACountStopsAtTheLargestStoredNumberInsteadOfTurningNegative) {
    const struct {
        std::int32_t Value;
        std::size_t Amount;
        std::int32_t Sum;
    } cases[] = {
        {0, 1, 1},
        {41, 1, 42},
        {2147483646, 1, 2147483647},
        {2147483647, 1, 2147483647},
        {2147483000, 5000, 2147483647},
        {0, std::size_t(1) << 40, 2147483647},
        {-5, 2, -3}, // a store edited to a negative count goes on from there
    };
    for (const auto& c : cases) {
        EXPECT_EQ(AddToStoredCount(c.Value, c.Amount), c.Sum) << c.Value << " + " << c.Amount;
    }
}

TEST(FileVersion, AnEditInPlaceIsSeenAlsoWithItsOldSizeAndTimeAndAFreshFileIsNotTrusted) {
    test::TempDir folder;
    const std::filesystem::path file = folder / "OUTERS";
    test::WriteFile(file, "pc1\r\n");
    // Just written: its figures may not change with a second write within the same time step.
    const auto fresh = VersionOfFile(file);
    ASSERT_TRUE(fresh);
    EXPECT_TRUE(fresh->recent);
    EXPECT_NE(*fresh, *VersionOfFile(file));
    // An hour old: the same file is the same version.
    const timespec hourAgo[2] = {{::time(nullptr) - 3600, 0}, {::time(nullptr) - 3600, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), hourAgo, 0), 0);
    const auto settled = VersionOfFile(file);
    ASSERT_TRUE(settled);
    EXPECT_FALSE(settled->recent);
    EXPECT_EQ(*settled, *VersionOfFile(file));
    // Written in place, same size, the old time put back (touch -r, cp -p, rsync --inplace -t).
    test::WriteFile(file, "pc2\r\n");
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), hourAgo, 0), 0);
    const auto edited = VersionOfFile(file);
    ASSERT_TRUE(edited);
    EXPECT_EQ(edited->size, settled->size);
    EXPECT_EQ(edited->modifiedSeconds, settled->modifiedSeconds);
    EXPECT_NE(*edited, *settled);
}

} // namespace
} // namespace velisara
