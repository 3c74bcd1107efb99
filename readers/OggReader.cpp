/*
 * Decodes an Ogg Vorbis file through libvorbisfile into separate left and right blocks of 16-bit
 * samples. Open must succeed first. It reads the comment header into m_comments and the stream
 * format into the base reader's fields, and Close undoes both. Each Read pulls one ov_read chunk,
 * splits or folds it to stereo and updates the byte position. GetTags matches the stored comments
 * against a fixed list of keys.
 */
#include "readers/OggReader.h"

#include <cstring>
#include <vector>

#include "readers/Utf8ToAnsi.h"
#include "readers/codecs/FoldSixToStereo.h"
#include "readers/codecs/FoldToStereo.h"

namespace {

// A comment longer than this many bytes is skipped whole, not cut short.
constexpr size_t kMaxCommentBytes = 1000;
// Size of one interleaved read: 4096 bytes are 2048 samples, which is 1024 stereo frames or 341
// six-channel frames per Read.
constexpr int kInterleaveBytes = 4096;
// ov_read reports a hole or a damaged page with a negative value and goes on
// with the next call; a stream that reports nothing else this many times in a
// row is treated as ended.
constexpr int kMaxNegativeReads = 64;

// Prefix test that ignores case, so a stored "title=Song" matches the key "TITLE=".
bool StartsWithNoCase(const std::string& text, const char* key)
{
    const size_t n = std::strlen(key);
    return text.size() >= n && strncasecmp(text.c_str(), key, n) == 0;
}

}  // namespace

// m_interleave holds int16_t, so 4096 / 2 = 2048 elements give exactly the bytes ov_read is asked
// for.
COggReader::COggReader() : m_interleave(kInterleaveBytes / 2) {}

COggReader::~COggReader()
{
    Close();
}

void COggReader::Close()
{
    if (m_open) {
        ov_clear(&m_file);
        m_open = false;
    }
    m_comments.clear();
    m_vendor.clear();
    m_version = 0;
    ResetFields();
}

int32_t COggReader::Open(const std::string& path, int32_t)
{
    // Reopening first releases the previous file and clears its comments and vendor.
    Close();
    if (ov_fopen(path.c_str(), &m_file) < 0)
        return 0;  // ov_fopen has already released what it opened
    m_open = true;

    if (const vorbis_comment* vc = ov_comment(&m_file, -1)) {
        for (int i = 0; i < vc->comments; ++i) {
            const size_t length = size_t(vc->comment_lengths[i]);
            // A null entry or an overlong one is skipped, and so is a comment whose conversion
            // fails.
            if (!vc->user_comments[i] || length > kMaxCommentBytes)
                continue;
            if (auto text = Utf8ToAnsi(std::string_view(vc->user_comments[i], length)))
                m_comments.push_back(std::move(*text));
        }
        if (vc->vendor)
            m_vendor = Utf8ToAnsi(vc->vendor).value_or("");
    }
    const vorbis_info* vi = ov_info(&m_file, -1);
    // A file with no usable channel count or rate is closed again, so a failed Open leaves nothing
    // open.
    if (!vi || vi->channels <= 0 || vi->rate <= 0) {
        Close();
        return 0;
    }
    m_version = vi->version;
    m_sampleRate = int32_t(vi->rate);
    m_channels = vi->channels;
    // One or two channels are delivered as they are; three or more are folded to two.
    m_outputChannels = m_channels < 3 ? m_channels : 2;
    m_bitsPerSample = 16;
    m_bytesPerSample = 2;
    // Nominal bit rate in kbit/s: 128000 gives 128.
    m_bitRate = int32_t(vi->bitrate_nominal / 1000);
    m_total = ov_raw_total(&m_file, -1);
    const double seconds = ov_time_total(&m_file, -1);
    // Whole seconds, truncated: 215.7 gives 215. A length that is not positive gives 0.
    m_duration = seconds > 0 ? int32_t(seconds) : 0;
    m_position = 0;
    return 1;
}

