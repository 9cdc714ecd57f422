// The log view's append: the cost of one more line when the log holds 100 lines and when it holds 100,000.
// Each append lays out only the new line, so they should cost about the same.
#include "chat/LogLines.h"
#include "core/Cp1251.h"
#include "support/LogLineReference.h"
#include "ui/LogView.h"

#include <QApplication>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include <benchmark/benchmark.h>

namespace {

using namespace velisara;

std::string Line(int n) {
    static const SmileTable smiles{{{":)", "smile.gif"}}};
    return test::FormatLogLine(cp1251("<Гость> сообщение номер ") + std::to_string(n) +
                                   cp1251(" [b]всем[/b] :)"),
                               "fuchsia", "14:03:27", smiles);
}

void BM_LogViewAppend(benchmark::State& state) {
    LogView view(std::filesystem::temp_directory_path());
    view.resize(500, 300);
    view.show();
    const int before = static_cast<int>(state.range(0));
    for (int n = 0; n < before; ++n) {
        view.Append(Line(n));
        if (n % 100 == 0) {
            QApplication::processEvents(); // as the event loop does between messages
        }
    }
    QApplication::processEvents();
    int n = before;
    for (auto _ : state) {
        view.Append(Line(n++));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LogViewAppend)->Arg(100)->Arg(100000)->Unit(benchmark::kMicrosecond)->Iterations(1000);

} // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
