// The reader factory's Windows Media line: the runtime is loaded on first
// need, a missing runtime is offered for download and the file then goes to
// the generic reader.

#include <gtest/gtest.h>

#include "common/Config.h"
#include "common/Desktop.h"
#include "readers/MediaReader.h"
#include "readers/ReaderFactory.h"
#include "readers/SourceType.h"
#include "readers/WmaReader.h"
#include "tests/support/TestSupport.h"

using namespace testsupport;

namespace {

// Takes the place of the desktop: it records every yes/no question and every URL opened, and
// answers each question with whatever answer holds, so a test can check what the user would have
// been asked.
class RecordingDesktop : public IDesktop {
public:
    void ShowMessage(const std::string&, MessageIcon) override {}
    bool AskYesNo(const std::string& text) override
    {
        questions.push_back(text);
        return answer;
    }
    void PumpMessages() override {}
    bool OpenUrl(const std::string& url) override
    {
        urls.push_back(url);
        // Reports the URL as opened without opening anything, so the download path can be followed
        // to its end.
        return true;
    }
    void ShowInExplorer(const std::string&) override {}
    std::string DocumentsFolder() override { return ""; }

    bool answer = false;
    std::vector<std::string> questions;
    std::vector<std::string> urls;
};

class WmaFactory : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Clearing the loader override first makes each test start from the real runtime loader,
        // whatever an earlier test left behind.
        SetWmRuntimeLoaderForTesting(nullptr);
        m_path = m_dir.File("song.wma");
        ASSERT_EQ(testsupport::Run("ffmpeg -v error -nostdin -f lavfi -i sine=d=0.3:r=22050 -c:a wmav2 -b:a 32k "
                                   "-metadata title=Hello " +
                                   Quote(m_path)),
                  0);
        m_context.desktop = &m_desktop;
        // The context reaches the runtime only through these callbacks; counting OnWmRuntimeLoaded
        // lets a test check that the loaded step runs once.
        m_context.LoadWmRuntime = [] { return LoadWmRuntime() != 0; };
        m_context.OnWmRuntimeLoaded = [this] { ++m_loadedCalls; };
    }
    void TearDown() override { SetWmRuntimeLoaderForTesting(nullptr); }

    TempDir m_dir;
    std::string m_path;
    RecordingDesktop m_desktop;
    ReaderContext m_context;
    int m_loadedCalls = 0;
};

TEST_F(WmaFactory, LoadsTheRuntimeOnceAndOpensWithTheWindowsMediaReader)
{
    EXPECT_EQ(SourceTypeFromPath(m_path), kSourceWindowsMedia);
    int32_t audio = 1;
    // The first CreateReader on a Windows Media path loads the runtime through the context and
    // marks the dedicated reader as used.
    auto reader = CreateReader(m_context, m_path, kSourceWindowsMedia, 44100, true, &audio);
    ASSERT_TRUE(reader);
    EXPECT_NE(dynamic_cast<CWmaReader*>(reader.get()), nullptr);
    EXPECT_EQ(m_context.DedicatedReaderUsed, 1);
    EXPECT_TRUE(m_context.WmRuntimeLoaded);
    TagSet tags;
    reader->GetTags(tags);
    EXPECT_EQ(tags.title, "Hello");
    reader->Close();
    // A second reader on the same context, with other arguments, must neither run the loaded
    // callback again nor ask the user anything.
    reader = CreateReader(m_context, m_path, kSourceWindowsMedia, 0, false, &audio);
    ASSERT_TRUE(reader);
    EXPECT_EQ(m_loadedCalls, 1);  // the format list is built once
    EXPECT_TRUE(m_desktop.questions.empty());
}

TEST_F(WmaFactory, AFileTheRuntimeRefusesGoesToTheGenericReader)
{
    // An MP3 under a Windows Media name.
    std::string mp3 = m_dir.File("really.wma");
    ASSERT_EQ(testsupport::Run("ffmpeg -v error -nostdin -f lavfi -i sine=d=0.3 -c:a libmp3lame -f mp3 " + Quote(mp3)),
              0);
    int32_t audio = 1;
    // The runtime refuses this file, so the factory falls back to the generic media reader and
    // DedicatedReaderUsed stays 0.
    auto reader = CreateReader(m_context, mp3, kSourceWindowsMedia, 44100, true, &audio);
    ASSERT_TRUE(reader);
    EXPECT_NE(dynamic_cast<CMediaReader*>(reader.get()), nullptr);
    EXPECT_EQ(m_context.DedicatedReaderUsed, 0);
}

struct MissingCase {
    bool answer;
    size_t urls;
};

// Runs each missing-runtime case with a yes and with a no answer: a yes opens exactly one download
// URL, a no opens none.
class WmaFactoryMissing : public WmaFactory, public ::testing::WithParamInterface<MissingCase> {};

TEST_P(WmaFactoryMissing, AsksToDownloadAndUsesTheGenericReader)
{
    // A loader that always fails makes the runtime look absent, so the factory asks once and then
    // falls back to the generic reader.
    SetWmRuntimeLoaderForTesting([](wmrt::RuntimeEntryPoints*) { return false; });
    m_desktop.answer = GetParam().answer;
    int32_t audio = 1;
    auto reader = CreateReader(m_context, m_path, kSourceWindowsMedia, 44100, true, &audio);
    ASSERT_TRUE(reader);  // the media library still reads it
    EXPECT_NE(dynamic_cast<CMediaReader*>(reader.get()), nullptr);
    ASSERT_EQ(m_desktop.questions.size(), 1u);
    EXPECT_EQ(m_desktop.questions[0],
              "Dear user, WMA file requires Windows Media Format 9 Series Runtime.\nUnfortunately, the component "
              "isn't available on your computer.\n\nDo you want to download and install it now?");
    ASSERT_EQ(m_desktop.urls.size(), GetParam().urls);
    if (!m_desktop.urls.empty()) {
        EXPECT_EQ(m_desktop.urls[0], config::kWmRuntimeDownload);
        EXPECT_NE(m_desktop.urls[0].find("download/wmfdist.exe"), std::string::npos);
    }
    // A failed load leaves WmRuntimeLoaded false and never calls the loaded callback.
    EXPECT_FALSE(m_context.WmRuntimeLoaded);
    EXPECT_EQ(m_loadedCalls, 0);
}

INSTANTIATE_TEST_SUITE_P(Answers, WmaFactoryMissing, ::testing::Values(MissingCase{true, 1}, MissingCase{false, 0}));

}  // namespace
