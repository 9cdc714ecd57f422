// The chat's statistics as a page to look at: an HTML document (UTF-8) made from a home's stores. It shows
// the channel's totals, the top talkers, the leaders of the rating, the posts by hour and by weekday and the
// "!нелох" ranks. It holds no script and loads nothing from anywhere (the bars are inline SVG), so that it
// opens offline in any browser and prints as it shows.
#pragma once

#include "chat/HomeFiles.h"
#include "core/Clock.h"
#include "stats/ActivityCounts.h"

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace velisara {

// The stores a page is made from.
struct ReportStores {
    std::filesystem::path Stats;
    std::filesystem::path Flooders;
    std::filesystem::path Nelox;
    std::filesystem::path Activity;
    static ReportStores InHome(const std::filesystem::path& home);
};

struct ReportPage {
    std::string Html;
    // For the operator (UTF-8), a line for each store that was not there and shows as empty: "Stats" before
    // the first post, "LOXI", "Activity" of a home from before posts were counted by the hour.
    std::vector<std::string> Notes;
};

// The page's style sheet, which the page holds in its head (for a server that serves it apart).
const char* ReportPageStyle();

// How many top talkers and "!нелох" ranks the page lists.
inline constexpr std::size_t ReportListLength = 25;

// Reads the stores, writing nothing. Throws FileError when "Flooders" is missing or a store cannot be
// read. made is the time the page tells it was made at; unsaved, the running bot's posts by the hour that
// "Activity" does not hold yet (it is saved only by the minute).
ReportPage MakeReportPage(const ReportStores& stores, const LocalTime& made,
                          const ActivityCounts& unsaved = {});

// Throws FileError when file is not the place of a page: one of the files of the home, whether there or
// not, or anything there but nothing, an empty file or an earlier page (a FIFO, a device, a folder, another
// file). Nothing is written.
void CheckReportTarget(const std::filesystem::path& home, const std::filesystem::path& file);

// Writes the page over file atomically (a temporary file beside it, then a rename), once CheckReportTarget
// has found it the place of a page. Throws on failure.
void SaveReportPage(const std::filesystem::path& home, const std::filesystem::path& file,
                    const std::string& html);

} // namespace velisara
