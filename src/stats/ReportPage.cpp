/*
 * Builds the statistics page as one HTML text from four stores and the activity counts not yet
 * saved, and writes it to disk. The user store is required, while a missing one of the others
 * leaves a note and an empty or zero part. Records become Talker and NeloxRank values, which are
 * ranked through pointers and appended section by section to a Page, with text from the stores
 * converted to UTF-8 and escaped on the way. Saving first checks that the target is new, empty or
 * an earlier page, recognised by the generator mark near its start, and then replaces it
 * atomically.
 */
#include "stats/ReportPage.h"

#include "chat/HomeFiles.h"
#include "core/Cp1251.h"
#include "core/IniFile.h"
#include "core/NumberText.h"
#include "core/TextFile.h"
#include "core/TextHelpers.h"
#include "core/Version.h"
#include "stats/Activity.h"
#include "stats/StoreLayouts.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <unordered_map>

namespace velisara {
namespace {

// One record of "Flooders": nine lines after a five-line preamble, read by position as the chat commands
// read them. A counter that is not a number counts 0 here ("--check" tells about it).
struct Talker {
    std::string Name;                     // CP1251
    std::array<std::int64_t, 6> Counts{}; // posts, characters, questions, exclamations, happy, sad smiles
};
// Indexes into Talker::Counts, in the order in which the counter lines stand in a record. The
// cards in MakeReportPage use the same order.
enum Count : std::size_t { Posts, Symbols, Quests, Excls, GoodSmiles, BadSmiles };

// Takes what follows the first "=", whatever the key says. A line without "=", a value that does
// not parse and a negative number all give 0, so one bad line does not cost the whole page.
std::int64_t CounterOf(std::string_view line) {
    const std::size_t equals = line.find('=');
    const auto value = equals == std::string::npos ? std::nullopt : ParseIniInteger(line.substr(equals + 1));
    return value ? std::max(0, *value) : 0;
}

// "[name]" gives name: the first character and the first "]" go, as the rating takes the names.
std::string NameOfSectionLine(std::string_view line) {
    // The min lets an empty line give an empty name, where substr(1) would throw.
    std::string name(line.substr(std::min<std::size_t>(1, line.size())));
    if (const std::size_t bracket = name.find(']'); bracket != std::string::npos) {
        name.erase(bracket, 1);
    }
    return name;
}

// Within a record the offsets are 0 for the empty line, 1 for "[name]", 2 for "From=" and 3 to 8
// for the six counters. After the five preamble lines the first name is therefore at index 6 and
// its counters at 8 to 13.
std::vector<Talker> ReadTalkers(const std::vector<std::string_view>& lines) {
    std::vector<Talker> talkers;
    for (std::size_t at = FloodersPreambleLines; at + 1 < lines.size(); at += FloodersRecordLines) {
        if (lines[at + 1].empty()) {
            continue; // stray empty lines at the end, as an editor leaves them: no record
        }
        Talker talker;
        talker.Name = NameOfSectionLine(lines[at + 1]);
        for (std::size_t k = 0; k < FloodersCounterKeys.size(); ++k) {
            // A last record that breaks off keeps the counters it has, and the others count 0;
            // ReplyRating throws in that case.
            talker.Counts[k] = at + 3 + k < lines.size() ? CounterOf(lines[at + 3 + k]) : 0;
        }
        talkers.push_back(std::move(talker));
    }
    return talkers;
}

struct NeloxRank {
    std::string Name;
    std::int64_t Count = 0;
};

// The same reading by position without a preamble: the empty line, "[name]", "From=" and "Posts=",
// as CountNelox appends them. The name is at offset 1 and the count at offset 3.
std::vector<NeloxRank> ReadNeloxRanks(const std::vector<std::string_view>& lines) {
    std::vector<NeloxRank> ranks;
    for (std::size_t at = 0; at + 1 < lines.size(); at += NeloxRecordLines) {
        if (lines[at + 1].empty()) {
            continue; // an empty store reads as one empty line
        }
        ranks.push_back(
            {NameOfSectionLine(lines[at + 1]), at + 3 < lines.size() ? CounterOf(lines[at + 3]) : 0});
    }
    return ranks;
}

// The order of the chat's top lists: most first, and of equal counts the one that stands later in the
// store first.
template <typename Item, typename CountOf>
std::vector<const Item*> Ranked(const std::vector<Item>& items, CountOf count) {
    // The items are put in from last to first and then sorted stably, which gives the later of two
    // equals the first place: A 5, B 9, C 5 becomes C, B, A and then B, C, A. The pointers lead
    // into items, which must outlive the result and must not grow meanwhile.
    std::vector<const Item*> order;
    order.reserve(items.size());
    for (auto item = items.rbegin(); item != items.rend(); ++item) {
        order.push_back(&*item);
    }
    std::stable_sort(order.begin(), order.end(),
                     [&](const Item* a, const Item* b) { return count(*a) > count(*b); });
    return order;
}

} // namespace

namespace {

// A nick from a store (CP1251) for the page.
std::string Nick(std::string_view cp1251Name) {
    // Conversion comes before escaping, since the page is UTF-8. The placeholder is markup of the
    // page itself and is not escaped.
    return cp1251Name.empty() ? "<i>(без имени)</i>" : HtmlText(Cp1251ToUtf8(cp1251Name));
}

// 1234567 as «1 234 567», with no-break spaces.
std::string Number(std::int64_t value) {
    return GroupedDigits(value, "\xC2\xA0");
}

// One decimal, a comma before it: 33,3.
std::string Decimal(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", value);
    std::string out = text;
    std::replace(out.begin(), out.end(), '.', ',');
    return out;
}

// 3 of 12 gives "25,0 %". A whole of 0 gives a dash, which also avoids the division by zero.
std::string Percent(std::int64_t part, std::int64_t whole) {
    return whole > 0 ? Decimal(static_cast<double>(part) * 100.0 / static_cast<double>(whole)) + "\xC2\xA0%"
                     : "—";
}

// A length in an SVG attribute, two decimals at most.
std::string Coordinate(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", value);
    std::string out = text;
    // Two decimals are always printed, so the loop stops at the point at the latest and cannot eat
    // zeros of the whole part: "37.50" becomes "37.5", and "100.00" becomes "100." and then "100".
    while (out.back() == '0') {
        out.pop_back();
    }
    if (out.back() == '.') {
        out.pop_back();
    }
    return out;
}

// value's share of largest, as a part of full.
double Share(std::int64_t value, std::int64_t largest, double full) {
    // With 30 of 120 and a full length of 150 this gives 37.5. When all counts are 0, largest is 0
    // and the bars get no length instead of a division by zero.
    return largest > 0 ? full * static_cast<double>(value) / static_cast<double>(largest) : 0;
}

// The page's own mark, near its start: what an earlier page is told by.
const char* GeneratorLine = "<meta name=\"generator\" content=\"Velisara ";

// The selectors match the ids and class names written by MakeReportPage and Page::Columns, so a
// rename has to be made in both places.
const char* const Style = R"(
:root { --ink: #1d2330; --muted: #5d6677; --line: #dfe3ea; --band: #f3f5f8; --paper: #fff;
        --bar: #3566d6; --bar-light: #9db6ee; }
* { box-sizing: border-box; }
body { margin: 0; background: var(--band); color: var(--ink);
       font: 15px/1.45 system-ui, "Segoe UI", Roboto, "DejaVu Sans", sans-serif; }
main { max-width: 1040px; margin: 0 auto; padding: 24px 20px 40px; }
h1 { font-size: 28px; margin: 0 0 2px; }
.made { color: var(--muted); margin: 0 0 8px; }
section { background: var(--paper); border: 1px solid var(--line); border-radius: 10px;
          padding: 16px 20px; margin: 16px 0; }
#channel, #hours, #weekdays, .card, tr { break-inside: avoid; }
h2 { font-size: 19px; margin: 0 0 12px; break-after: avoid; }
.empty { color: var(--muted); margin: 0; }
.totals { display: grid; grid-template-columns: repeat(auto-fit, minmax(210px, 1fr)); gap: 12px; margin: 0; }
.totals div { background: var(--band); border-radius: 8px; padding: 10px 14px; }
.totals dt { color: var(--muted); font-size: 13px; }
.totals dd { margin: 0; font-size: 24px; font-weight: 650; }
.totals dd small { display: block; font-size: 13px; font-weight: 400; color: var(--muted); }
table { width: 100%; border-collapse: collapse; }
th, td { padding: 5px 8px; border-bottom: 1px solid var(--line); text-align: left; vertical-align: middle; }
th { font-size: 13px; color: var(--muted); font-weight: 600; }
.num { text-align: right; font-variant-numeric: tabular-nums; white-space: nowrap; }
.nick { overflow-wrap: anywhere; font-weight: 600; }
td.nick { min-width: 8em; }
.title { white-space: nowrap; }
td.chart { width: 30%; min-width: 120px; }
svg.hbar { display: block; width: 100%; height: 14px; }
.bar { fill: var(--bar); }
.cards { display: grid; grid-template-columns: repeat(auto-fit, minmax(300px, 1fr)); gap: 12px; }
.card { border: 1px solid var(--line); border-radius: 8px; padding: 10px 14px; }
.card h3 { font-size: 13px; color: var(--muted); font-weight: 600; margin: 0 0 2px; }
.card .who { font-size: 19px; font-weight: 650; overflow-wrap: anywhere; }
.card .what { margin: 0; }
.card .second { margin: 4px 0 0; color: var(--muted); font-size: 13px; overflow-wrap: anywhere; }
svg.columns { display: block; width: 100%; height: auto; }
svg.columns text { font-size: 11px; fill: var(--muted); text-anchor: middle; }
svg.columns text.value { fill: var(--ink); }
footer { color: var(--muted); font-size: 13px; text-align: center; }
@media print { body { background: #fff; } main { padding: 0; } section { border-color: #bbb; } }
)";

// Collects the page's text in order. Add takes markup as it is, so text from a store must go
// through HtmlText before it gets here.
class Page {
public:
    void Add(std::string_view text) { html_ += text; }
    // Callable only on an rvalue, as in std::move(page).Take(), which shows at the call that the
    // page is given up; the text is moved out and not copied.
    std::string&& Take() && { return std::move(html_); }

    // A column chart of labelled counts, each bar with its count above it and a tooltip.
    void Columns(const std::string& label, const std::vector<std::string>& names,
                 const std::vector<std::int64_t>& counts, const std::vector<std::string>& tips) {
        // Every chart is as wide, so that its texts come out as large.
        const double width = 960;
        // The names must not be empty, and counts and tips need an entry for each of them. With 24
        // hours a step is 40 wide and its bar 28; with 7 weekdays the step is about 137 and the
        // bar stops at 64.
        const double step = width / static_cast<double>(names.size());
        const double barWidth = std::min(step * 0.7, 64.0);
        const double plot = 150; // the tallest bar; the count above it and the names below take the rest
        // An empty list would have no element to read here.
        const std::int64_t largest = *std::max_element(counts.begin(), counts.end());
        html_ += "<svg class=\"columns\" viewBox=\"0 0 " + Coordinate(width) +
                 " 200\" role=\"img\" aria-label=\"" + HtmlText(label) + "\">\n";
        for (std::size_t k = 0; k < names.size(); ++k) {
            const double height = Share(counts[k], largest, plot);
            const double x = step * static_cast<double>(k);
            // SVG counts y downwards, so the top moves up as the bar grows: the tallest starts at
            // 20, an empty one at 170, and all end at 170. The 20 above leave room for the count,
            // and the names stand at 190 of 200.
            const double top = 20 + plot - height;
            html_ += "<g><title>" + HtmlText(tips[k]) + ": " + Number(counts[k]) +
                     "</title><rect class=\"bar\" x=\"" + Coordinate(x + (step - barWidth) / 2) + "\" y=\"" +
                     Coordinate(top) + "\" width=\"" + Coordinate(barWidth) + "\" height=\"" +
                     Coordinate(height) + "\"/>";
            // A column of 0 shows no figure but keeps its name and its tooltip.
            if (counts[k] > 0) {
                html_ += "<text class=\"value\" x=\"" + Coordinate(x + step / 2) + "\" y=\"" +
                         Coordinate(top - 4) + "\">" + std::to_string(counts[k]) + "</text>";
            }
            html_ += "<text x=\"" + Coordinate(x + step / 2) + "\" y=\"190\">" + HtmlText(names[k]) +
                     "</text></g>\n";
        }
        html_ += "</svg>\n";
    }

private:
    std::string html_;
};

// Both pointers lead into the vector given to LeaderOf and hold only as long as it does. First is
// null when no count is above 0, and Second when nobody else has one.
struct Leader {
    const Talker* First = nullptr;
    const Talker* Second = nullptr;
};

// The rating's leader of a count (the first in the store of the highest count above 0) and the runner-up
// by the same rule among the others.
Leader LeaderOf(const std::vector<Talker>& talkers, std::size_t count) {
    Leader leader;
    for (const Talker& talker : talkers) {
        // Strictly greater, so the earlier of two equals stays ahead. With counts 4, 9, 9 the
        // second record leads and the third is the runner-up.
        if (talker.Counts[count] > (leader.First ? leader.First->Counts[count] : 0)) {
            leader.First = &talker;
        }
    }
    for (const Talker& talker : talkers) {
        // The leader is left out by address and not by name, so another record of the same name
        // can still come second.
        if (&talker != leader.First &&
            talker.Counts[count] > (leader.Second ? leader.Second->Counts[count] : 0)) {
            leader.Second = &talker;
        }
    }
    return leader;
}

// A store's lines as the chat commands read them (CR LF, LF or CR; an empty file is one empty line), viewed
// in the text read once: a store of 10,000 users has 90,000 of them.
struct StoreLines {
    // Held by pointer so that the string object stays where it is when StoreLines is moved. A
    // short string keeps its characters inside itself, and moving it would leave the views in
    // lines dangling.
    std::unique_ptr<const std::string> text;
    std::vector<std::string_view> lines;
};

// Nothing is given for a missing file, which callers must tell from an empty one: that one has a
// single empty line.
std::optional<StoreLines> LinesIfPresent(const std::filesystem::path& store) {
    auto text = ReadFileIfPresent(store);
    if (!text) {
        return std::nullopt;
    }
    StoreLines read{std::make_unique<const std::string>(std::move(*text)), {}};
    // Split only after the text has reached its final place, since the views point into it.
    read.lines = SplitLineViews(*read.text, true);
    return read;
}

} // namespace

ReportStores ReportStores::InHome(const std::filesystem::path& home) {
    // Filled by position, so the order here has to follow the fields of ReportStores.
    return {home / StatsFileName, home / FloodersFileName, home / NeloxFileName, home / ActivityFileName};
}

// Reads all the stores first, so that a failure there comes before any text is built, and then
// writes the sections in the order in which the page shows them. Missing optional stores end up in
// Notes of the result, and the page is made all the same.
ReportPage MakeReportPage(const ReportStores& stores, const LocalTime& made, const ActivityCounts& unsaved) {
    ReportPage result;
    const auto flooders = LinesIfPresent(stores.Flooders);
    // The one store the page cannot do without, since the talkers and the leaders come from it.
    if (!flooders) {
        throw FileError(FileFailureText("открыть", stores.Flooders, ENOENT) +
                            " (статистика пользователей, из которой делается страница)",
                        ENOENT);
    }
    const std::vector<Talker> talkers = ReadTalkers(flooders->lines);
    const auto neloxLines = LinesIfPresent(stores.Nelox);
    const std::vector<NeloxRank> nelox =
        neloxLines ? ReadNeloxRanks(neloxLines->lines) : std::vector<NeloxRank>();
    const auto note = [&](const std::filesystem::path& store, const char* consequence) {
        result.Notes.push_back("нет файла «" + store.lexically_normal().string() + "»: " + consequence);
    };
    // Each store is read once; one that is not there reads as empty.
    const auto storeText = [&](const std::filesystem::path& store, const char* consequence) {
        auto text = ReadFileIfPresent(store);
        if (!text) {
            note(store, consequence);
        }
        return IniDocument(text ? std::move(*text) : std::string());
    };
    // Noted apart from the stores below because this one is read as lines and not as an
    // IniDocument. The missing file stays distinct from an empty one for the last section.
    if (!neloxLines) {
        note(stores.Nelox, "званий «!нелох» на странице нет");
    }
    const IniDocument stats =
        storeText(stores.Stats, "итоги канала — нули (файл появляется с первым сообщением в общий чат)");
    ActivityCounts activity = ActivityOf(
        storeText(stores.Activity, "сообщения по часам и дням ещё не считались, на графиках нули"));
    // The posts counted since the last save are added, so the charts are up to date without a
    // write to the store. The counts passed in must not be in the store already, or they would
    // show twice.
    for (std::size_t hour = 0; hour < 24; ++hour) {
        activity.Hours[hour] += unsaved.Hours[hour];
    }
    for (std::size_t day = 0; day < 7; ++day) {
        activity.Weekdays[day] += unsaved.Weekdays[day];
    }

    Page page;
    // The generator mark has to stay before the style: CheckReportTarget looks for it in the first
    // 512 bytes only, and a page without it there could not be replaced by the next one.
    page.Add(std::string("<!DOCTYPE html>\n<html lang=\"ru\">\n<head>\n<meta charset=\"utf-8\"/>\n"
                         "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\"/>\n") +
             GeneratorLine + VersionNumber + "\"/>\n<title>Статистика канала Main</title>\n<style>" + Style +
             "</style>\n</head>\n<body>\n<main>\n");
    page.Add("<header>\n<h1>Статистика канала Main</h1>\n<p class=\"made\">Страница сделана " +
             made.ShortDate() + " в " + made.LongTime() + "</p>\n</header>\n");

    // The channel.
    const auto statsValue = [&](const char* key) {
        // A missing, unreadable or negative figure shows as 0.
        return std::max<std::int64_t>(0, stats.ReadInteger(ChannelSection, key, 0));
    };
    page.Add("<section id=\"channel\">\n<h2>Канал</h2>\n<dl class=\"totals\">\n");
    page.Add("<div><dt>Сообщений в общий чат</dt><dd>" + Number(statsValue("Posts")) + "</dd></div>\n");
    page.Add("<div><dt>Символов в них</dt><dd>" + Number(statsValue("Symbols")) + "</dd></div>\n");
    page.Add("<div><dt>Рекорд посещаемости</dt><dd>");
    // A record of 0 means that none has been stored yet, so its date and time are not looked up.
    if (statsValue("MaxUsers") > 0) {
        page.Add(Number(statsValue("MaxUsers")) + "<small>" +
                 HtmlText(Cp1251ToUtf8(stats.ReadString(ChannelSection, "Date", "?"))) + " в " +
                 HtmlText(Cp1251ToUtf8(stats.ReadString(ChannelSection, "Time", "?"))) + "</small>");
    } else {
        page.Add("—<small>ещё не поставлен</small>");
    }
    page.Add("</dd></div>\n<div><dt>Писавших в общий чат</dt><dd>" +
             Number(static_cast<std::int64_t>(talkers.size())) + "</dd></div>\n</dl>\n</section>\n");

    // The top talkers, with their "!нелох" titles.
    std::unordered_map<std::string, std::int64_t> titles;
    for (const NeloxRank& rank : nelox) {
        // Keyed by the name with its case folded, so a title is found even when the two stores
        // spell the nick in different case. Of several names that fold alike, emplace keeps the
        // first.
        titles.emplace(FoldCaseCp1251(rank.Name), rank.Count);
    }
    const auto byPosts = Ranked(talkers, [](const Talker& t) { return t.Counts[Posts]; });
    page.Add("<section id=\"talkers\">\n<h2>Самые разговорчивые</h2>\n");
    if (talkers.empty()) {
        page.Add("<p class=\"empty\">В общий чат ещё никто не писал.</p>\n");
    } else {
        page.Add("<table>\n<thead><tr><th class=\"num\">#</th><th>Ник</th><th class=\"num\">Сообщений</th>"
                 "<th></th><th class=\"num\">Символов</th><th class=\"num\">На сообщение</th><th>Звание</th>"
                 "</tr></thead>\n<tbody>\n");
        // The first in rank has the most posts, so its bar is the full one and the others are
        // measured against it. There is one, since the empty store was handled above.
        const std::int64_t most = byPosts.front()->Counts[Posts];
        for (std::size_t k = 0; k < std::min(ReportListLength, byPosts.size()); ++k) {
            const Talker& talker = *byPosts[k];
            const auto title = titles.find(FoldCaseCp1251(talker.Name));
            // The bar is drawn in a box 100 wide that is stretched to the cell, so its width is
            // simply the percentage of the top talker's posts. A talker with 0 posts gets a dash
            // for the characters per message, as there is nothing to divide by.
            page.Add("<tr><td class=\"num\">" + std::to_string(k + 1) + "</td><td class=\"nick\">" +
                     Nick(talker.Name) + "</td><td class=\"num\">" + Number(talker.Counts[Posts]) +
                     "</td><td class=\"chart\"><svg class=\"hbar\" viewBox=\"0 0 100 10\" "
                     "preserveAspectRatio=\"none\" aria-hidden=\"true\"><rect class=\"bar\" width=\"" +
                     Coordinate(Share(talker.Counts[Posts], most, 100)) +
                     "\" height=\"10\"/></svg></td><td class=\"num\">" + Number(talker.Counts[Symbols]) +
                     "</td><td class=\"num\">" +
                     (talker.Counts[Posts] > 0 ? Decimal(static_cast<double>(talker.Counts[Symbols]) /
                                                         static_cast<double>(talker.Counts[Posts]))
                                               : std::string("—")) +
                     "</td><td class=\"title\">" +
                     (title == titles.end() ? std::string("—")
                                            : "НЕлох " + std::to_string(title->second) + "й ступени") +
                     "</td></tr>\n");
        }
        page.Add("</tbody>\n</table>\n");
    }
    page.Add("</section>\n");

    // The rating's six leaders.
    // The unit's forms for 1, 2 to 4 and 5 (21 takes the first, 12 the last, as Russian counts).
    struct Category {
        const char* heading;
        const char* unit[3];
        // Whether the figure is followed by its share of the talker's own posts.
        bool percent;
    };
    // The index here is also the index into afterUnit and Talker::Counts, so the three must keep
    // the same order.
    static const Category categories[6] = {
        {"Самый разговорчивый", {"сообщение", "сообщения", "сообщений"}, false},
        {"Самые длинные послания", {"символ", "символа", "символов"}, false},
        {"Больше всех спрашивает", {"сообщение", "сообщения", "сообщений"}, true},
        {"Больше всех восклицает", {"сообщение", "сообщения", "сообщений"}, true},
        {"Самый весёлый", {"улыбка", "улыбки", "улыбок"}, true},
        {"Самый грустный", {"грустный смайлик", "грустных смайлика", "грустных смайликов"}, true},
    };
    static const char* const afterUnit[6] = {
        " в общий чат", " во всех сообщениях", " со знаком вопроса", " с восклицательным знаком", "", ""};
    page.Add("<section id=\"leaders\">\n<h2>Большие числа</h2>\n<div class=\"cards\">\n");
    for (std::size_t k = 0; k < 6; ++k) {
        const Category& category = categories[k];
        const Leader leader = LeaderOf(talkers, k);
        // Serves the leader and the runner-up alike: a talker with 3 questions in 12 posts gets
        // the count, the form of the unit that goes with 3, and 25,0 %. With 0 posts the share is
        // a dash, where ReplyRating throws.
        const auto figure = [&](const Talker& talker) {
            const std::int64_t n = talker.Counts[k];
            std::string text = Number(n) + " " + category.unit[RussianPluralForm(n)] + afterUnit[k];
            if (category.percent) {
                text += " (" + Percent(talker.Counts[k], talker.Counts[Posts]) + " от его сообщений)";
            }
            return text;
        };
        page.Add(std::string("<div class=\"card\"><h3>") + category.heading + "</h3>");
        // Nobody has a count above 0 in this category; the card is closed here because the rest of
        // the loop is skipped.
        if (!leader.First) {
            page.Add("<p class=\"empty\">Пока никто</p></div>\n");
            continue;
        }
        page.Add("<div class=\"who\">" + Nick(leader.First->Name) + "</div><p class=\"what\">" +
                 figure(*leader.First) + "</p>");
        if (leader.Second) {
            page.Add("<p class=\"second\">Второе место: " + Nick(leader.Second->Name) + ", " +
                     figure(*leader.Second) + "</p>");
        }
        page.Add("</div>\n");
    }
    page.Add("</div>\n</section>\n");

    // Activity.
    std::vector<std::string> hours;
    std::vector<std::string> hourTips;
    for (int hour = 0; hour < 24; ++hour) {
        hours.push_back(std::to_string(hour));
        // The remainder takes the last tooltip over midnight: hour 23 reads 23:00–00:00.
        hourTips.push_back(ActivityHourKey(hour) + ":00–" + ActivityHourKey((hour + 1) % 24) + ":00");
    }
    page.Add("<section id=\"hours\">\n<h2>По часам</h2>\n");
    page.Columns("Сообщения по часам суток", hours, {activity.Hours.begin(), activity.Hours.end()}, hourTips);
    page.Add("</section>\n<section id=\"weekdays\">\n<h2>По дням недели</h2>\n");
    // Monday first, as in ActivityCounts::Weekdays, because names and counts are paired by index.
    const std::vector<std::string> days = {"Пн", "Вт", "Ср", "Чт", "Пт", "Сб", "Вс"};
    const std::vector<std::string> dayTips = {"Понедельник", "Вторник", "Среда",      "Четверг",
                                              "Пятница",     "Суббота", "Воскресенье"};
    page.Columns("Сообщения по дням недели", days, {activity.Weekdays.begin(), activity.Weekdays.end()},
                 dayTips);
    if (activity.Empty()) {
        page.Add("<p class=\"empty\">По часам и дням сообщения считаются с тех пор, как бот ведёт файл "
                 "Activity; пока не сосчитано ни одного.</p>\n");
    }
    page.Add("</section>\n");

    // "!нелох".
    page.Add("<section id=\"nelox\">\n<h2>НЕлохи</h2>\n");
    // The missing file is tested first: nelox is empty in that case too, and the text for an
    // existing store without records would be shown instead.
    if (!neloxLines) {
        page.Add("<p class=\"empty\">Файла LOXI нет: «!нелох» не считается.</p>\n");
    } else if (nelox.empty()) {
        page.Add("<p class=\"empty\">Ещё никто не прислал боту «!нелох».</p>\n");
    } else {
        page.Add("<table>\n<thead><tr><th "
                 "class=\"num\">#</th><th>Ник</th><th>Звание</th></tr></thead>\n<tbody>\n");
        // Ranked by the same rule as the talkers, so of equal counts the later record stands
        // higher.
        const auto ranked = Ranked(nelox, [](const NeloxRank& rank) { return rank.Count; });
        for (std::size_t k = 0; k < std::min(ReportListLength, ranked.size()); ++k) {
            page.Add("<tr><td class=\"num\">" + std::to_string(k + 1) + "</td><td class=\"nick\">" +
                     Nick(ranked[k]->Name) + "</td><td class=\"title\">НЕлох " +
                     std::to_string(ranked[k]->Count) + "й ступени</td></tr>\n");
        }
        page.Add("</tbody>\n</table>\n");
    }
    page.Add("</section>\n<footer>Velisara " + std::string(VersionNumber) +
             "</footer>\n</main>\n</body>\n</html>\n");
    result.Html = std::move(page).Take();
    return result;
}

// Throws FileError unless the target is missing, empty or starts like an earlier page. The bot's
// own names are refused first, by path alone, so that they are refused even when nothing is there
// yet.
void CheckReportTarget(const std::filesystem::path& home, const std::filesystem::path& file) {
    // A page goes over an earlier page only: a setting or a command line that names a store by mistake must
    // not cost the chat its statistics, even before the store is made.
    const std::string shown = "«" + file.lexically_normal().string() + "»";
    if (const auto own = OwnFileOfHome(home, file)) {
        throw FileError(
            shown +
            (*own == file.filename() ? " — файл самого бота" : " — в папке самого бота «" + *own + "»") +
            ", страница статистики не пишется поверх него");
    }
    std::optional<std::string> start;
    try {
        // Only as much as tells a page: a file of gigabytes at the name is not read through.
        start = ReadStartOfFileIfPresent(file, 512);
    } catch (const FileError& error) {
        // Only this kind of failure gets a clearer text, and it keeps its code; the others, such
        // as a failed read, go on to the caller unchanged.
        if (error.Code() != NotARegularFile) {
            throw;
        }
        throw FileError(shown + " — не обычный файл (FIFO, устройство или папка), страница статистики не "
                                "пишется поверх него",
                        NotARegularFile);
    }
    // An empty file passes, since it holds nothing that could be lost.
    if (start && !start->empty() && start->find(GeneratorLine) == std::string::npos) {
        throw FileError(shown + " — не страница статистики, и она не пишется поверх него");
    }
}

void SaveReportPage(const std::filesystem::path& home, const std::filesystem::path& file,
                    const std::string& html) {
    // Done before anything is written, so a refused target is left as it was.
    CheckReportTarget(home, file);
    struct stat there {};
    // lstat looks at the name itself, so a symlink does not count as a regular file. The mask
    // 07777 below keeps the permission bits and drops those for the file type.
    const bool regular = ::lstat(file.c_str(), &there) == 0 && S_ISREG(there.st_mode);
    // A page written over an earlier one keeps its permissions; a new one, also one put in place of a
    // symlink, gets those of the umask (never those of whatever the link pointed at).
    SaveFileAtomically(file, html, true,
                       regular ? std::optional<unsigned>(there.st_mode & 07777) : std::nullopt);
}

// Gives the very text that is put into the page; it is static, so the caller must not free it.
const char* ReportPageStyle() {
    return Style;
}

} // namespace velisara
