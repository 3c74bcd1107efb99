// Encodes one file the way a conversion does (CMediaReader blocks into
// CMediaWriter) and prints the seconds of audio per second of wall time.
//   transonia_encode INPUT OUTPUT CONTAINER CODEC BITRATE
// CODEC is the stored identifier (0x15001 MP3, 0x15002 AAC, 0x1500e FLAC,
// 0x10000 PCM 16-bit).

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "readers/MediaReader.h"
#include "writers/MediaWriter.h"

int main(int argc, char** argv)
{
    if (argc != 6) {
        std::fprintf(stderr, "usage: %s INPUT OUTPUT CONTAINER CODEC BITRATE\n", argv[0]);
        return 2;
    }
    const auto start = std::chrono::steady_clock::now();
    CMediaReader reader;
    if (!reader.Open(argv[1], 0)) {
        std::fprintf(stderr, "cannot read %s\n", argv[1]);
        return 1;
    }
    CMediaWriter writer;
    const MediaWriterParams params{argv[3], static_cast<int32_t>(std::strtol(argv[4], nullptr, 0))};
    writer.SetCodecParams(&params);
    writer.SetSampleRate(reader.GetSampleRate());
    writer.SetChannels(reader.GetOutputChannels());
    writer.SetBitRate(std::atoi(argv[5]));
    writer.SetOutputPath(argv[2]);
    if (!writer.Open()) {
        std::fprintf(stderr, "cannot write %s\n", argv[2]);
        return 1;
    }
    int16_t left[kMaxBlockFrames], right[kMaxBlockFrames];
    int64_t frames = 0;
    for (;;) {
        const int n = reader.Read(left, right);
        if (n <= 0)
            break;
        if (!writer.Write(left, right, n)) {
            std::fprintf(stderr, "write failed\n");
            return 1;
        }
        frames += n;
    }
    writer.Close();
    reader.Close();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double audio = static_cast<double>(frames) / reader.GetSampleRate();
    std::printf("%.3f\n", seconds);
    std::fprintf(stderr, "%.1f s of audio in %.3f s: %.1fx realtime\n", audio, seconds, audio / seconds);
    return 0;
}
