#pragma once

// A job's progress shown on the two-bar progress window of its run: the
// file line "Converting name...42%" and the file bar, with pending window
// messages dispatched after every block so that Cancel is seen. Used on the
// thread that owns the window.

#include <cstdint>
#include <string>

#include "engine/ConversionJob.h"
#include "engine/EngineHost.h"

// The file line of an entry at a percentage: "Converting a.wav...42%", or
// "Measuring a.wav...42%" for the measuring pass of a loudness option.
std::string PercentText(const std::string& fileName, int64_t percent, bool measuring = false);

class CWindowJobProgress : public IJobProgress {
public:
    CWindowJobProgress(IProgress2Window& window, IDesktop& desktop, std::string fileName);

    void Begin(int64_t total, bool measuring) override;
    void Percent(int32_t percent) override;
    void Position(int64_t position) override;
    bool Cancelled() override;
    void Finished() override;

private:
    IProgress2Window& m_window;
    IDesktop& m_desktop;
    const std::string m_fileName;
    bool m_measuring = false;
    // The file bar moves only when its pixel position grows.
    int32_t m_width = 1;
    uint64_t m_barStep = 1;
    int64_t m_lastBar = 0;
};
