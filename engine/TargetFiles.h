#pragma once

// Files a run creates before they are finished: temporary targets beside
// their final names, moved onto them only when complete. Every such file is
// noted as pending while it exists (common/PendingFile.h).

#include <string>

// Whether anything (a file, a folder, a dangling link) has this name.
bool PathExists(const std::string& path);
// "Is this the source file": equal absolute normal paths, or the same file
// reached through a symbolic or hard link.
bool SameFile(const std::string& a, const std::string& b);
// The folder part of a path ("." for a bare name, "/" for the root).
std::string ParentFolder(const std::string& path);
// A fresh, exclusively created file beside finalPath, keeping its extension
// (some writers look at it); "" when none can be created there. It stays
// locked while it exists, so that no other run takes it for the leftover of
// a killed one (engine/LeftoverFiles.h). stopPoint names the moment between
// creating and listing it for TestStopPoint.
std::string CreateTemporaryBeside(const std::string& finalPath, const char* stopPoint = "temporary-created");
// Whether a file of this name could exist in its folder at all (its name is
// not too long): a probe under a temporary name, which falls back to a short
// one, does not tell.
bool NameFits(const std::string& path);
// Removes a file this run created and forgets it as pending; "" does nothing.
void RemoveFile(const std::string& path);
// Moves a finished temporary file onto its final name; never onto source
// (may be ""). False when it was not moved (the temporary file stays).
bool Publish(const std::string& temporary, const std::string& finalPath, const std::string& source);
