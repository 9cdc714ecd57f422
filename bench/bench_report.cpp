// The statistics page: made from the stores of a chat of 512 and of 10,000 users (pages per second), and
// made and written over the page file as the running bot does it. The stores are on tmpfs.
#include "core/Clock.h"
#include "stats/Activity.h"
#include "stats/ReportPage.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <unistd.h>

#include <benchmark/benchmark.h>

namespace {

using namespace velisara;

// A throwaway folder with the four store files, all written by the constructor before any timing
// starts and removed with the folder by the destructor. Keep it alive for as long as its path is
// in use.
class Home {
public:
    explicit Home(int users) {
        std::string pattern = "/dev/shm/velisara-bench-XXXXXX";
        // mkdtemp writes the chosen name over the six X's in place, so it needs the string's own
        // buffer, and the path is taken only afterwards.
        if (::mkdtemp(pattern.data()) == nullptr) {
            throw std::runtime_error("cannot make a folder in /dev/shm");
        }
        path = pattern;
        // The fixed seed makes one build draw the same counts on every run, so that timings
        // compare like with like. Both bounds are inclusive: count(40) gives 0 to 40.
        std::mt19937 draw(2026);
        const auto count = [&](int most) {
            return std::to_string(std::uniform_int_distribution<int>(0, most)(draw));
        };
        std::string flooders = "1\r\n2\r\n3\r\n4\r\n5\r\n";
        std::string loxi;
        for (int k = 1; k <= users; ++k) {
            const std::string nick = "user" + std::to_string(k);
            flooders += "\r\n[" + nick + "]\r\nFrom=pc" + std::to_string(k) + "\r\nPosts=" + count(5000) +
                        "\r\nSymbols=" + count(200000) + "\r\nQuests=" + count(500) +
                        "\r\nExcls=" + count(500) + "\r\nGoodSmiles=" + count(900) +
                        "\r\nBadSmiles=" + count(300) + "\r\n";
            // Every fourth user is in this store too, under the same nick and computer: 128 of
            // 512, or 2,500 of 10,000.
            if (k % 4 == 0) {
                loxi +=
                    "\r\n[" + nick + "]\r\nFrom=pc" + std::to_string(k) + "\r\nPosts=" + count(40) + "\r\n";
            }
        }
        std::string activity = "[Hours]\r\n";
        for (int hour = 0; hour < 24; ++hour) {
            activity += ActivityHourKey(hour) + "=" + count(100000) + "\r\n";
        }
        activity += "[Weekdays]\r\nMon=1\r\nTue=2\r\nWed=3\r\nThu=4\r\nFri=5\r\nSat=6\r\nSun=7\r\n";
        Write("Flooders", flooders);
        Write("LOXI", loxi);
        Write("Activity", activity);
        Write("Stats",
              "[Statistika]\r\nPosts=1000000\r\nSymbols=20000000\r\nMaxUsers=480\r\nDate=1.1.2026\r\n"
              "Time=1:00:00\r\n");
    }
    ~Home() { std::filesystem::remove_all(path); }
    void Write(const std::string& name, const std::string& text) const {
        // The temporary stream is closed at the end of the statement, so the file is complete when
        // Write returns.
        std::ofstream(path / name, std::ios::binary) << text;
    }
    std::filesystem::path path;
};

// One fixed moment for every page, so that the output does not change with the time of the run.
const LocalTime Made{2026, 12, 25, 18, 4, 5, 0, 5};

void BM_ReportPage(benchmark::State& state) {
    const Home home(static_cast<int>(state.range(0)));
    const ReportStores stores = ReportStores::InHome(home.path);
    std::size_t bytes = 0;
    for (auto _ : state) {
        const ReportPage page = MakeReportPage(stores, Made);
        bytes = page.Html.size();
        // Without this use of the page the compiler could drop work whose result nobody reads.
        benchmark::DoNotOptimize(page.Html.data());
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["page_bytes"] = static_cast<double>(bytes);
    state.SetLabel("pages/s = items_per_second");
}
BENCHMARK(BM_ReportPage)->Arg(512)->Arg(10000)->Unit(benchmark::kMillisecond);

// As the bot writes it: made, then saved over the page file (a temporary file beside it and a rename).
void BM_ReportPageWritten(benchmark::State& state) {
    const Home home(static_cast<int>(state.range(0)));
    const ReportStores stores = ReportStores::InHome(home.path);
    for (auto _ : state) {
        // The page goes into the same tmpfs folder as the stores. The first pass creates
        // stats.html and later ones replace it; the difference from BM_ReportPage at the same user
        // count is roughly the cost of saving.
        SaveReportPage(home.path, home.path / "stats.html", MakeReportPage(stores, Made).Html);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ReportPageWritten)->Arg(512)->Arg(10000)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
