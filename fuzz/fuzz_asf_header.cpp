// The ASF header attributes: parsed from memory and from the input as a
// file (both must agree), then the in-place patch that turns one-character
// text descriptors into numbers, after which the header must still parse.
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "fuzz/FuzzSupport.h"
#include "wmrt/AsfHeader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace wmrt::asf;
    const std::vector<uint8_t> bytes(data, data + size);
    std::vector<Attribute> fromMemory;
    const bool parsed = ParseHeaderAttributes(bytes, &fromMemory);

    const std::string& path = fuzzsupport::WriteScratch(data, size, ".wma");
    std::vector<Attribute> fromFile;
    if (ReadHeaderAttributes(path, &fromFile)) {
        // The file reader reads exactly the header; the input may hold more.
        if (!parsed || fromFile.size() != fromMemory.size())
            std::abort();
    }
    if (!parsed)
        return 0;

    std::vector<std::pair<std::string, uint32_t>> numbers;
    for (const Attribute& a : fromMemory)
        if (a.type == wmrt::AttrType::String && a.value.size() == 4)
            numbers.emplace_back(a.name, 7);
    if (!numbers.empty() && PatchDwordAttributes(path, numbers) && !ReadHeaderAttributes(path, &fromFile))
        std::abort();
    return 0;
}
