// The SHA-256 of some bytes as the journal writes it: lower-case hex.
#pragma once

#include "ContentHash.h"

#include <string>

namespace zelmora::testing {

inline std::string Sha256Hex(const std::string& content)
{
    constexpr char Digits[] = "0123456789abcdef";
    const ContentHash hash = HashContent(content).value();
    std::string hex;
    for (const unsigned char byte : hash) {
        hex += Digits[byte >> 4];
        hex += Digits[byte & 0x0F];
    }
    return hex;
}

} // namespace zelmora::testing
