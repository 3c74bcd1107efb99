/*
 * Builds the AMR codec record from settings and turns mono 16-bit PCM into AMR frames through the
 * amrnb or amrwb encoder module. SetOutputPath and SetCodecParams must come before Open.
 * SetCodecParams fixes the band, DTX flag, mode and frame size. Open creates the one encoder
 * handle for that band. Write cuts samples into whole frames and keeps a remainder in m_frame
 * between calls. Close pads and encodes that remainder, ends the encoder, and Reset restores the
 * default settings.
 */
#include "writers/AmrWriter.h"

#include <algorithm>

#include "amr/AmrNb.h"
#include "amr/AmrWb.h"
#include "settings/Settings.h"

AmrWriterParams AmrParamsFromSettings(const Settings& settings, bool awbRow)
{
    AmrWriterParams p;
    // The awb row is always wide-band; both rows take the narrow-band mode from AMRMode.
    if (awbRow) {
        p.narrowBand = 0;
        p.dtx = settings.AWBDTX;
        p.narrowBandMode = settings.AMRMode;
        p.wideBandMode = settings.AWBMode;
    } else {
        // AMRType 0 selects narrow-band and any other value selects wide-band.
        p.narrowBand = settings.AMRType == 0 ? 1 : 0;
        p.dtx = settings.AMRDTX;
        p.narrowBandMode = settings.AMRMode;
        p.wideBandMode = settings.AMRWBMode;
    }
    return p;
}

int32_t AmrSampleRate(const AmrWriterParams& params) { return params.narrowBand ? 8000 : 16000; }

CAmrWriter::CAmrWriter() = default;

CAmrWriter::~CAmrWriter() { Close(); }

void CAmrWriter::SetOutputPath(const std::string& path) { m_path = path; }

void CAmrWriter::SetCodecParams(const void* record)
{
    if (!record)
        return;
    const auto& p = *static_cast<const AmrWriterParams*>(record);
    m_narrowBand = p.narrowBand ? 1 : 0;
    m_dtx = p.dtx;
    m_nbMode = p.narrowBandMode;
    m_wbMode = p.wideBandMode;
    // The frame size is fixed here so that Write knows where each frame ends.
    m_frameSize = m_narrowBand ? kAmrNbFrameSamples : kAmrWbFrameSamples;
}

int32_t CAmrWriter::Open()
{
    // A second Open on a writer that is already open returns 0 and keeps the running encoder.
    if (m_nb || m_wb)
        return 0;
    // Without SetCodecParams, the frame size follows the default narrow-band setting.
    if (m_frameSize == 0)
        m_frameSize = m_narrowBand ? kAmrNbFrameSamples : kAmrWbFrameSamples;
    if (m_narrowBand)
        m_nb = amrnbenc_init(m_path.c_str(), m_dtx, m_nbMode);
    else
        m_wb = amrwbenc_init(m_path.c_str(), m_dtx, m_wbMode);
    m_buffered = 0;
    m_failed = false;
    return (m_nb || m_wb) ? 1 : 0;
}

bool CAmrWriter::EncodeFrame(const int16_t* samples)
{
    // Only one handle is set; a result of zero or less makes m_failed stick until Close.
    const int result = m_nb ? amrnbenc_encode(m_nb, samples) : amrwbenc_encode(m_wb, samples);
    if (result <= 0)
        m_failed = true;
    return !m_failed;
}

int32_t CAmrWriter::Write(const int16_t* left, const int16_t* /*right*/, int32_t frames)
{
    if ((!m_nb && !m_wb) || m_failed)
        return 0;
    if (frames <= 0)
        return 1;
    if (!left)
        return 0;

    // With a 160-sample frame, 100 buffered and 50 new samples, the 150 samples stay buffered and
    // nothing is encoded.
    if (m_buffered + frames < m_frameSize) {
        std::copy_n(left, frames, m_frame + m_buffered);
        m_buffered += frames;
        return 1;
    }

    // With 100 buffered and 400 new, 60 samples complete and encode the buffered frame. The loop
    // then encodes frames starting at 60 and 220, and the last 20 samples stay buffered.
    int32_t used = 0;
    if (m_buffered > 0) {
        used = m_frameSize - m_buffered;
        std::copy_n(left, used, m_frame + m_buffered);
        m_buffered = 0;
        if (!EncodeFrame(m_frame))
            return 0;
    }
    for (; frames - used >= m_frameSize; used += m_frameSize)
        if (!EncodeFrame(left + used))
            return 0;
    m_buffered = frames - used;
    std::copy_n(left + used, m_buffered, m_frame);
    return 1;
}

void CAmrWriter::Close()
{
    if (m_nb || m_wb) {
        // The partial frame is zero-padded only while no frame has failed.
        if (m_buffered > 0 && !m_failed) {
            std::fill(m_frame + m_buffered, m_frame + m_frameSize, int16_t{0});
            EncodeFrame(m_frame);
        }
        // The modules report whether every frame reached the file.
        const int finished = m_nb ? amrnbenc_quit(m_nb) : amrwbenc_quit(m_wb);
        // The file is removed when the module reports an unfinished file or any frame failed.
        if (!finished || m_failed)
            RemoveIncompleteTarget(m_path);
    }
    Reset();
}

void CAmrWriter::Reset()
{
    m_path.clear();
    m_narrowBand = 1;
    m_dtx = 0;
    m_nbMode = 6;
    m_wbMode = 6;
    m_nb = nullptr;
    m_wb = nullptr;
    m_buffered = 0;
    m_frameSize = 0;
    m_failed = false;
}
