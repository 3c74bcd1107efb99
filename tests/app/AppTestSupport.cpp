/*
 * Builds fixtures for the app tests: a tone WAV written byte by byte in the RIFF layout, and a
 * recorder that catches message boxes through the global message interceptor for as long as it
 * lives.
 */
#include "AppTestSupport.h"

#include <QFile>

#include <cmath>
#include <cstdint>

#include "app/QtDesktop.h"

namespace {
// Appends v least significant byte first, the order WAVE headers use.
void Put32(QByteArray& b, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b.append(char((v >> (8 * i)) & 0xff));
}
void Put16(QByteArray& b, uint16_t v)
{
    b.append(char(v & 0xff));
    b.append(char(v >> 8));
}
} // namespace

bool WriteToneWav(const QString& path, int rate, int channels, double seconds)
{
    const int frames = int(rate * seconds);
    const uint32_t dataBytes = uint32_t(frames * channels * 2);
    QByteArray b;
    b.append("RIFF");
    // The RIFF size counts everything after this field, which is 36 header bytes plus the data;
    // one second of 44100 Hz stereo gives 176400 + 36.
    Put32(b, 36 + dataBytes);
    b.append("WAVEfmt ");
    Put32(b, 16);
    Put16(b, 1);
    Put16(b, uint16_t(channels));
    Put32(b, uint32_t(rate));
    Put32(b, uint32_t(rate * channels * 2));
    Put16(b, uint16_t(channels * 2));
    Put16(b, 16);
    b.append("data");
    Put32(b, dataBytes);
    for (int i = 0; i < frames; ++i) {
        const auto s = int16_t(std::lround(8000 * std::sin(2 * M_PI * 440.0 * i / rate)));
        for (int c = 0; c < channels; ++c)
            Put16(b, uint16_t(s));
    }
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(b) == b.size();
}

MessageRecorder::MessageRecorder(bool answerYes) : answer(answerYes)
{
    SetMessageInterceptor([this](const std::string& text, MessageIcon icon) {
        boxes.emplace_back(text, icon);
        return answer;
    });
}

MessageRecorder::~MessageRecorder()
{
    // Removes the interceptor so the lambda holding this is not called after the recorder is gone.
    SetMessageInterceptor({});
}
