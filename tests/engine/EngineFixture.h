#pragma once

// One engine over an in-memory store and a recording host, in a temporary
// folder, with helpers to make sources and to prove they were never touched.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "engine/Engine.h"
#include "tests/engine/EngineTestHost.h"
#include "tests/support/TestSupport.h"

class EngineTest : public ::testing::Test {
protected:
    EngineTest() : engine(host, store)
    {
        // No Windows Media runtime in these runs, whatever is built in.
        engine.Readers().LoadWmRuntime = [] { return false; };
        Settings& s = engine.GetSettings();
        s.DestOutputFolderOpt = kDestBesideSource;
        s.BrowseOutputFolder = 1;
        s.OutputFiles2MyDocuments = 0;
        s.ID3TagType = 0;
    }

    std::string Path(const std::string& name) const { return dir.File(name); }

    // A 16-bit WAVE source of a sine (channel c at 440 Hz x (c + 1)).
    std::string MakeWav(const std::string& name, double seconds = 0.25, int rate = 44100, int channels = 2,
                        double amplitude = 0.5)
    {
        const std::string path = Path(name);
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        const int frames = static_cast<int>(seconds * rate);
        testsupport::WriteWav(path, testsupport::Sine(frames, channels, rate, 440.0, amplitude), rate, channels);
        Remember(path);
        return path;
    }

    // A WAVE file with a header and no samples: it opens, but decodes nothing.
    std::string MakeEmptyWav(const std::string& name)
    {
        const std::string path = Path(name);
        testsupport::WriteWav(path, {}, 44100, 2);
        Remember(path);
        return path;
    }

    // A file with a video stream and no audio.
    std::string MakeVideoOnly(const std::string& name)
    {
        const std::string path = Path(name);
        const int rc = testsupport::Run("ffmpeg -nostdin -loglevel error -y -f lavfi -i color=c=black:s=16x16:d=0.2 "
                                        "-c:v ffv1 " +
                                        testsupport::Quote(path));
        EXPECT_EQ(rc, 0);
        Remember(path);
        return path;
    }

    void Remember(const std::string& path) { sources[path] = testsupport::ReadBytes(path); }

    // Every source made by this test still holds its original bytes.
    void ExpectSourcesUntouched()
    {
        for (const auto& [path, bytes] : sources)
            EXPECT_EQ(testsupport::ReadBytes(path), bytes) << path << " was modified";
    }

    // No temporary file of a conversion is left in a folder.
    void ExpectNoPartialFiles(const std::string& folder)
    {
        std::error_code ec;
        for (const auto& e : std::filesystem::recursive_directory_iterator(folder, ec)) {
            const std::string name = e.path().filename().string();
            EXPECT_EQ(name.find(".part-"), std::string::npos) << "left behind: " << e.path();
        }
    }

    void Add(const std::vector<std::string>& paths) { engine.AddFiles(paths, nullptr); }

    void SelectFormat(int32_t id) { engine.GetSettings().OutputFormat = id; }
    OutputFormatEntry& Format(int32_t id) { return *engine.FindFormat(id); }

    void RunAll() { engine.RunBatch(host.Entries(), host.Indices()); }
    void MergeAll() { engine.RunMerge(host.Entries(), host.Indices()); }

    std::vector<std::string> Statuses() const
    {
        std::vector<std::string> out;
        for (const auto& r : host.rows)
            out.push_back(r.status);
        return out;
    }

    testsupport::TempDir dir;
    CMemorySettingsStore store;
    CTestHost host;
    CEngine engine;
    std::map<std::string, std::vector<uint8_t>> sources;
};
