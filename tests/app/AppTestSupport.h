#pragma once

#include <QString>

#include <string>
#include <utility>
#include <vector>

#include "common/Desktop.h"

// Writes a 16-bit PCM WAVE file holding a 440 Hz tone.
bool WriteToneWav(const QString& path, int rate, int channels, double seconds);

// Records every message box while alive and answers questions with a fixed
// answer; boxes never reach the screen.
class MessageRecorder {
public:
    explicit MessageRecorder(bool answerYes = false);
    ~MessageRecorder();
    std::vector<std::pair<std::string, MessageIcon>> boxes;
    bool answer;
};
