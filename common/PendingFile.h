#pragma once

#include <sys/types.h>

#include <string>

// The files a run has created and not finished yet: temporary targets being
// written, and the probes that prove a target can be created. A process told
// to end at once (a second Ctrl-C) removes them from its signal handler, so
// not even a forced end leaves a partial file behind.
//
// Each step that creates, renames or removes such a file and changes the list
// is done as one: the cancel signals are held back in the calling thread for
// its span, and a forced end waits for a step running in another thread to
// finish before it removes the listed files. No moment exists at which a file
// is on disk but not listed, or listed under a name it no longer has.

// mkstemps(pattern, suffixLength), listed. Returns the open descriptor, or -1
// with errno set (pattern then names no file). stopPoint names the moment
// between creating and listing for TestStopPoint.
int CreatePendingFile(std::string& pattern, int suffixLength, const char* stopPoint = "temporary-created");
// open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode), listed.
int CreatePendingFileAt(const std::string& path, mode_t mode, const char* stopPoint = "probe-created");
// rename(from, to) and, when it succeeded, from is no longer listed.
bool RenamePendingFile(const std::string& from, const std::string& to);
// unlink(path), and path is no longer listed.
void RemovePendingFile(const std::string& path);

// Removes every listed file. Safe to call from a signal handler; afterwards no
// new file can be listed (the process is about to end).
void RemovePendingFileNow();

// Stops the process (SIGSTOP) when TRANSONIA_TEST_STOP names this point:
// "name" stops the first time it is reached, "name:N" the N-th time. Lets a
// test deliver signals at an exact moment instead of guessing with sleeps.
void TestStopPoint(const char* point);
