/*
 * Walks a JPEG's markers to its EXIF segment, then reaches the TIFF structure and the preview
 * picture inside that segment. What JpegExifSegment returns is what the other functions take. All
 * results are views into the caller's bytes and must not outlive them.
 */
#include "ExifData.h"

#include "HeaderBytes.h"
#include "TiffDirectory.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace zelmora {
namespace {

constexpr std::uint8_t StartOfScan = 0xDA;
constexpr std::uint8_t EndOfImage = 0xD9;
constexpr std::uint8_t App1 = 0xE1;
// The explicit length keeps the two zero bytes, which would otherwise end the view after four
// characters.
constexpr std::string_view ExifStart{"Exif\0\0", 6};
constexpr std::uint16_t ThumbnailOffsetTag = 0x0201;
constexpr std::uint16_t ThumbnailLengthTag = 0x0202;
constexpr std::string_view StartOfImage{"\xFF\xD8"};

// Markers that stand alone, without a length.
bool HasNoLength(std::uint8_t marker)
{
    return marker == 0x01 || marker == 0xD8 || (marker >= 0xD0 && marker <= 0xD7);
}

} // namespace

std::optional<std::string_view> JpegExifSegment(std::string_view jpeg)
{
    const HeaderBytes bytes(jpeg);
    // Skips the two bytes of the start-of-image marker without checking them.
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
        // The length counts its own two bytes but not the marker. With at = 2 and length = 16, the
        // content is bytes 6 to 19 and the next marker is at 20.
        const std::size_t length = bytes.Number(at + 2, 2);
        if (length < 2)
            return std::nullopt;
        // A segment that runs past the bytes read is cut at their end.
        const std::size_t end = std::min(at + 2 + length, bytes.Size());
        const std::string_view segment = jpeg.substr(at + 4, end - (at + 4));
        if (marker == App1 && IsExif(segment))
            return segment;
        at += 2 + length;
    }
    return std::nullopt;
}

bool IsExif(std::string_view app1Segment)
{
    return app1Segment.starts_with(ExifStart);
}

std::string_view ExifTiff(std::string_view app1Segment)
{
    return IsExif(app1Segment) ? app1Segment.substr(ExifStart.size()) : std::string_view{};
}

std::string_view ExifThumbnail(std::string_view app1Segment)
{
    const std::string_view tiff = ExifTiff(app1Segment);
    // The preview is described by the second directory, and its offset counts from the start of
    // the TIFF structure, not of the segment.
    const TiffDirectory thumbnailDirectory = TiffDirectory(tiff).Next();
    const auto offset = thumbnailDirectory.Value(ThumbnailOffsetTag);
    const auto length = thumbnailDirectory.Value(ThumbnailLengthTag);
    // The offset is checked first so that the subtraction cannot wrap: with 100 bytes and offset
    // 90, a length of 20 exceeds the 10 left.
    if (!offset || !length || *offset > tiff.size() || *length > tiff.size() - *offset)
        return {};
    const std::string_view thumbnail = tiff.substr(*offset, *length);
    return thumbnail.starts_with(StartOfImage) ? thumbnail : std::string_view{};
}

} // namespace zelmora
