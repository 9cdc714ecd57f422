// The release is written once, in the build; everything that shows it elsewhere must say the same.
#include "core/Version.h"

#include "bot/Info.h"
#include "core/Cp1251.h"
#include "support/TempDir.h"

#include <filesystem>
#include <regex>

#include <gtest/gtest.h>

namespace velisara {
namespace {

TEST(Version, TheManualPagesTheChangelogAndInfoSayTheBuildsRelease) {
    const std::string version = VersionNumber;
    // The whole text must match, so 1.4 and 1.4.2 pass; the checks below search for it.
    ASSERT_TRUE(std::regex_match(version, std::regex("[0-9]+\\.[0-9]+(\\.[0-9]+)?"))) << version;
    // This gives the source root only if the data path has no trailing slash, since parent_path
    // would then merely drop the slash.
    const std::filesystem::path source = std::filesystem::path(VELISARA_DATA_DIR).parent_path();
    for (const char* page : {"velisara.1", "velisarad.1", "ichat-relay.1", "ichat-peer.1"}) {
        const std::string text = test::ReadFile(source / "dist" / "man" / page);
        // The closing quote keeps 1.4 from being found in a page that says 1.4.2.
        EXPECT_NE(text.substr(0, text.find('\n')).find("\"Velisara " + version + "\""), std::string::npos)
            << page << ": " << text.substr(0, text.find('\n'));
    }
    const std::string changelog = test::ReadFile(source / "debian" / "changelog");
    // Position 0 of the first line: the newest entry of a Debian changelog stands at the top.
    EXPECT_EQ(changelog.substr(0, changelog.find('\n')).find("velisara (" + version + ")"), 0u)
        << changelog.substr(0, changelog.find('\n'));
    EXPECT_EQ(Cp1251ToUtf8(ReplyInfo()).rfind("Velisara v " + version + ". Автор:", 0), 0u);
}

} // namespace
} // namespace velisara
