#pragma once

#include <string>

// The one file a run has created and not finished yet: a temporary target
// being written, or the probe that proves a target can be created. A process
// told to end at once (a second Ctrl-C) removes it from its signal handler,
// so not even a forced end leaves a partial file behind.
void NotePendingFile(const std::string& path);
// The file was renamed onto its final name or removed.
void ForgetPendingFile(const std::string& path);
// Removes the noted file, if any. Safe to call from a signal handler.
void RemovePendingFileNow();
