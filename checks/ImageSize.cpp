/*
 * Reads a picture's width and height from its header without decoding it. ImageSizeOf picks the
 * reader by format: PNG, ICO and TIFF fields are read directly, GIF, BMP and JPEG go through
 * stb_image, and WebP through libwebp. The readers here build their result with
 * PictureSize::NonEmpty, so a zero side counts as no size. JPEG alone needs a second step here,
 * which may swap the sides.
 */
#include "ImageSize.h"

#include "HeaderBytes.h"
#include "HeifSize.h"
#include "JpegOrientation.h"
#include "TiffDirectory.h"

#include <algorithm>
#include <climits>
#include <cstddef>
#include <stb_image.h>
#include <webp/decode.h>

namespace zelmora {
namespace {

constexpr std::string_view PngSignature = "\x89PNG\r\n\x1A\n";

// Widened before negating, because the smallest int has no positive counterpart in 32 bits.
std::uint64_t Magnitude(int value)
{
    const auto wide = static_cast<std::int64_t>(value);
    return static_cast<std::uint64_t>(wide < 0 ? -wide : wide);
}

// stb_image refuses to describe a picture too large to decode, so the first chunk is read here.
std::optional<PictureSize> PngHeaderSize(const HeaderBytes& bytes)
{
    // The chunk follows the 8 signature bytes: its length at 8, its name at 12, the width at 16
    // and the height at 20, so 24 bytes are enough.
    constexpr std::size_t HeaderChunk = 8;
    if (bytes.Text(0, 8) != PngSignature || bytes.Text(HeaderChunk + 4, 4) != "IHDR" ||
        !bytes.Holds(HeaderChunk + 8, 8))
        return std::nullopt;
    return PictureSize::NonEmpty(bytes.Number(HeaderChunk + 8, 4),
                                 bytes.Number(HeaderChunk + 12, 4));
}

std::optional<PictureSize> StbSize(std::string_view head)
{
    // stb_image takes the length as an int; a longer head is cut so that the cast below cannot
    // overflow.
    if (head.size() > INT_MAX)
        head = head.substr(0, INT_MAX);
    int width = 0;
    int height = 0;
    int components = 0;
    if (stbi_info_from_memory(reinterpret_cast<const stbi_uc*>(head.data()),
                              static_cast<int>(head.size()), &width, &height, &components) == 0)
        return std::nullopt;
    // A BMP stored top-down states a negative height, which stb_image passes on.
    return PictureSize::NonEmpty(Magnitude(width), Magnitude(height));
}

std::optional<PictureSize> WebPSize(std::string_view head)
{
    int width = 0;
    int height = 0;
    if (WebPGetInfo(reinterpret_cast<const std::uint8_t*>(head.data()), head.size(), &width,
                    &height) == 0 ||
        width <= 0 || height <= 0)
        return std::nullopt;
    return PictureSize::NonEmpty(static_cast<std::uint64_t>(width),
                                 static_cast<std::uint64_t>(height));
}

// An icon file (little-endian) holds several pictures; its size is that of the largest. A stored
// 0 means 256.
std::optional<PictureSize> IcoSize(const HeaderBytes& bytes)
{
    // Six header bytes, with the number of pictures in the last two, come before entries of 16
    // bytes each: entry 0 starts at 6, entry 1 at 22.
    constexpr std::size_t DirectoryStart = 6;
    constexpr std::size_t EntrySize = 16;
    if (!bytes.Holds(0, DirectoryStart))
        return std::nullopt;
    const std::uint32_t count = bytes.Number(4, 2);
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    for (std::uint32_t entry = 0; entry < count; ++entry) {
        const std::size_t at = DirectoryStart + entry * EntrySize;
        // The count may promise more entries than head holds; those read so far still decide. With
        // no entry read, both sides stay 0 and the result is nothing.
        if (!bytes.Holds(at, EntrySize))
            break;
        // Each side is a single byte, so 0 must become 256 before the comparison or it would lose
        // to every other value.
        width = std::max<std::uint32_t>(width, bytes.Byte(at) == 0 ? 256 : bytes.Byte(at));
        height =
            std::max<std::uint32_t>(height, bytes.Byte(at + 1) == 0 ? 256 : bytes.Byte(at + 1));
    }
    return PictureSize::NonEmpty(width, height);
}

// ImageWidth (256) and ImageLength (257) of the first directory.
std::optional<PictureSize> TiffSize(std::string_view head)
{
    constexpr std::uint16_t ImageWidth = 256;
    constexpr std::uint16_t ImageLength = 257;
    const TiffDirectory directory(head);
    const auto width = directory.Value(ImageWidth);
    const auto height = directory.Value(ImageLength);
    // Either value is missing when its tag is absent, is neither SHORT nor LONG, or lies beyond
    // the bytes in head.
    if (!width || !height)
        return std::nullopt;
    return PictureSize::NonEmpty(*width, *height);
}

// A camera stores the picture as its sensor saw it and says in the EXIF how to turn it.
std::optional<PictureSize> JpegSize(std::string_view head)
{
    const auto size = StbSize(head);
    const auto orientation = JpegOrientation(head);
    // A stored 4000 by 3000 with orientation 6 is shown as 3000 by 4000. Without a readable
    // orientation the stored size stands.
    if (size && orientation && IsShownTurned(*orientation))
        return size->Turned();
    return size;
}

} // namespace

std::optional<PictureSize> ImageSizeOf(ImageFormat format, std::string_view head)
{
    switch (format) {
    case ImageFormat::Png:
        // A PNG whose first chunk is not the expected header still gets a second chance with
        // stb_image.
        if (const auto size = PngHeaderSize(HeaderBytes(head)))
            return size;
        return StbSize(head);
    case ImageFormat::Jpeg:
        return JpegSize(head);
    case ImageFormat::Gif:
    case ImageFormat::Bmp:
        return StbSize(head);
    case ImageFormat::WebP:
        return WebPSize(head);
    case ImageFormat::Ico:
        // The false selects little-endian numbers, as icon files store them.
        return IcoSize(HeaderBytes(head, false));
    case ImageFormat::Tiff:
        return TiffSize(head);
    case ImageFormat::Heif:
        return HeifSize(head);
    case ImageFormat::Svg:
    case ImageFormat::Unknown:
        break;
    }
    return std::nullopt;
}

} // namespace zelmora
