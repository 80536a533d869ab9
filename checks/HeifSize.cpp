#include "HeifSize.h"

#include "HeaderBytes.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zelmora {
namespace {

constexpr std::size_t FullBoxHeader = 4;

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

// The first box of the given type among the boxes in [start, end). Each box is at least as long
// as its header, so the walk always moves on.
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

// The property numbered index (from 1) among the boxes of ipco.
std::optional<MediaBox> Property(const HeaderBytes& bytes, const MediaBox& ipco,
                                 std::uint32_t index)
{
    std::size_t at = ipco.ContentStart;
    std::uint32_t number = 1;
    while (auto box = BoxAt(bytes, at, ipco.End)) {
        if (number == index)
            return box;
        ++number;
        at = box->End;
    }
    return std::nullopt;
}

std::optional<PictureSize> SpatialExtent(const HeaderBytes& bytes, const MediaBox& ispe)
{
    const std::size_t values = ispe.ContentStart + FullBoxHeader;
    if (values + 8 > ispe.End)
        return std::nullopt;
    return PictureSize::NonEmpty(bytes.Number(values, 4), bytes.Number(values + 4, 4));
}

// The primary picture is the whole; its tiles and thumbnails are smaller.
std::optional<PictureSize> LargestSpatialExtent(const HeaderBytes& bytes, const MediaBox& ipco)
{
    std::optional<PictureSize> largest;
    std::size_t at = ipco.ContentStart;
    while (auto box = BoxAt(bytes, at, ipco.End)) {
        const auto size = box->Type == "ispe" ? SpatialExtent(bytes, *box) : std::nullopt;
        if (size && (!largest || std::uint64_t{size->Width} * size->Height >
                                     std::uint64_t{largest->Width} * largest->Height))
            largest = size;
        at = box->End;
    }
    return largest;
}

// The item number of pitm: 16 bits in version 0, 32 bits after.
std::optional<std::uint32_t> PrimaryItem(const HeaderBytes& bytes, const MediaBox& pitm)
{
    const std::size_t at = pitm.ContentStart;
    if (!bytes.Holds(at, FullBoxHeader))
        return std::nullopt;
    const std::size_t idBytes = bytes.Byte(at) == 0 ? 2 : 4;
    if (at + FullBoxHeader + idBytes > pitm.End)
        return std::nullopt;
    return bytes.Number(at + FullBoxHeader, idBytes);
}

// The property numbers ipma associates with the item. Item numbers take 16 bits in version 0
// and 32 after; property numbers 7 bits, or 15 when flag 1 is set, below an "essential" bit.
std::vector<std::uint32_t> PropertiesOf(const HeaderBytes& bytes, const MediaBox& ipma,
                                        std::uint32_t item)
{
    std::size_t at = ipma.ContentStart;
    if (at + FullBoxHeader + 4 > ipma.End)
        return {};
    const std::size_t idBytes = bytes.Byte(at) == 0 ? 2 : 4;
    const std::size_t indexBytes = (bytes.Byte(at + 3) & 1) != 0 ? 2 : 1;
    const std::uint32_t indexMask = indexBytes == 2 ? 0x7FFF : 0x7F;
    const std::uint32_t entries = bytes.Number(at + FullBoxHeader, 4);
    at += FullBoxHeader + 4;
    // Every entry takes at least one byte, so the box's end bounds the walk.
    for (std::uint32_t entry = 0; entry < entries && at + idBytes + 1 <= ipma.End; ++entry) {
        const std::uint32_t id = bytes.Number(at, idBytes);
        const std::size_t count = bytes.Byte(at + idBytes);
        at += idBytes + 1;
        if (at + count * indexBytes > ipma.End)
            return {};
        if (id != item) {
            at += count * indexBytes;
            continue;
        }
        std::vector<std::uint32_t> properties;
        for (std::size_t i = 0; i < count; ++i)
            properties.push_back(bytes.Number(at + i * indexBytes, indexBytes) & indexMask);
        return properties;
    }
    return {};
}

// irot holds the turn anticlockwise in its two lowest bits, in quarters.
bool TurnsAQuarter(const HeaderBytes& bytes, const MediaBox& irot)
{
    return irot.ContentStart < irot.End && (bytes.Byte(irot.ContentStart) & 1) != 0;
}

struct PrimaryPicture
{
    std::optional<PictureSize> Extent;
    bool Turned = false;
};

PrimaryPicture PrimaryPictureOf(const HeaderBytes& bytes, const MediaBox& meta,
                                const MediaBox& iprp, const MediaBox& ipco)
{
    const auto pitm = FindBox(bytes, meta.ContentStart + FullBoxHeader, meta.End, "pitm");
    const auto ipma = FindBox(bytes, iprp.ContentStart, iprp.End, "ipma");
    const auto item = pitm ? PrimaryItem(bytes, *pitm) : std::nullopt;
    if (!item || !ipma)
        return {};
    PrimaryPicture primary;
    for (const std::uint32_t index : PropertiesOf(bytes, *ipma, *item)) {
        const auto property = Property(bytes, ipco, index);
        if (property && property->Type == "ispe")
            primary.Extent = SpatialExtent(bytes, *property);
        else if (property && property->Type == "irot")
            primary.Turned = TurnsAQuarter(bytes, *property);
    }
    return primary;
}

} // namespace

// meta > iprp > ipco holds the properties, meta > iprp > ipma says which item has which.
std::optional<PictureSize> HeifSize(std::string_view head)
{
    const HeaderBytes bytes(head);
    const auto meta = FindBox(bytes, 0, bytes.Size(), "meta");
    if (!meta)
        return std::nullopt;
    const auto iprp = FindBox(bytes, meta->ContentStart + FullBoxHeader, meta->End, "iprp");
    if (!iprp)
        return std::nullopt;
    const auto ipco = FindBox(bytes, iprp->ContentStart, iprp->End, "ipco");
    if (!ipco)
        return std::nullopt;
    const PrimaryPicture primary = PrimaryPictureOf(bytes, *meta, *iprp, *ipco);
    const auto size = primary.Extent ? primary.Extent : LargestSpatialExtent(bytes, *ipco);
    if (size && primary.Turned)
        return size->Turned();
    return size;
}

} // namespace zelmora
