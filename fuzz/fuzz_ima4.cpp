// Apple IMA4: the input is a run of 34-byte packets of one channel; the
// running state carries from packet to packet as in a file.
#include <cstdlib>

#include "readers/codecs/Ima4.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Ima4Channel channel;
    int16_t out[kIma4PacketSamples];
    for (size_t at = 0; at + kIma4PacketBytes <= size; at += kIma4PacketBytes) {
        Ima4DecodePacket(channel, data + at, out);
        if (channel.stepIndex < 0 || channel.stepIndex > 88)
            std::abort();
    }
    // Single nibbles from any state the packets left behind.
    for (size_t i = 0; i < size && i < 256; ++i)
        ImaExpandNibble(channel, data[i] & 0x0F);
    return 0;
}
