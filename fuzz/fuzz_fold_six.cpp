// FoldSixToStereo in every channel order: the first byte picks the order, then
// six 16-bit samples. A frame mirrored left for right folds to the mirrored
// pair.
#include <cstdlib>
#include <cstring>
#include <utility>

#include "readers/codecs/FoldSixToStereo.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 + 12)
        return 0;
    static const SixChannelOrder kOrders[] = {SixChannelOrder::Standard, SixChannelOrder::Aac,
                                              SixChannelOrder::Mp3OnMp4, SixChannelOrder::Vorbis};
    const SixChannelPositions at = PositionsOf(kOrders[data[0] % 4]);
    int16_t frame[6];
    std::memcpy(frame, data + 1, sizeof frame);
    int16_t left = 0, right = 0;
    FoldSixToStereo(at, frame, &left, &right);

    int16_t mirrored[6];
    std::memcpy(mirrored, frame, sizeof frame);
    std::swap(mirrored[at.frontLeft], mirrored[at.frontRight]);
    std::swap(mirrored[at.surroundLeft], mirrored[at.surroundRight]);
    int16_t mirroredLeft = 0, mirroredRight = 0;
    FoldSixToStereo(at, mirrored, &mirroredLeft, &mirroredRight);
    if (mirroredLeft != right || mirroredRight != left)
        std::abort();
    return 0;
}
