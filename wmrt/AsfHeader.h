#pragma once

// The few ASF header objects the runtime reads and touches itself, after the
// Advanced Systems Format, revision 01.20.03, of 2004: the Header
// Object with its File Properties, Content Description and Extended Content
// Description objects. The media library demultiplexes and multiplexes the
// streams; the header attributes keep their types only here.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "wmrt/WmRuntime.h"

namespace wmrt::asf {

struct Attribute {
    std::string name;
    AttrType type = AttrType::String;
    std::vector<uint8_t> value;  // as stored: UTF-16LE text with NUL, little-endian numbers
};

// The file-level attributes of the ASF header at the start of bytes: every
// Content Description field that is not empty ("Title", "Author",
// "Copyright", "Description", "Rating"), every Extended Content Description
// descriptor, and from the File Properties "Duration" (QWORD, 100-ns units,
// preroll excluded; absent for a broadcast file or an unknown length) and
// "Bitrate" (DWORD). A later attribute of the same name replaces an earlier
// one. False when bytes do not start with a well-formed ASF header.
bool ParseHeaderAttributes(const std::vector<uint8_t>& bytes, std::vector<Attribute>* attributes);

// Reads the header of the file at path and parses it as above.
bool ReadHeaderAttributes(const std::string& path, std::vector<Attribute>* attributes);

// Turns Extended Content Description text descriptors into DWORD
// descriptors in place: for each (name, value), the descriptor of that name
// whose stored value is exactly 4 bytes (one character and its NUL) gets
// type DWORD and the number. The header keeps its size. False when the file
// cannot be read or written or a named descriptor is not found.
bool PatchDwordAttributes(const std::string& path, const std::vector<std::pair<std::string, uint32_t>>& numbers);

}  // namespace wmrt::asf
