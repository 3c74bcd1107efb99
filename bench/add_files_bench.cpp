// The add loop with many small files: CEngine::AddFiles over N WAVE files,
// with a host that keeps its rows the way transonia-cli does. Time and heap
// per file must stay flat as N grows (the fitted complexity is O(N)).
// Run: build/release/bench/transonia_bench --benchmark_filter=AddFiles
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "bench/SmallFiles.h"
#include "engine/Engine.h"

namespace {

// A host that stores a pointer to each inserted entry and adds up the length of every progress
// status text, so row and status traffic still costs something; every other callback does nothing
// or answers No, false or an empty string.
class BenchHost : public IEngineHost {
public:
    // These point at the engine's entries, so they must be cleared whenever the engine drops its
    // entries, as BM_AddFiles does after RemoveAll.
    std::vector<FileEntry*> rows;
    size_t statusBytes = 0;

    void ShowMessage(const std::string&, MessageIcon) override {}
    bool AskYesNo(const std::string&) override { return false; }
    void PumpMessages() override {}
    bool OpenUrl(const std::string&) override { return false; }
    void ShowInExplorer(const std::string&) override {}
    std::string DocumentsFolder() override { return "/tmp"; }
    // Each progress window keeps a reference to this host for statusBytes and must not outlive it.
    std::unique_ptr<IProgressWindow> CreateProgressWindow() override { return std::make_unique<Progress>(*this); }
    std::unique_ptr<IProgress2Window> CreateProgress2Window() override { return nullptr; }
    void EnableMainWindow(bool) override {}
    void SetWaitCursor(bool) override {}
    int32_t InsertRow(FileEntry& entry) override
    {
        rows.push_back(&entry);
        // The row index is the insertion position, so rows stay in the order the engine adds
        // entries.
        return static_cast<int32_t>(rows.size() - 1);
    }
    void SetRowStatus(int32_t, const std::string&) override {}
    void EnsureRowVisible(int32_t) override {}
    void SetStatusColumnWidth(int32_t) override {}
    std::string AskMergeTarget(const std::string&) override { return {}; }

private:
    class Progress : public IProgressWindow {
    public:
        explicit Progress(BenchHost& host) : m_host(host) {}
        void SetStatus(const std::string& text) override { m_host.statusBytes += text.size(); }
        void SetRange(int32_t, int32_t) override {}
        void SetPos(int32_t) override {}
        void SetStep(int32_t) override {}
        void StepIt() override {}
        bool Cancelled() override { return false; }
        void Close() override {}

    private:
        BenchHost& m_host;
    };
};

// Times one AddFiles over n files per iteration (Iterations(1) below runs exactly one); the check,
// the heap reading and RemoveAll run with the timer paused so they are not counted.
void BM_AddFiles(benchmark::State& state)
{
    const size_t n = static_cast<size_t>(state.range(0));
    const std::vector<std::string> paths = benchfiles::SmallWavFiles(n);
    BenchHost host;
    CMemorySettingsStore store;
    CEngine engine(host, store);
    double heapPerFile = 0;
    for (auto _ : state) {
        // Heap in use before adding; the growth afterwards divided by n is the memory kept per
        // listed file, e.g. 2,000,000 more bytes over 1000 files reads as 2000 heap/file.
        const size_t before = benchfiles::HeapInUse();
        const int32_t added = engine.AddFiles(paths, nullptr);
        state.PauseTiming();
        // With any file left out the per-file figures mean nothing, so the case is marked failed
        // and stopped.
        if (static_cast<size_t>(added) != n || engine.EntryCount() != n) {
            state.SkipWithError("not every file was added");
            break;
        }
        heapPerFile = (static_cast<double>(benchfiles::HeapInUse()) - static_cast<double>(before)) / double(n);
        engine.RemoveAll();
        host.rows.clear();
        state.ResumeTiming();
    }
    // Ties each case to its N so Complexity(oN) can fit the time against the counts 1000 to 10000.
    state.SetComplexityN(state.range(0));
    state.counters["heap/file"] = heapPerFile;
    // kIsIterationInvariantRate multiplies n by the iteration count and divides by elapsed time,
    // giving files added per second.
    state.counters["files/s"] = benchmark::Counter(double(n), benchmark::Counter::kIsIterationInvariantRate);
}

BENCHMARK(BM_AddFiles)
    ->Arg(1000)
    ->Arg(2500)
    ->Arg(5000)
    ->Arg(10000)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

}  // namespace
