#pragma once

// Temporary targets left behind by a run that was killed. A run writes each
// target into a hidden temporary file beside it and holds an exclusive lock
// (flock) on that file for as long as it exists; a run that was killed
// leaves the file, but its lock dies with it. A later run that writes into
// the same folder removes such files: of this program's naming pattern,
// older than the run itself, and locked by nobody.

#include <time.h>

#include <mutex>
#include <set>
#include <string>

// Whether a file name is of the form this program gives its temporary
// targets: ".<name>.part-XXXXXX<ext>" or ".transonia-part-XXXXXX<ext>", where
// XXXXXX are six letters or digits and <ext> the target's extension (or none).
bool IsTemporaryTargetName(const std::string& fileName);

// Takes the lock that marks an open temporary target as in use; it is held
// until the descriptor is closed (or the process ends).
bool LockTemporaryTarget(int fd);

// Locks fd, an open descriptor of the temporary target at path, and keeps it
// open until ReleaseTemporaryTarget(path), so that no other run takes the
// file for a leftover while it is written. Safe from several threads.
void HoldTemporaryTarget(const std::string& path, int fd);
// Closes the descriptor held for path (once the file was renamed or removed).
void ReleaseTemporaryTarget(const std::string& path);

// Removes from folder every regular file whose name is a temporary target's,
// that was last changed before `before`, and that no process holds locked.
// Returns how many were removed.
int RemoveLeftoverTemporaries(const std::string& folder, const timespec& before);

// One run's sweep: each folder the run writes into is swept once, for files
// older than the run's start.
class CLeftoverSweep {
public:
    // A run begins: its start time is now, no folder is swept yet.
    void Start();
    // Removes the leftovers in folder unless this run has swept it already.
    void Sweep(const std::string& folder);

private:
    std::mutex m_mutex;
    timespec m_start{};
    std::set<std::string> m_swept;
};
