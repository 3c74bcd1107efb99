/*
 * Picks a source-type code for a path. FileExtensionLower cuts the lower-cased extension from the
 * file name, and SourceTypeFromPath compares it with each row of kSourceTypeExtensions in turn.
 * Anything unmatched or without an extension gets kSourceOther.
 */
#include "readers/SourceType.h"

#include <cctype>
#include <cstring>

// Extensions are stored lower case with their dot, because lookup compares them exactly with the
// lowered extension. The null row stops the scan, so new rows go above it.
const SourceTypeExtension kSourceTypeExtensions[] = {
    {".mp3", kSourceMp3},
    {".wav", kSourceWave},   {".wave", kSourceWave},
    {".mod", kSourceTracker}, {".xm", kSourceTracker}, {".it", kSourceTracker}, {".s3m", kSourceTracker},
    {".mtm", kSourceTracker}, {".umx", kSourceTracker}, {".mo3", kSourceTracker},
    {".midi", kSourceMidi},  {".mid", kSourceMidi},  {".rmi", kSourceMidi},  {".kar", kSourceMidi},
    {".cda", kSourceCdAudio},
    {".flac", kSourceFlac},  {".fla", kSourceFlac},
    {".wv", kSourceWavPack},
    {".adx", kSourceAdx},
    {".ogg", kSourceOgg},    {".oga", kSourceOgg},    {".ogm", kSourceOgg},    {".ogv", kSourceOgg},
    {".ogx", kSourceOgg},
    {".au", kSourceAu},      {".snd", kSourceAu},
    {".aif", kSourceAiff},   {".aiff", kSourceAiff},  {".aifc", kSourceAiff},  {".afc", kSourceAiff},
    {".amr", kSourceAmr},    {".awb", kSourceAmr},
    {".aac", kSourceAac},
    {".mp4", kSourceMp4},    {".m4v", kSourceMp4},    {".m4a", kSourceMp4},    {".m4b", kSourceMp4},
    {".wma", kSourceWindowsMedia}, {".wmv", kSourceWindowsMedia}, {".asf", kSourceWindowsMedia},
    {".wm", kSourceWindowsMedia},  {".wmd", kSourceWindowsMedia}, {".xwmv", kSourceWindowsMedia},
    {nullptr, kSourceOther},
};

std::string FileExtensionLower(const std::string& path)
{
    const size_t slash = path.rfind('/');
    const size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    const size_t dot = path.rfind('.');
    // The dot must lie inside the name. For "dir.v2/readme" the last dot is before the slash, so
    // the result is empty, while "/a/.hidden" yields ".hidden".
    if (dot == std::string::npos || dot < nameStart)
        return {};
    std::string ext = path.substr(dot);
    // The cast to unsigned char keeps tolower defined for bytes above 0x7F.
    for (char& ch : ext)
        ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    return ext;
}

int32_t SourceTypeFromPath(const std::string& path)
{
    const std::string ext = FileExtensionLower(path);
    if (ext.empty())
        return kSourceOther;
    // The first matching row wins.
    for (const SourceTypeExtension* e = kSourceTypeExtensions; e->extension; ++e) {
        if (ext == e->extension)
            return e->type;
    }
    return kSourceOther;
}
