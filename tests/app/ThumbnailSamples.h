// Picture files for the thumbnail tests that only a decoder looking past the header would notice.
#pragma once

#include "SampleImages.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace zelmora::testing {

inline std::uint32_t Crc32(std::string_view bytes)
{
    std::uint32_t crc = 0xFFFFFFFFU;
    for (const char byte : bytes) {
        crc ^= static_cast<std::uint8_t>(byte);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xEDB88320U & (0U - (crc & 1U)));
    }
    return ~crc;
}

inline std::string PngChunk(std::string_view type, std::string_view content)
{
    const std::string typed = std::string(type) + std::string(content);
    return BigEndian(static_cast<std::uint32_t>(content.size()), 4) + typed +
           BigEndian(Crc32(typed), 4);
}

// A valid PNG header, checksums and all, stating the dimensions, then a few bytes of pixel data.
inline std::string PngClaiming(std::uint32_t width, std::uint32_t height)
{
    using namespace std::string_literals;
    return "\x89PNG\r\n\x1A\n"s +
           PngChunk("IHDR", BigEndian(width, 4) + BigEndian(height, 4) + "\x08\x02\x00\x00\x00"s) +
           PngChunk("IDAT", "\x78\x9C\x63\x00\x00"s) + PngChunk("IEND", "");
}

} // namespace zelmora::testing
