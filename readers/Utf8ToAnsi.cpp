#include "readers/Utf8ToAnsi.h"

#include <cstdint>

std::optional<std::string> Utf8ToAnsi(std::string_view text)
{
    if (const size_t nul = text.find('\0'); nul != std::string_view::npos)
        text = text.substr(0, nul);
    std::string out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        const uint8_t lead = uint8_t(text[i]);
        if (lead < 0x80) {
            out += char(lead);
            ++i;
            continue;
        }
        // Length and smallest value of the sequence this lead byte opens
        // (RFC 3629); 0xC0, 0xC1 and 0xF5 and above open none.
        size_t length = 0;
        uint32_t value = 0;
        uint32_t least = 0;
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
            value = lead & 0x1F;
            least = 0x80;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            value = lead & 0x0F;
            least = 0x800;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            value = lead & 0x07;
            least = 0x10000;
        }
        if (length == 0) {
            out += '?';
            ++i;
            continue;
        }
        size_t n = 1;
        while (n < length && i + n < text.size() && (uint8_t(text[i + n]) & 0xC0) == 0x80) {
            value = (value << 6) | (uint8_t(text[i + n]) & 0x3F);
            ++n;
        }
        if (n < length) {
            if (i + n >= text.size())
                break;  // cut short by the end of the text
            out += '?';
            i += n;  // the byte that broke the sequence starts afresh
            continue;
        }
        if (value < least || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
            out += '?';
        } else {
            out.append(text.substr(i, length));
        }
        i += length;
    }
    return out;
}
