/*
 * The default reader getters return the fields that each reader's Open fills. The defaults say
 * there is audio and there are no tags.
 */
#include "audio/AudioReader.h"

int32_t CAudioReader::HasAudio() { return 1; }
int64_t CAudioReader::GetTotal() { return m_total; }
int64_t CAudioReader::GetPosition() { return m_position; }
int32_t CAudioReader::GetDuration() { return m_duration; }
int32_t CAudioReader::GetChannels() { return m_channels; }
int32_t CAudioReader::GetOutputChannels() { return m_outputChannels; }
int32_t CAudioReader::GetSampleRate() { return m_sampleRate; }
int32_t CAudioReader::GetBitsPerSample() { return m_bitsPerSample; }
int32_t CAudioReader::GetBitRate() { return m_bitRate; }
int32_t CAudioReader::GetTags(TagSet&) { return 0; }

// Zeroing everything makes a closed or never-opened reader report 0 for every property, including
// its channels and rate.
void CAudioReader::ResetFields()
{
    m_total = 0;
    m_position = 0;
    m_duration = 0;
    m_sampleRate = 0;
    m_channels = 0;
    m_outputChannels = 0;
    m_bitsPerSample = 0;
    m_bytesPerSample = 0;
    m_bitRate = 0;
}
