// The add loop as the window runs it: CMainDlg's engine adds N small WAVE
// files, each one a row of the file list, with the progress window and the
// event pumping of the real program (offscreen). Time and heap per file must
// stay flat as N grows.
// Run: QT_QPA_PLATFORM=offscreen build/release/bench/transonia_app_bench
#include <benchmark/benchmark.h>

#include <QApplication>

#include <memory>
#include <string>
#include <vector>

#include "app/FileListCtrl.h"
#include "app/MainDlg.h"
#include "bench/SmallFiles.h"
#include "engine/Engine.h"
#include "settings/Settings.h"

namespace {

void BM_WindowAddFiles(benchmark::State& state)
{
    const size_t n = static_cast<size_t>(state.range(0));
    const std::vector<std::string> paths = benchfiles::SmallWavFiles(n);
    CMemorySettingsStore store;
    double heapPerFile = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto dlg = std::make_unique<CMainDlg>(&store);
        dlg->show();
        QApplication::processEvents();
        const size_t before = benchfiles::HeapInUse();
        state.ResumeTiming();
        dlg->Engine().AddFiles(paths, nullptr);
        QApplication::processEvents();
        state.PauseTiming();
        if (dlg->Engine().EntryCount() != n || dlg->findChild<CFileListCtrl*>()->RowCount() != int(n)) {
            state.SkipWithError("not every file was listed");
            break;
        }
        heapPerFile = (static_cast<double>(benchfiles::HeapInUse()) - static_cast<double>(before)) / double(n);
        dlg.reset();
        QApplication::processEvents();
        state.ResumeTiming();
    }
    state.SetComplexityN(state.range(0));
    state.counters["heap/file"] = heapPerFile;
    state.counters["files/s"] = benchmark::Counter(double(n), benchmark::Counter::kIsIterationInvariantRate);
}

BENCHMARK(BM_WindowAddFiles)
    ->Arg(1000)
    ->Arg(2500)
    ->Arg(5000)
    ->Arg(10000)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

}  // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
