/*
 * Encodes interleaved 16-bit PCM into an Ogg Vorbis file with libvorbisenc at a fixed VBR quality,
 * carrying the caller's comment strings as given. The three header packets are flushed to their
 * own pages first. Audio is then fed in chunks of up to 1024 frames, and each page the encoder
 * releases is written, until a page carries the end-of-stream flag. All library state is cleared
 * before returning true.
 */
#include "tests/support/OggFixtures.h"

#include <cstdio>
#include <memory>

#include <vorbis/vorbisenc.h>

namespace testsupport {

bool WriteOggVorbis(const std::string& path, const std::vector<int16_t>& interleaved, int channels, int rate,
                    const std::vector<std::string>& comments)
{
    // The file is closed on every return, including the early ones.
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> out(std::fopen(path.c_str(), "wb"), &std::fclose);
    if (!out || channels <= 0)
        return false;
    vorbis_info vi;
    vorbis_info_init(&vi);
    if (vorbis_encode_init_vbr(&vi, channels, rate, 0.3f) != 0) {
        vorbis_info_clear(&vi);
        return false;
    }
    vorbis_comment vc;
    vorbis_comment_init(&vc);
    for (const std::string& c : comments)
        vorbis_comment_add(&vc, c.c_str());
    vorbis_dsp_state vd;
    vorbis_block vb;
    vorbis_analysis_init(&vd, &vi);
    vorbis_block_init(&vd, &vb);
    ogg_stream_state os;
    ogg_stream_init(&os, 1234);

    ogg_packet header, headerComment, headerCode;
    vorbis_analysis_headerout(&vd, &vc, &header, &headerComment, &headerCode);
    ogg_stream_packetin(&os, &header);
    ogg_stream_packetin(&os, &headerComment);
    ogg_stream_packetin(&os, &headerCode);
    ogg_page og;
    while (ogg_stream_flush(&os, &og)) {
        std::fwrite(og.header, 1, size_t(og.header_len), out.get());
        std::fwrite(og.body, 1, size_t(og.body_len), out.get());
    }

    // A trailing partial frame in interleaved is ignored.
    const size_t frames = interleaved.size() / size_t(channels);
    size_t done = 0;
    bool eos = false;
    while (!eos) {
        const size_t n = std::min<size_t>(1024, frames - done);
        // Writing zero frames marks the end of input. This makes the encoder emit a last page with
        // the end-of-stream flag, which ends the outer loop; with no samples it happens on the
        // first pass.
        if (n == 0) {
            vorbis_analysis_wrote(&vd, 0);
        } else {
            float** buffer = vorbis_analysis_buffer(&vd, int(n));
            for (size_t i = 0; i < n; ++i)
                for (int c = 0; c < channels; ++c)
                    buffer[c][i] = interleaved[(done + i) * size_t(channels) + size_t(c)] / 32768.0f;
            vorbis_analysis_wrote(&vd, int(n));
            done += n;
        }
        while (vorbis_analysis_blockout(&vd, &vb) == 1) {
            vorbis_analysis(&vb, nullptr);
            vorbis_bitrate_addblock(&vb);
            ogg_packet op;
            while (vorbis_bitrate_flushpacket(&vd, &op)) {
                ogg_stream_packetin(&os, &op);
                // Pages after the end-of-stream page are not written.
                while (!eos && ogg_stream_pageout(&os, &og)) {
                    std::fwrite(og.header, 1, size_t(og.header_len), out.get());
                    std::fwrite(og.body, 1, size_t(og.body_len), out.get());
                    eos = ogg_page_eos(&og) != 0;
                }
            }
        }
    }
    ogg_stream_clear(&os);
    vorbis_block_clear(&vb);
    vorbis_dsp_clear(&vd);
    vorbis_comment_clear(&vc);
    vorbis_info_clear(&vi);
    return true;
}

}  // namespace testsupport
