// The smallest files of each picture format that state their dimensions, written byte by byte.
#pragma once

#include "Text.h"

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

namespace zelmora::testing {

inline std::string BigEndian(std::uint32_t value, int bytes)
{
    std::string out;
    for (int shift = (bytes - 1) * 8; shift >= 0; shift -= 8)
        out += static_cast<char>((value >> shift) & 0xFF);
    return out;
}

inline std::string LittleEndian(std::uint32_t value, int bytes)
{
    std::string out;
    for (int i = 0; i < bytes; ++i)
        out += static_cast<char>((value >> (8 * i)) & 0xFF);
    return out;
}

inline std::string Png(std::uint32_t width, std::uint32_t height)
{
    using namespace std::string_literals;
    return "\x89PNG\r\n\x1A\n"s + BigEndian(13, 4) + "IHDR" + BigEndian(width, 4) +
           BigEndian(height, 4) + "\x08\x02\x00\x00\x00"s + BigEndian(0, 4) + BigEndian(0, 4) +
           "IEND" + BigEndian(0xAE426082, 4);
}

// size bytes that start as a PNG file does and go on with fill: a picture by its signature
// only, told from another by its fill.
inline std::string PaddedPng(std::size_t size, char fill)
{
    std::string bytes = "\x89PNG\r\n\x1A\n";
    bytes.resize(size, fill);
    return bytes;
}

inline std::string Gif(std::uint16_t width, std::uint16_t height)
{
    using namespace std::string_literals;
    return "GIF89a" + LittleEndian(width, 2) + LittleEndian(height, 2) + "\0\0\0;"s;
}

// A negative height is a picture stored top-down.
inline std::string Bmp(std::int32_t width, std::int32_t height)
{
    return "BM" + LittleEndian(54, 4) + LittleEndian(0, 4) + LittleEndian(54, 4) +
           LittleEndian(40, 4) + LittleEndian(static_cast<std::uint32_t>(width), 4) +
           LittleEndian(static_cast<std::uint32_t>(height), 4) + LittleEndian(1, 2) +
           LittleEndian(24, 2) + std::string(24, '\0');
}

// Start of image, an optional EXIF segment of exifBytes before the frame header, end of image.
inline std::string Jpeg(std::uint16_t width, std::uint16_t height, std::size_t exifBytes = 0)
{
    using namespace std::string_literals;
    std::string jpeg = "\xFF\xD8"s;
    constexpr std::size_t LargestSegment = 65533;
    while (exifBytes > 0) {
        const std::size_t piece = std::min(exifBytes, LargestSegment);
        jpeg += "\xFF\xE1"s + BigEndian(static_cast<std::uint32_t>(piece + 2), 2) +
                std::string(piece, 'x');
        exifBytes -= piece;
    }
    return jpeg + "\xFF\xC0"s + BigEndian(17, 2) + "\x08"s + BigEndian(height, 2) +
           BigEndian(width, 2) + "\x03\x01\x11\x00\x02\x11\x00\x03\x11\x00\xFF\xD9"s;
}

// A TIFF structure whose first directory holds Make, then Orientation as a SHORT.
inline std::string TiffWithOrientation(std::uint16_t orientation, bool bigEndian)
{
    const auto number = [bigEndian](std::uint32_t value, int bytes) {
        return bigEndian ? BigEndian(value, bytes) : LittleEndian(value, bytes);
    };
    const std::string make = "Camera";
    constexpr std::uint32_t MakeAt = 8 + 2 + 2 * 12 + 4;
    return (bigEndian ? "MM" : "II") + number(42, 2) + number(8, 4) + number(2, 2) +
           number(0x010F, 2) + number(2, 2) + number(static_cast<std::uint32_t>(make.size()), 4) +
           number(MakeAt, 4) + number(0x0112, 2) + number(3, 2) + number(1, 4) +
           number(orientation, 2) + number(0, 2) + number(0, 4) + make;
}

// The EXIF segment (APP1) of a JPEG that states the orientation in the given byte order.
inline std::string ExifSegment(std::uint16_t orientation, bool bigEndian)
{
    using namespace std::string_literals;
    const std::string content = "Exif\0\0"s + TiffWithOrientation(orientation, bigEndian);
    return "\xFF\xE1"s + BigEndian(static_cast<std::uint32_t>(content.size() + 2), 2) + content;
}

// The JPEG with the segment right after its start of image, where a camera writes its EXIF.
inline std::string WithSegment(std::string jpeg, std::string_view segment)
{
    return jpeg.insert(2, segment);
}

inline std::string Riff(std::string_view chunks)
{
    return "RIFF" + LittleEndian(static_cast<std::uint32_t>(4 + chunks.size()), 4) + "WEBP" +
           std::string(chunks);
}

inline std::string WebPExtended(std::uint32_t width, std::uint32_t height)
{
    return Riff("VP8X" + LittleEndian(10, 4) + LittleEndian(0, 4) + LittleEndian(width - 1, 3) +
                LittleEndian(height - 1, 3));
}

inline std::string WebPLossless(std::uint32_t width, std::uint32_t height)
{
    const std::uint32_t bits = (width - 1) | ((height - 1) << 14);
    return Riff("VP8L" + LittleEndian(5, 4) + "\x2F" + LittleEndian(bits, 4) +
                std::string(1, '\0'));
}

// An icon whose directory lists pictures of the given sizes (0 means 256), each a PNG.
inline std::string Ico(std::initializer_list<std::pair<std::uint8_t, std::uint8_t>> sizes)
{
    const std::string picture = Png(16, 16);
    std::string directory = LittleEndian(0, 2) + LittleEndian(1, 2) +
                            LittleEndian(static_cast<std::uint32_t>(sizes.size()), 2);
    std::string pictures;
    const std::size_t firstPicture = 6 + 16 * sizes.size();
    for (const auto& [width, height] : sizes) {
        directory += std::string{static_cast<char>(width), static_cast<char>(height), 0, 0} +
                     LittleEndian(1, 2) + LittleEndian(32, 2) +
                     LittleEndian(static_cast<std::uint32_t>(picture.size()), 4) +
                     LittleEndian(static_cast<std::uint32_t>(firstPicture + pictures.size()), 4);
        pictures += picture;
    }
    return directory + pictures;
}

// One directory with ImageWidth as a SHORT and ImageLength as a LONG.
inline std::string Tiff(std::uint16_t width, std::uint32_t height, bool bigEndian)
{
    const auto number = [bigEndian](std::uint32_t value, int bytes) {
        return bigEndian ? BigEndian(value, bytes) : LittleEndian(value, bytes);
    };
    // A SHORT sits in the first two bytes of the four-byte value field.
    return (bigEndian ? "MM" : "II") + number(42, 2) + number(8, 4) + number(2, 2) +
           number(256, 2) + number(3, 2) + number(1, 4) + number(width, 2) + number(0, 2) +
           number(257, 2) + number(4, 2) + number(1, 4) + number(height, 4) + number(0, 4);
}

inline std::string Box(std::string_view type, std::string_view content)
{
    return BigEndian(static_cast<std::uint32_t>(8 + content.size()), 4) + std::string(type) +
           std::string(content);
}

inline std::string FullBoxStart()
{
    return std::string(4, '\0');
}

inline std::string SpatialExtent(std::uint32_t width, std::uint32_t height)
{
    return Box("ispe", FullBoxStart() + BigEndian(width, 4) + BigEndian(height, 4));
}

// brand "avif" or "heic"; the properties hold a thumbnail's extent before the picture's.
inline std::string Heif(std::string_view brand, std::uint32_t width, std::uint32_t height)
{
    const std::string ftyp = Box("ftyp", std::string(brand) + BigEndian(0, 4) + "mif1miaf");
    const std::string properties = Box("ipco", SpatialExtent(64, 64) + Box("pixi", FullBoxStart()) +
                                                   SpatialExtent(width, height));
    return ftyp + Box("meta", FullBoxStart() + Box("hdlr", FullBoxStart() + std::string(20, '\0')) +
                                  Box("iprp", properties));
}

// How a HEIF turns its primary picture (item 1); its thumbnail (item 2) has an extent of its own.
struct HeifTurn
{
    std::uint8_t Angle = 1; // quarter turns anticlockwise
    bool OfThumbnail = false;
    std::uint8_t AssociationVersion = 0; // 1: 32-bit item numbers
    bool WideIndices = false;            // 16-bit property indices
};

// A HEIC whose primary item is width x height before the turn, the properties associated by
// number: 1 the thumbnail's extent, 2 pixi, 3 the picture's extent, 4 the rotation.
inline std::string HeifTurned(std::uint32_t width, std::uint32_t height, HeifTurn turn)
{
    const std::string ftyp = Box("ftyp", "heic" + BigEndian(0, 4) + "mif1heic");
    const std::string properties =
        Box("ipco", SpatialExtent(64, 48) + Box("pixi", FullBoxStart()) +
                        SpatialExtent(width, height) + Box("irot", std::string(1, turn.Angle)));
    const int itemBytes = turn.AssociationVersion == 0 ? 2 : 4;
    const auto association = [&](std::uint8_t index, bool essential) {
        if (turn.WideIndices)
            return BigEndian((essential ? 0x8000u : 0u) | index, 2);
        return BigEndian((essential ? 0x80u : 0u) | index, 1);
    };
    const std::string primary = BigEndian(1, itemBytes) + BigEndian(turn.OfThumbnail ? 2 : 3, 1) +
                                association(3, false) + association(2, true) +
                                (turn.OfThumbnail ? "" : association(4, true));
    const std::string thumbnail = BigEndian(2, itemBytes) + BigEndian(turn.OfThumbnail ? 2 : 1, 1) +
                                  association(1, false) +
                                  (turn.OfThumbnail ? association(4, true) : "");
    const std::string ipma =
        Box("ipma", BigEndian(turn.AssociationVersion, 1) + BigEndian(turn.WideIndices ? 1 : 0, 3) +
                        BigEndian(2, 4) + thumbnail + primary);
    return ftyp + Box("meta", FullBoxStart() + Box("hdlr", FullBoxStart() + std::string(20, '\0')) +
                                  Box("pitm", FullBoxStart() + BigEndian(1, 2)) +
                                  Box("iprp", properties + ipma));
}

inline const std::string SvgNamespace = "xmlns=\"http://www.w3.org/2000/svg\"";

inline std::string Svg()
{
    return "<svg " + SvgNamespace +
           " width=\"10\" height=\"10\"><rect width=\"10\" height=\"10\"/></svg>";
}

// A UTF-8 text in UTF-16 after its byte-order mark.
inline std::string Utf16Document(std::string_view text, bool bigEndian)
{
    std::string bytes = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
    for (const char16_t unit : Utf16FromUtf8(text)) {
        const auto high = static_cast<char>(unit >> 8);
        const auto low = static_cast<char>(unit & 0xFF);
        bytes += bigEndian ? std::string{high, low} : std::string{low, high};
    }
    return bytes;
}

// Each entity ten times the one before: expanded, it would take about 3 GB.
inline std::string SvgEntityBomb()
{
    std::string doctype = "<!DOCTYPE svg [\n <!ENTITY lol \"lol\">\n";
    std::string previous = "lol";
    for (int level = 1; level <= 9; ++level) {
        const std::string name = "lol" + std::to_string(level);
        doctype += " <!ENTITY " + name + " \"";
        for (int i = 0; i < 10; ++i)
            doctype += "&" + previous + ";";
        doctype += "\">\n";
        previous = name;
    }
    return "<?xml version=\"1.0\"?>\n" + doctype + "]>\n<svg " + SvgNamespace + "><text>&" +
           previous + ";</text></svg>";
}

} // namespace zelmora::testing
