#include <cstring>
#include <string>

#include <taglib/fileref.h>
#include <taglib/tfilestream.h>
#include <taglib/tfile.h>
#include <taglib/tpropertymap.h>

#include "bass/BassChannel.h"

namespace bass {

namespace {

struct Field {
    const char* token;  // after the "%"
    const char* keys[2];
};

// Format fields and the property names TagLib gives them across ID3v1/v2,
// APE, Vorbis comments, MP4 atoms and RIFF INFO.
constexpr Field kFields[] = {
    {"TITL", {"TITLE", nullptr}},       {"ARTI", {"ARTIST", nullptr}},   {"ALBM", {"ALBUM", nullptr}},
    {"GNRE", {"GENRE", nullptr}},       {"YEAR", {"DATE", nullptr}},     {"CMNT", {"COMMENT", "DESCRIPTION"}},
    {"TRCK", {"TRACKNUMBER", nullptr}}, {"COMP", {"COMPOSER", nullptr}}, {"COPY", {"COPYRIGHT", nullptr}},
};

std::string Value(const TagLib::PropertyMap& properties, const Field& field)
{
    for (const char* key : field.keys) {
        if (!key)
            continue;
        auto it = properties.find(key);
        if (it == properties.end() || it->second.isEmpty())
            continue;
        // Several values of one field travel as one text.
        std::string text;
        for (const TagLib::String& value : it->second) {
            if (value.isEmpty())
                continue;
            if (!text.empty())
                text += "; ";
            text += value.to8Bit(true);
        }
        // The fields travel one per line: a line break inside a value would
        // shift every field after it.
        for (char& c : text)
            if (c == '\n' || c == '\r')
                c = ' ';
        if (!text.empty())
            return text;
    }
    return {};
}

bool ReadProperties(const std::string& path, TagLib::PropertyMap& properties)
{
    try {
        // Opened read-only: reading tags must never open a source for writing.
        TagLib::FileStream stream(path.c_str(), true);
        if (!stream.isOpen())
            return false;
        TagLib::FileRef file(&stream, false);
        if (file.isNull() || !file.file())
            return false;
        properties = file.file()->properties();
        return true;
    } catch (...) {
        return false;
    }
}

}  // namespace

std::string ReadTagText(const std::string& path, const char* format, const std::map<std::string, std::string>* own)
{
    if (!format)
        return {};
    TagLib::PropertyMap properties;
    if (own) {
        for (const auto& [key, value] : *own)
            properties.insert(key, TagLib::StringList(TagLib::String(value, TagLib::String::UTF8)));
    } else if (!ReadProperties(path, properties)) {
        return {};
    }

    std::string out;
    bool any = false;
    for (const char* p = format; *p;) {
        if (p[0] == '%' && p[1] == '%') {
            out += '%';
            p += 2;
            continue;
        }
        bool matched = false;
        if (p[0] == '%') {
            for (const Field& field : kFields) {
                if (std::strncmp(p + 1, field.token, 4) == 0) {
                    const std::string value = Value(properties, field);
                    any = any || !value.empty();
                    out += value;
                    p += 5;
                    matched = true;
                    break;
                }
            }
        }
        if (!matched)
            out += *p++;
    }
    return any ? out : std::string();
}

}  // namespace bass
