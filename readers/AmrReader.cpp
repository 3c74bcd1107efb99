#include "readers/AmrReader.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "amr/AmrNb.h"
#include "amr/AmrStorage.h"
#include "amr/AmrWb.h"

namespace {

constexpr char kNbMagic[] = "#!AMR\n";
constexpr char kWbMagic[] = "#!AMR-WB\n";
constexpr size_t kProbeBytes = 9;

// Every stored frame holds 20 ms, whatever its type (a no-data frame too):
// the playing time follows from the frames' sizes alone, without decoding.
// A frame cut short by the end of the file is not counted, as the decoder
// does not deliver it.
int32_t StoredSeconds(const std::string& path, bool wideBand)
{
    amrstorage::File file =
        wideBand ? amrstorage::OpenWithMagic(path.c_str(), amrstorage::kWbMagic, amrstorage::kWbMagicBytes)
                 : amrstorage::OpenWithMagic(path.c_str(), amrstorage::kNbMagic, amrstorage::kNbMagicBytes);
    if (!file)
        return 0;
    uint8_t frame[amrstorage::kMaxFrameBytes];
    int64_t frames = 0;
    while (amrstorage::ReadFrame(file.get(), frame, wideBand ? amrstorage::WbFrameBytes : amrstorage::NbFrameBytes) > 0)
        ++frames;
    return static_cast<int32_t>(std::min<int64_t>(frames / 50, INT32_MAX));
}

}  // namespace

void CAmrReader::NbQuit::operator()(AmrNbDecoder* d) const { amrnbdec_quit(d); }
void CAmrReader::WbQuit::operator()(AmrWbDecoder* d) const { amrwbdec_quit(d); }

CAmrReader::CAmrReader() = default;

CAmrReader::~CAmrReader() { Close(); }

void CAmrReader::Close()
{
    m_nb.reset();
    m_wb.reset();
    m_wideBand = false;
    m_carryCount = 0;
    ResetFields();
}

int32_t CAmrReader::Open(const std::string& path, int32_t /*preferredRate*/)
{
    Close();

    char head[kProbeBytes] = {};
    {
        std::FILE* f = std::fopen(path.c_str(), "rb");
        if (!f)
            return 0;
        const size_t got = std::fread(head, 1, kProbeBytes, f);
        std::fclose(f);
        if (got < kProbeBytes)
            return 0;
    }

    // The narrow-band test compares the line feed too, so "#!AMR-WB\n" is
    // never taken for narrow-band.
    if (std::memcmp(head, kNbMagic, sizeof kNbMagic - 1) == 0) {
        m_nb.reset(amrnbdec_init(path.c_str()));
        if (!m_nb)
            return 0;
        m_wideBand = false;
        m_sampleRate = 8000;
        m_position = static_cast<int64_t>(sizeof kNbMagic - 1);
    } else if (std::memcmp(head, kWbMagic, sizeof kWbMagic - 1) == 0) {
        m_wb.reset(amrwbdec_init(path.c_str()));
        if (!m_wb)
            return 0;
        m_wideBand = true;
        m_sampleRate = 16000;
        m_position = static_cast<int64_t>(sizeof kWbMagic - 1);
    } else {
        return 0;
    }

    std::error_code ec;
    const auto size = std::filesystem::file_size(path, ec);
    m_total = ec ? 0 : static_cast<int64_t>(size);
    m_channels = 1;
    m_outputChannels = 1;
    m_bitsPerSample = 16;
    m_bytesPerSample = 2;
    m_duration = StoredSeconds(path, m_wideBand);
    m_bitRate = 0;
    return 1;
}

int CAmrReader::DecodeFrame(const int16_t** samples)
{
    int64_t position = m_position;
    const int n = m_wideBand ? amrwbdec_decode(m_wb.get(), samples, &position)
                             : amrnbdec_decode(m_nb.get(), samples, &position);
    if (n > 0)
        m_position = position;
    return n;
}

int32_t CAmrReader::Read(int16_t* left, int16_t* /*right*/)
{
    if (!left || (!m_nb && !m_wb))
        return 0;

    int32_t filled = std::min(m_carryCount, kMaxBlockFrames);
    std::copy_n(m_carry, filled, left);
    // A carry never exceeds one frame, so it always fits a block; keep any
    // excess anyway rather than dropping it.
    std::memmove(m_carry, m_carry + filled, sizeof(int16_t) * static_cast<size_t>(m_carryCount - filled));
    m_carryCount -= filled;

    while (filled < kMaxBlockFrames) {
        const int16_t* samples = nullptr;
        const int n = DecodeFrame(&samples);
        if (n <= 0 || !samples)
            break;
        const int32_t take = std::min(n, kMaxBlockFrames - filled);
        std::copy_n(samples, take, left + filled);
        filled += take;
        const int32_t rest = std::min(n - take, kCarrySamples);
        std::copy_n(samples + take, rest, m_carry);
        m_carryCount = rest;
    }
    return filled;
}
