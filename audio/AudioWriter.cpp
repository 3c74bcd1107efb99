/*
 * Default setters ignore their arguments, so a writer overrides only those it uses.
 * RemoveIncompleteTarget deletes a regular file at the path and reports no failure, since errors
 * land in the local error_code.
 */
#include "audio/AudioWriter.h"

#include <filesystem>

void CAudioWriter::SetTags(const std::string&, const std::string&, const std::string&, const std::string&,
                           const std::string&, const std::string&, const std::string&, const std::string&, int32_t)
{
}
void CAudioWriter::SetSampleRate(int32_t) {}
void CAudioWriter::SetChannels(int32_t) {}
void CAudioWriter::SetBitRate(int32_t) {}
void CAudioWriter::SetCodecParams(const void*) {}

void CAudioWriter::RemoveIncompleteTarget(const std::string& path)
{
    std::error_code ec;
    if (!path.empty() && std::filesystem::is_regular_file(path, ec))
        std::filesystem::remove(path, ec);
}
