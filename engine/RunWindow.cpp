/*
 * Drives the file line and file bar of a two-bar progress window for one job, as the job reports
 * through IJobProgress: Begin sizes the bar, Position moves it and dispatches messages, Percent
 * and Finished rewrite the text.
 */
#include "engine/RunWindow.h"

#include <algorithm>
#include <utility>

std::string PercentText(const std::string& fileName, int64_t percent, bool measuring)
{
    return (measuring ? "Measuring " : "Converting ") + fileName + "..." + std::to_string(percent) + "%";
}

CWindowJobProgress::CWindowJobProgress(IProgress2Window& window, IDesktop& desktop, std::string fileName)
    : m_window(window), m_desktop(desktop), m_fileName(std::move(fileName))
{
}

void CWindowJobProgress::Begin(int64_t total, bool measuring)
{
    m_measuring = measuring;
    // The width is at least 1, so the division below never divides by zero.
    m_width = std::max(1, m_window.FileBarWidth());
    m_window.SetFileRange(0, m_width);
    m_window.SetFilePos(0);
    // Source units per bar pixel, at least 1. For example, total 1,000,000 and width 200 give
    // 5000; total 50 and width 200 give 1, so the bar follows the position directly.
    m_barStep = std::max<uint64_t>(1, static_cast<uint64_t>(total) / static_cast<uint64_t>(m_width));
    m_lastBar = 0;
}

void CWindowJobProgress::Percent(int32_t percent) { m_window.SetFileText(PercentText(m_fileName, percent, m_measuring)); }

void CWindowJobProgress::Position(int64_t position)
{
    const uint64_t upos = position > 0 ? static_cast<uint64_t>(position) : 0;
    // The pixel is clamped to the bar's width. For example, position 512,345 with step 5000 gives
    // pixel 102.
    const int64_t bar = static_cast<int64_t>(std::min<uint64_t>(upos / m_barStep, static_cast<uint64_t>(m_width)));
    if (bar > m_lastBar) {
        m_window.SetFilePos(static_cast<int32_t>(bar));
        m_lastBar = bar;
    }
    // Messages are dispatched on every call, even when the bar did not move, so a Cancel click is
    // seen between blocks.
    m_desktop.PumpMessages();
}

bool CWindowJobProgress::Cancelled() { return m_window.Cancelled(); }

void CWindowJobProgress::Finished()
{
    m_window.SetFileText(PercentText(m_fileName, 100, m_measuring));
    m_window.SetFilePos(m_width);
}
