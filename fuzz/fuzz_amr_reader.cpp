// The AMR reader through its contract, which covers the storage framing
// (magic line, table-of-contents bytes, frame sizes) and the decoders. The
// first byte picks the band: the input follows the matching magic line, or
// stands alone when the byte is odd (so wrong and missing magics are fuzzed
// too).
#include <cstdlib>
#include <cstring>
#include <vector>

#include "amr/AmrStorage.h"
#include "fuzz/FuzzSupport.h"
#include "readers/AmrReader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const bool wide = (data[0] & 2) != 0;
    std::vector<uint8_t> file;
    if (!(data[0] & 1)) {
        const char* magic = wide ? amrstorage::kWbMagic : amrstorage::kNbMagic;
        file.assign(magic, magic + std::strlen(magic));
    }
    file.insert(file.end(), data + 1, data + size);
    CAmrReader reader;
    const std::string& path = fuzzsupport::WriteScratch(file.data(), file.size(), wide ? ".awb" : ".amr");
    if (reader.Open(path, 0)) {
        fuzzsupport::ReadBlocks(reader, 2000, false);
    }
    reader.Close();
    return 0;
}
