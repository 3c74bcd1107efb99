#include "writers/MediaWriter.h"

struct CMediaWriter::Impl {
};

CMediaWriter::CMediaWriter() = default;
CMediaWriter::~CMediaWriter() = default;

void CMediaWriter::SetTags(const std::string& title, const std::string& artist, const std::string& album,
                           const std::string& genre, const std::string& year, const std::string& comment,
                           const std::string& composer, const std::string& copyright, int32_t track)
{
    m_title = title;
    m_artist = artist;
    m_album = album;
    m_genre = genre;
    m_year = year;
    m_comment = comment;
    m_composer = composer;
    m_copyright = copyright;
    m_track = track > 0 ? std::to_string(track) : std::string();
}

void CMediaWriter::SetOutputPath(const std::string& path) { m_path = path; }
void CMediaWriter::SetSampleRate(int32_t rate) { m_sampleRate = rate; }
void CMediaWriter::SetChannels(int32_t count) { m_channels = count; }
void CMediaWriter::SetBitRate(int32_t bitsPerSecond) { m_bitRate = bitsPerSecond; }

void CMediaWriter::SetCodecParams(const void* record)
{
    if (!record)
        return;
    const auto* params = static_cast<const MediaWriterParams*>(record);
    m_container = params->container;
    m_codec = params->codec;
}

int32_t CMediaWriter::Open() { return 0; }
int32_t CMediaWriter::Write(const int16_t*, const int16_t*, int32_t) { return 0; }
void CMediaWriter::Close() {}
int64_t CMediaWriter::CodecBitRate() const { return 0; }
int32_t CMediaWriter::FrameSize() const { return 0; }
bool CMediaWriter::GlobalHeader() const { return false; }