long COggReader::ReadBytes(char* buffer, int length, int* link)
{
    for (int tries = 0; tries < kMaxNegativeReads; ++tries) {
        // Asks for little-endian, signed, 2-byte samples, which matches the int16_t buffers.
        const long got = ov_read(&m_file, buffer, length, 0, 2, 1, link);
        if (got >= 0)
            return got;
    }
    // Reached only after kMaxNegativeReads failures in a row. Returning 0 makes Read report the
    // end.
    return 0;
}

int32_t COggReader::Read(int16_t* left, int16_t* right)
{
    if (!m_open)
        return 0;
    int link = 0;
    int32_t frames = 0;
    if (m_channels == 1) {
        // Mono samples go straight into left, and right is not written.
        const long got = ReadBytes(reinterpret_cast<char*>(left), kBlockBytes, &link);
        frames = int32_t(got / 2);
    } else {
        const long got = ReadBytes(reinterpret_cast<char*>(m_interleave.data()), kInterleaveBytes, &link);
        const int32_t samples = int32_t(got / 2);
        const int16_t* s = m_interleave.data();
        if (m_channels == 2) {
            frames = samples / 2;
            for (int32_t i = 0; i < frames; ++i) {
                left[i] = s[2 * i];
                right[i] = s[2 * i + 1];
            }
        } else if (m_channels == 6) {
            frames = samples / 6;
            for (int32_t i = 0; i < frames; ++i)
                FoldSixToStereo(SixChannelOrder::Vorbis, s + 6 * i, &left[i], &right[i]);
        } else {
            frames = samples / m_channels;
            // Only the first eight channels of each frame are copied. For fewer channels, the
            // unused slots of scratch stay zero.
            int16_t scratch[8] = {};
            const int used = m_channels < 8 ? m_channels : 8;
            for (int32_t i = 0; i < frames; ++i) {
                std::memcpy(scratch, s + size_t(i) * m_channels, size_t(used) * 2);
                FoldToStereo(m_channels, scratch, &left[i], &right[i]);
            }
        }
    }
    // A chained stream whose next link has another channel layout cannot be
    // delivered in this one: it ends here.
    if (frames > 0) {
        const vorbis_info* vi = ov_info(&m_file, link);
        if (!vi || vi->channels != m_channels)
            frames = 0;
    }
    // The position follows the compressed byte offset, which is measured against m_total from
    // ov_raw_total.
    m_position = ov_raw_tell(&m_file);
    return frames;
}

int64_t COggReader::GetPosition()
{
    return m_open ? ov_raw_tell(&m_file) : 0;
}

int32_t COggReader::GetTags(TagSet& tags)
{
    // The keys follow the TagSet slot order. Slot 5, "COMMENT=", is the one that gets the
    // DESCRIPTION fallback below.
    static const char* const kKeys[TagSet::kCount] = {"TITLE=", "ARTIST=", "ALBUM=",     "DATE=",     "GENRE=",
                                                      "COMMENT=", "TRACKNUMBER=", "COMPOSER=", "COPYRIGHT="};
    // Collects the text after the key from every matching comment, in the order the comments
    // appear in the file.
    auto valuesOf = [this](const char* key) {
        std::vector<std::string> values;
        for (const std::string& comment : m_comments)
            if (StartsWithNoCase(comment, key))
                values.push_back(comment.substr(std::strlen(key)));
        return values;
    };
    for (int slot = 0; slot < TagSet::kCount; ++slot) {
        // A field given several times keeps all its values.
        std::vector<std::string> values = valuesOf(kKeys[slot]);
        // DESCRIPTION is the comment field of most Vorbis writers.
        if (slot == 5 && values.empty())
            values = valuesOf("DESCRIPTION=");
        tags[slot] = JoinTagValues(values);
    }
    // Always returns 1. A slot with no matching comment gets JoinTagValues of an empty list.
    return 1;
}
