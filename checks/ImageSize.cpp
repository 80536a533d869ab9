#include "ImageSize.h"

#include <algorithm>
#include <climits>
#include <cstddef>
#include <stb_image.h>
#include <webp/decode.h>

namespace zelmora {
namespace {

constexpr std::string_view PngSignature = "\x89PNG\r\n\x1A\n";

// Bounds-checked access to the header's bytes in either byte order.
class HeaderBytes
{
public:
    explicit HeaderBytes(std::string_view bytes, bool bigEndian = true)
        : m_bytes(bytes), m_bigEndian(bigEndian)
    {}

    std::size_t Size() const { return m_bytes.size(); }
    bool Holds(std::size_t at, std::size_t count) const
    {
        return at <= m_bytes.size() && count <= m_bytes.size() - at;
    }
    std::string_view Text(std::size_t at, std::size_t count) const
    {
        return Holds(at, count) ? m_bytes.substr(at, count) : std::string_view{};
    }
    std::uint8_t Byte(std::size_t at) const { return static_cast<std::uint8_t>(m_bytes[at]); }

    // The caller has made sure the bytes are there.
    std::uint32_t Number(std::size_t at, std::size_t count) const
    {
        std::uint32_t value = 0;
        for (std::size_t i = 0; i < count; ++i) {
            const std::size_t index = m_bigEndian ? at + i : at + count - 1 - i;
            value = (value << 8) | Byte(index);
        }
        return value;
    }
    std::uint64_t Number64(std::size_t at) const
    {
        return (std::uint64_t{Number(at, 4)} << 32) | Number(at + 4, 4);
    }

private:
    std::string_view m_bytes;
    bool m_bigEndian;
};

std::optional<PictureSize> NonEmpty(std::uint64_t width, std::uint64_t height)
{
    if (width == 0 || height == 0)
        return std::nullopt;
    return PictureSize{static_cast<std::uint32_t>(std::min<std::uint64_t>(width, UINT32_MAX)),
                       static_cast<std::uint32_t>(std::min<std::uint64_t>(height, UINT32_MAX))};
}

std::uint64_t Magnitude(int value)
{
    const auto wide = static_cast<std::int64_t>(value);
    return static_cast<std::uint64_t>(wide < 0 ? -wide : wide);
}

// stb_image refuses to describe a picture too large to decode, so the first chunk is read here.
std::optional<PictureSize> PngHeaderSize(const HeaderBytes& bytes)
{
    constexpr std::size_t HeaderChunk = 8;
    if (bytes.Text(0, 8) != PngSignature || bytes.Text(HeaderChunk + 4, 4) != "IHDR" ||
        !bytes.Holds(HeaderChunk + 8, 8))
        return std::nullopt;
    return NonEmpty(bytes.Number(HeaderChunk + 8, 4), bytes.Number(HeaderChunk + 12, 4));
}

std::optional<PictureSize> StbSize(std::string_view head)
{
    if (head.size() > INT_MAX)
        head = head.substr(0, INT_MAX);
    int width = 0;
    int height = 0;
    int components = 0;
    if (stbi_info_from_memory(reinterpret_cast<const stbi_uc*>(head.data()),
                              static_cast<int>(head.size()), &width, &height, &components) == 0)
        return std::nullopt;
    // A BMP stored top-down states a negative height, which stb_image passes on.
    return NonEmpty(Magnitude(width), Magnitude(height));
}

std::optional<PictureSize> WebPSize(std::string_view head)
{
    int width = 0;
    int height = 0;
    if (WebPGetInfo(reinterpret_cast<const std::uint8_t*>(head.data()), head.size(), &width,
                    &height) == 0 ||
        width <= 0 || height <= 0)
        return std::nullopt;
    return NonEmpty(static_cast<std::uint64_t>(width), static_cast<std::uint64_t>(height));
}

// An icon file (little-endian) holds several pictures; its size is that of the largest. A stored
// 0 means 256.
std::optional<PictureSize> IcoSize(const HeaderBytes& bytes)
{
    constexpr std::size_t DirectoryStart = 6;
    constexpr std::size_t EntrySize = 16;
    if (!bytes.Holds(0, DirectoryStart))
        return std::nullopt;
    const std::uint32_t count = bytes.Number(4, 2);
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    for (std::uint32_t entry = 0; entry < count; ++entry) {
        const std::size_t at = DirectoryStart + entry * EntrySize;
        if (!bytes.Holds(at, EntrySize))
            break;
        width = std::max<std::uint32_t>(width, bytes.Byte(at) == 0 ? 256 : bytes.Byte(at));
        height =
            std::max<std::uint32_t>(height, bytes.Byte(at + 1) == 0 ? 256 : bytes.Byte(at + 1));
    }
    return NonEmpty(width, height);
}

// The value of a SHORT or LONG entry of a TIFF directory.
std::optional<std::uint32_t> TiffEntryValue(const HeaderBytes& bytes, std::size_t entry)
{
    constexpr std::uint32_t Short = 3;
    constexpr std::uint32_t Long = 4;
    const std::uint32_t type = bytes.Number(entry + 2, 2);
    if (type == Short)
        return bytes.Number(entry + 8, 2);
    if (type == Long)
        return bytes.Number(entry + 8, 4);
    return std::nullopt;
}

// ImageWidth (256) and ImageLength (257) of the first directory.
std::optional<PictureSize> TiffSize(std::string_view head)
{
    constexpr std::uint32_t ImageWidth = 256;
    constexpr std::uint32_t ImageLength = 257;
    constexpr std::size_t EntrySize = 12;
    if (head.size() < 8 || (!head.starts_with("II") && !head.starts_with("MM")))
        return std::nullopt;
    const HeaderBytes bytes(head, head.starts_with("MM"));
    if (bytes.Number(2, 2) != 42)
        return std::nullopt;
    const std::size_t directory = bytes.Number(4, 4);
    if (!bytes.Holds(directory, 2))
        return std::nullopt;
    const std::uint32_t count = bytes.Number(directory, 2);
    std::optional<std::uint32_t> width;
    std::optional<std::uint32_t> height;
    for (std::uint32_t index = 0; index < count; ++index) {
        const std::size_t entry = directory + 2 + index * EntrySize;
        if (!bytes.Holds(entry, EntrySize))
            break;
        const std::uint32_t tag = bytes.Number(entry, 2);
        if (tag == ImageWidth)
            width = TiffEntryValue(bytes, entry);
        else if (tag == ImageLength)
            height = TiffEntryValue(bytes, entry);
    }
    if (!width || !height)
        return std::nullopt;
    return NonEmpty(*width, *height);
}

// One box of an ISO media file: where its content starts and ends within the bytes read.
struct MediaBox
{
    std::string_view Type;
    std::size_t ContentStart = 0;
    std::size_t End = 0;
};

// The box at the start of [at, end); nothing when its header is cut off or malformed. A box that
// runs past the bytes read is cut at their end.
std::optional<MediaBox> BoxAt(const HeaderBytes& bytes, std::size_t at, std::size_t end)
{
    if (!bytes.Holds(at, 8) || at + 8 > end)
        return std::nullopt;
    std::uint64_t size = bytes.Number(at, 4);
    std::size_t headerSize = 8;
    if (size == 1) {
        if (!bytes.Holds(at, 16) || at + 16 > end)
            return std::nullopt;
        size = bytes.Number64(at + 8);
        headerSize = 16;
    } else if (size == 0) {
        size = end - at;
    }
    if (size < headerSize)
        return std::nullopt;
    const std::size_t boxEnd = size > end - at ? end : at + static_cast<std::size_t>(size);
    return MediaBox{bytes.Text(at + 4, 4), at + headerSize, boxEnd};
}

// The first box of the given type among the boxes in [start, end).
std::optional<MediaBox> FindBox(const HeaderBytes& bytes, std::size_t start, std::size_t end,
                                std::string_view type)
{
    std::size_t at = start;
    while (auto box = BoxAt(bytes, at, end)) {
        if (box->Type == type)
            return box;
        at = box->End;
    }
    return std::nullopt;
}

// The largest image spatial extent ('ispe') among the item properties; the primary picture is
// the whole, its tiles and thumbnails are smaller.
std::optional<PictureSize> LargestSpatialExtent(const HeaderBytes& bytes, const MediaBox& ipco)
{
    constexpr std::size_t FullBoxHeader = 4;
    std::optional<PictureSize> largest;
    std::size_t at = ipco.ContentStart;
    while (auto box = BoxAt(bytes, at, ipco.End)) {
        const std::size_t values = box->ContentStart + FullBoxHeader;
        if (box->Type == "ispe" && values + 8 <= box->End) {
            const auto size = NonEmpty(bytes.Number(values, 4), bytes.Number(values + 4, 4));
            if (size && (!largest || std::uint64_t{size->Width} * size->Height >
                                         std::uint64_t{largest->Width} * largest->Height))
                largest = size;
        }
        at = box->End;
    }
    return largest;
}

// AVIF and HEIF: meta > iprp > ipco > ispe.
std::optional<PictureSize> HeifSize(const HeaderBytes& bytes)
{
    constexpr std::size_t FullBoxHeader = 4;
    const auto meta = FindBox(bytes, 0, bytes.Size(), "meta");
    if (!meta)
        return std::nullopt;
    const auto iprp = FindBox(bytes, meta->ContentStart + FullBoxHeader, meta->End, "iprp");
    if (!iprp)
        return std::nullopt;
    const auto ipco = FindBox(bytes, iprp->ContentStart, iprp->End, "ipco");
    if (!ipco)
        return std::nullopt;
    return LargestSpatialExtent(bytes, *ipco);
}

} // namespace

std::optional<PictureSize> ImageSizeOf(ImageFormat format, std::string_view head)
{
    switch (format) {
    case ImageFormat::Png:
        if (const auto size = PngHeaderSize(HeaderBytes(head)))
            return size;
        return StbSize(head);
    case ImageFormat::Jpeg:
    case ImageFormat::Gif:
    case ImageFormat::Bmp:
        return StbSize(head);
    case ImageFormat::WebP:
        return WebPSize(head);
    case ImageFormat::Ico:
        return IcoSize(HeaderBytes(head, false));
    case ImageFormat::Tiff:
        return TiffSize(head);
    case ImageFormat::Heif:
        return HeifSize(HeaderBytes(head));
    case ImageFormat::Svg:
    case ImageFormat::Unknown:
        break;
    }
    return std::nullopt;
}

} // namespace zelmora
