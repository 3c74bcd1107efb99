/*
 * Provides the runtime's shared helpers: the sample buffer's bounds checks, the probe that fills
 * the entry-point table, and the text conversions between UTF-16 attribute values and UTF-8.
 * Utf16ToUtf8 and Utf8ToUtf16 go between the two encodings and replace malformed units with
 * U+FFFD. TextAttributeBytes and TextFromAttributeBytes go between a UTF-16 string and the
 * little-endian, NUL-terminated byte form that attribute values use.
 */
#include "wmrt/WmRuntime.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace wmrt {

// Hands out the whole storage, whose size is MaxLength, together with the current valid length, so
// a caller can fill the buffer and then call SetLength.
Status Buffer::GetBufferAndLength(uint8_t** data, uint32_t* length)
{
    if (!data || !length)
        return Status::InvalidArgument;
    *data = m_data.data();
    *length = m_length;
    return Status::Ok;
}

Status Buffer::SetLength(uint32_t length)
{
    // The length can never exceed the storage allocated by the constructor; a length of zero is
    // accepted.
    if (length > m_data.size())
        return Status::InvalidArgument;
    m_length = length;
    return Status::Ok;
}

bool LoadRuntime(RuntimeEntryPoints* entryPoints)
{
    if (!entryPoints)
        return false;
    *entryPoints = {};
    bool present = av_find_input_format("asf") && av_guess_format("asf", nullptr, nullptr) &&
                   avcodec_find_decoder(AV_CODEC_ID_WMAV2) && avcodec_find_decoder(AV_CODEC_ID_WMAV1) &&
                   avcodec_find_encoder_by_name("wmav2");
    if (!present)
        return false;
    entryPoints->CreateSyncReader = &CreateSyncReader;
    entryPoints->CreateWriter = &CreateWriter;
    entryPoints->CreateProfileManager = &CreateProfileManager;
    return true;
}

std::string Utf16ToUtf8(const std::u16string& text)
{
    std::string out;
    out.reserve(text.size());
    // Conversion stops at the first NUL, so attribute text can be passed with or without its
    // terminator.
    for (size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        if (c == 0)
            break;
        // A high surrogate followed by a low one forms one code point: D83D DE00 gives 0x10000 +
        // (0x3D << 10) + 0x200 = 0x1F600.
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = 0xFFFD;  // a lone surrogate
        }
        // Standard UTF-8 byte lengths by range; for example U+00E9 takes the two-byte branch and
        // becomes C3 A9.
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

std::u16string Utf8ToUtf16(const std::string& text)
{
    std::u16string out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        unsigned char b = static_cast<unsigned char>(text[i]);
        char32_t c = 0xFFFD;
        size_t need = 0;
        if (b < 0x80) {
            c = b;
        } else if ((b & 0xE0) == 0xC0) {
            c = b & 0x1F;
            need = 1;
        } else if ((b & 0xF0) == 0xE0) {
            c = b & 0x0F;
            need = 2;
        } else if ((b & 0xF8) == 0xF0) {
            c = b & 0x07;
            need = 3;
        } else {
            // A continuation byte or a lead byte of 0xF8 or above cannot start a sequence, so it
            // becomes one U+FFFD and only that byte is consumed.
            ++i;
            out += u'\uFFFD';
            continue;
        }
        size_t j = 1;
        for (; j <= need; ++j) {
            if (i + j >= text.size() || (static_cast<unsigned char>(text[i + j]) & 0xC0) != 0x80)
                break;
            c = (c << 6) | (static_cast<unsigned char>(text[i + j]) & 0x3F);
        }
        if (j <= need) {  // truncated sequence
            out += u'\uFFFD';
            // Skips the lead byte and the valid continuation bytes before the break, so for E2 82
            // 41 decoding resumes at the 41 as 'A'.
            i += j;
            continue;
        }
        i += need + 1;
        // Overlong forms such as C0 80 (a NUL in two bytes), values above U+10FFFF and encoded
        // surrogates all become U+FFFD.
        bool overlong = (need == 1 && c < 0x80) || (need == 2 && c < 0x800) || (need == 3 && c < 0x10000);
        if (overlong || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
            out += u'\uFFFD';
        } else if (c >= 0x10000) {
            // Splits into a surrogate pair: 0x1F600 - 0x10000 = 0xF600, giving D800 + 0x3D = D83D
            // and DC00 + 0x200 = DE00.
            c -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (c >> 10));
            out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
        } else {
            out += static_cast<char16_t>(c);
        }
    }
    return out;
}

std::vector<uint8_t> TextAttributeBytes(const std::u16string& text)
{
    std::vector<uint8_t> b;
    b.reserve((text.size() + 1) * 2);
    for (char16_t c : text) {
        // Low byte first (little-endian), so "A" becomes 41 00 followed by the terminating 00 00.
        b.push_back(static_cast<uint8_t>(c));
        b.push_back(static_cast<uint8_t>(c >> 8));
    }
    b.push_back(0);
    b.push_back(0);
    return b;
}

std::u16string TextFromAttributeBytes(const uint8_t* value, size_t length)
{
    std::u16string s;
    // A trailing odd byte is ignored, and reading stops at the first NUL unit.
    for (size_t i = 0; i + 1 < length; i += 2) {
        char16_t c = static_cast<char16_t>(value[i] | (value[i + 1] << 8));
        if (c == 0)
            break;
        s += c;
    }
    return s;
}

}  // namespace wmrt
