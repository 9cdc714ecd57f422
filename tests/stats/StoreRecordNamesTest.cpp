// Both per-user stores find a user's record by the nick he writes under, whatever bytes the nick holds.
#include "core/Cp1251.h"
#include "core/IniFile.h"
#include "core/KeptIniFile.h"
#include "stats/Ranks.h"
#include "stats/UserStats.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

namespace velisara {
namespace {

using test::ReadFile;
using test::WriteFile;

// Pairs the way a store is written with the text it should then hold, so that both tests run the
// same steps on each store. count and record must agree on the sender "pc1".
struct PerUserStore {
    const char* name;
    std::string preamble; // what an empty store holds
    std::function<void(const std::filesystem::path&, const std::string& nick)> count; // one post
    std::function<std::string(const std::string& name, int posts)> record;            // after posts of "x"
};

const std::vector<PerUserStore>& Stores() {
    // Built once, at the first call. The second test takes element 0 as the Flooders store for its
    // reply, so that entry has to stay first.
    static const std::vector<PerUserStore> stores = {
        {"Flooders", "p1\r\np2\r\np3\r\np4\r\np5\r\n",
         [](const std::filesystem::path& file, const std::string& nick) {
             // A new KeptIniFile for each post, so that the record passes from one post to the
             // next through the file.
             KeptIniFile store(file, false);
             UpdateUserStats(store, "pc1", nick, "x");
             store.SavePending();
         },
         [](const std::string& name, int posts) {
             // Each "x" adds one symbol, so Symbols equals Posts: 3 posts give 3 and 3.
             const std::string n = std::to_string(posts);
             return "\r\n[" + name + "]\r\nFrom=pc1\r\nPosts=" + n + "\r\nSymbols=" + n +
                    "\r\nQuests=0\r\nExcls=0\r\nGoodSmiles=0\r\nBadSmiles=0\r\n";
         }},
        {"LOXI", "",
         [](const std::filesystem::path& file, const std::string& nick) {
             KeptIniFile store(file, false);
             CountNelox(store, "pc1", nick);
         },
         [](const std::string& name, int posts) {
             return "\r\n[" + name + "]\r\nFrom=pc1\r\nPosts=" + std::to_string(posts) + "\r\n";
         }},
    };
    return stores;
}

TEST(StoreRecordNames, EveryPostOfANickCountsInOneRecord) {
    const struct {
        const char* label;
        std::string nick;
        // The NUL case adds its byte as a string of length 1, since a plain literal read as a C
        // string would end there; the stored name drops the byte.
        std::string recordName; // as the store holds it
    } nicks[] = {
        {"blank at the end", cp1251("Вася "), cp1251("Вася ")},
        {"blank at the start", cp1251(" Вася"), cp1251(" Вася")},
        {"NUL inside", cp1251("Ва") + std::string(1, '\0') + cp1251("ся"), cp1251("Вася")},
    };
    for (const PerUserStore& store : Stores()) {
        for (const auto& n : nicks) {
            test::TempDir dir;
            const auto file = dir / store.name;
            WriteFile(file, store.preamble);
            // The first post creates the record and the next two have to find it. A lookup that
            // missed the written name would add a second section and fail the whole-file
            // comparison.
            for (int post = 0; post < 3; ++post) {
                store.count(file, n.nick);
            }
            EXPECT_EQ(ReadFile(file), store.preamble + store.record(n.recordName, 3))
                << store.name << ": " << n.label;
        }
    }
}

TEST(StoreRecordNames, ARecordWithBlanksInAStoreFromBeforeIsUpdatedInPlace) {
    for (const PerUserStore& store : Stores()) {
        test::TempDir dir;
        const auto file = dir / store.name;
        WriteFile(file, store.preamble + store.record(cp1251("Вася "), 1));
        store.count(file, cp1251("Вася "));
        EXPECT_EQ(ReadFile(file), store.preamble + store.record(cp1251("Вася "), 2)) << store.name;
    }
    test::TempDir dir;
    WriteFile(dir / "Flooders", Stores()[0].preamble + Stores()[0].record(cp1251("Вася "), 1));
    // The blank before the closing quote belongs to the name, and the reply repeats it before the
    // colon.
    EXPECT_EQ(Cp1251ToUtf8(ReplyUserStats(dir / "Flooders", cp1251("!юзер \"Вася \""))),
              "Статистика пользователя Вася :\r\nКоличество постов: 1;\r\nКоличество символов: 1;");
}

} // namespace
} // namespace velisara
