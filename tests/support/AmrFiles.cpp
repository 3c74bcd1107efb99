/*
 * Reads an AMR storage file into memory and walks it frame by frame from just past the magic. The
 * first byte of each frame gives its type, and that type's table entry gives the step to the next
 * frame. AmrFrameTypes lists the types it meets. OpencoreDecode passes each complete frame to the
 * matching opencore decoder and appends the PCM it returns. Both return an empty vector when
 * neither magic matches.
 */
#include "tests/support/AmrFiles.h"

#include <cstring>

#include <opencore-amrnb/interf_dec.h>
#include <opencore-amrwb/dec_if.h>

#include "tests/support/TestSupport.h"

namespace testsupport {

namespace {

// Step in bytes from one frame's first byte to the next, indexed by the 4-bit frame type; kNbBytes
// is for the narrow-band magic, kWbBytes for the wide-band one.
const int kNbBytes[16] = {13, 14, 16, 18, 20, 21, 27, 32, 6, 1, 1, 1, 1, 1, 1, 1};
const int kWbBytes[16] = {18, 24, 33, 37, 41, 47, 51, 59, 61, 6, 1, 1, 1, 1, 1, 1};

// Offset of the first frame and whether the file is narrow-band; 0 when
// neither magic matches.
size_t FirstFrame(const std::vector<uint8_t>& b, bool* narrow)
{
    if (b.size() >= 6 && std::memcmp(b.data(), "#!AMR\n", 6) == 0) {
        *narrow = true;
        return 6;
    }
    if (b.size() >= 9 && std::memcmp(b.data(), "#!AMR-WB\n", 9) == 0) {
        *narrow = false;
        return 9;
    }
    return 0;
}

}  // namespace

std::vector<int> AmrFrameTypes(const std::string& path)
{
    const std::vector<uint8_t> b = ReadBytes(path);
    bool narrow = true;
    std::vector<int> types;
    for (size_t pos = FirstFrame(b, &narrow); pos != 0 && pos < b.size();) {
        // Bits 3 to 6 of the frame's first byte: 0x3C gives type 7, which steps 32 bytes in a
        // narrow-band file. A last frame cut short is still listed.
        const int type = (b[pos] >> 3) & 0x0F;
        types.push_back(type);
        pos += size_t(narrow ? kNbBytes[type] : kWbBytes[type]);
    }
    return types;
}

std::vector<int16_t> OpencoreDecode(const std::string& path)
{
    const std::vector<uint8_t> b = ReadBytes(path);
    bool narrow = true;
    size_t pos = FirstFrame(b, &narrow);
    std::vector<int16_t> out;
    if (pos == 0)
        return out;
    void* state = narrow ? Decoder_Interface_init() : D_IF_init();
    uint8_t frame[64];
    short pcm[320];
    while (pos < b.size()) {
        const int type = (b[pos] >> 3) & 0x0F;
        const size_t size = size_t(narrow ? kNbBytes[type] : kWbBytes[type]);
        // A truncated last frame is dropped, not decoded.
        if (pos + size > b.size())
            break;
        // Zeroing first leaves the unused tail of the buffer defined; every table entry fits in 64
        // bytes.
        std::memset(frame, 0, sizeof frame);
        std::memcpy(frame, &b[pos], size);
        if (narrow) {
            Decoder_Interface_Decode(state, frame, pcm, 0);
            out.insert(out.end(), pcm, pcm + 160);
        } else {
            D_IF_decode(state, frame, pcm, 0);
            out.insert(out.end(), pcm, pcm + 320);
        }
        pos += size;
    }
    if (narrow)
        Decoder_Interface_exit(state);
    else
        D_IF_exit(state);
    return out;
}

}  // namespace testsupport
