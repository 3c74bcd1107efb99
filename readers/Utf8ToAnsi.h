#pragma once

#include <optional>
#include <string>
#include <string_view>

// Text from a UTF-8 tag field in the program's text encoding, which is UTF-8
// itself: the result is always valid UTF-8. A byte that does not start or
// continue a valid sequence (a stray continuation byte, an overlong form, a
// surrogate, a value beyond U+10FFFF) becomes "?"; a sequence cut short by the
// end of the text ends the text. The text ends at its first NUL. No value
// means the conversion failed.
std::optional<std::string> Utf8ToAnsi(std::string_view text);
