// The program's 8-bit code page, in one place: page decoding fallback, image-list export and
// "UTF8 to ANSI" all go through these two functions.
#pragma once

#include <string>
#include <string_view>

namespace zelmora {

// Every byte is a character; the five bytes the code page leaves undefined (81, 8D, 8F, 90, 9D)
// stand for the control characters of the same code.
std::string Utf8FromWindows1252(std::string_view bytes);

// Each character the code page cannot represent becomes one "?".
std::string Windows1252FromUtf8(std::string_view text);

} // namespace zelmora
