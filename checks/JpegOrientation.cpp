#include "JpegOrientation.h"

#include "HeaderBytes.h"
#include "TiffDirectory.h"

#include <algorithm>
#include <cstddef>

namespace zelmora {
namespace {

constexpr std::uint8_t StartOfScan = 0xDA;
constexpr std::uint8_t EndOfImage = 0xD9;
constexpr std::uint8_t App1 = 0xE1;
constexpr std::uint16_t OrientationTag = 0x0112;
constexpr std::string_view ExifStart{"Exif\0\0", 6};

// Markers that stand alone, without a length.
bool HasNoLength(std::uint8_t marker)
{
    return marker == 0x01 || marker == 0xD8 || (marker >= 0xD0 && marker <= 0xD7);
}

} // namespace

std::optional<std::uint32_t> JpegOrientation(std::string_view jpeg)
{
    const HeaderBytes bytes(jpeg);
    std::size_t at = 2;
    // Each turn moves on by at least one byte.
    while (bytes.Holds(at, 2)) {
        if (bytes.Byte(at) != 0xFF)
            return std::nullopt;
        const std::uint8_t marker = bytes.Byte(at + 1);
        if (marker == 0xFF) {
            ++at; // a fill byte
            continue;
        }
        if (HasNoLength(marker)) {
            at += 2;
            continue;
        }
        if (marker == StartOfScan || marker == EndOfImage || !bytes.Holds(at + 2, 2))
            return std::nullopt;
        const std::size_t length = bytes.Number(at + 2, 2);
        if (length < 2)
            return std::nullopt;
        // A segment that runs past the bytes read is cut at their end.
        const std::size_t end = std::min(at + 2 + length, bytes.Size());
        const std::string_view segment = jpeg.substr(at + 4, end - (at + 4));
        if (marker == App1 && segment.starts_with(ExifStart))
            return TiffDirectory(segment.substr(ExifStart.size())).Value(OrientationTag);
        at += 2 + length;
    }
    return std::nullopt;
}

bool IsShownTurned(std::uint32_t orientation)
{
    return orientation >= 5 && orientation <= 8;
}

} // namespace zelmora
