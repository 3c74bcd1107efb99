/*
 * Gives the base writer's setters for tags, sample rate, channels, bit rate and codec parameters
 * empty bodies, so these calls do nothing on the base class.
 */
#include "engine/AudioWriter.h"

void CAudioWriter::SetTags(const std::string&, const std::string&, const std::string&, const std::string&,
                           const std::string&, const std::string&, const std::string&, const std::string&, int32_t)
{
}
void CAudioWriter::SetSampleRate(int32_t) {}
void CAudioWriter::SetChannels(int32_t) {}
void CAudioWriter::SetBitRate(int32_t) {}
void CAudioWriter::SetCodecParams(const void*) {}
