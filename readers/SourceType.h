#pragma once

#include <cstdint>
#include <string>

// The code a source file carries from the moment it is added: chosen once
// from its extension, it selects the reader that decodes the file.
enum SourceType : int32_t {
    kSourceMp3 = 1000,
    kSourceWave = 2000,
    kSourceTracker = 3000,
    kSourceMidi = 3050,
    kSourceCdAudio = 3100,
    kSourceFlac = 3200,
    kSourceWavPack = 3300,
    kSourceAdx = 3500,
    kSourceOgg = 4000,
    kSourceAu = 5000,
    kSourceAiff = 5100,
    kSourceAmr = 5500,
    kSourceAac = 6000,
    kSourceMp4 = 6600,
    kSourceWindowsMedia = 7000,
    kSourceOther = 9000,
};

struct SourceTypeExtension {
    const char* extension;  // with its dot, lower case
    int32_t type;
};

// Every extension the table knows, in table order (a null extension ends it).
extern const SourceTypeExtension kSourceTypeExtensions[];

// The extension of path: from the last "." of the file name (the part after
// the last "/") to its end, lower-cased; "" when the name has no ".".
std::string FileExtensionLower(const std::string& path);

// SourceType of a file from its extension; 9000 for every other extension
// and for a name without ".".
int32_t SourceTypeFromPath(const std::string& path);
