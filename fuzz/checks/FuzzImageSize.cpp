// Input: the first bytes of a saved file, read as every format. A size never has a zero side; a
// JPEG is shown at the size stb_image states, swapped exactly when its EXIF orientation turns it
// a quarter; and a cut head gives no orientation or the one the whole head gives. The EXIF
// preview found lies within its segment and starts a JPEG, and a cut head finds none or the same.
#include "ExifData.h"
#include "ImageSize.h"
#include "JpegOrientation.h"
#include "crawl/FuzzSupport.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <stb_image.h>
#include <string>
#include <string_view>

namespace {

using zelmora::ImageFormat;
using zelmora::PictureSize;
using zelmora::fuzz::Require;

constexpr std::array<ImageFormat, 10> Formats = {
    ImageFormat::Unknown, ImageFormat::Jpeg, ImageFormat::Png, ImageFormat::Gif,  ImageFormat::Bmp,
    ImageFormat::WebP,    ImageFormat::Tiff, ImageFormat::Ico, ImageFormat::Heif, ImageFormat::Svg,
};

std::string SizeText(const std::optional<PictureSize>& size)
{
    return size ? std::to_string(size->Width) + "x" + std::to_string(size->Height) : "none";
}

std::string OrientationText(const std::optional<std::uint32_t>& orientation)
{
    return orientation ? std::to_string(*orientation) : "none";
}

void CheckEveryFormat(std::string_view head)
{
    for (const ImageFormat format : Formats) {
        const auto size = zelmora::ImageSizeOf(format, head);
        Require(!size || (size->Width > 0 && size->Height > 0), "a size with a zero side",
                {{"head", head}, {"size", SizeText(size)}});
        if (format == ImageFormat::Unknown || format == ImageFormat::Svg)
            Require(!size, "a size for a format without one", {{"head", head}});
    }
}

// The JPEG's size as stored, before any turn.
std::optional<PictureSize> StoredJpegSize(std::string_view head)
{
    int width = 0;
    int height = 0;
    int components = 0;
    if (stbi_info_from_memory(reinterpret_cast<const stbi_uc*>(head.data()),
                              static_cast<int>(head.size()), &width, &height, &components) == 0 ||
        width <= 0 || height <= 0)
        return std::nullopt;
    return PictureSize{static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height)};
}

// A cut head never tells another orientation. Where stb_image reads a JPEG's size, ours is the
// same, turned as its orientation says; other inputs are left to CheckEveryFormat, as stb_image
// reads other formats too and refuses some heads that still state a size.
void CheckJpegTurn(std::string_view head)
{
    const auto orientation = zelmora::JpegOrientation(head);
    const auto cutOrientation = zelmora::JpegOrientation(head.substr(0, head.size() / 2));
    Require(!cutOrientation || cutOrientation == orientation, "orientation of a cut head",
            {{"head", head},
             {"whole", OrientationText(orientation)},
             {"cut", OrientationText(cutOrientation)}});

    const auto stored = head.starts_with("\xFF\xD8\xFF") ? StoredJpegSize(head) : std::nullopt;
    if (!stored)
        return;
    const bool turned = orientation && zelmora::IsShownTurned(*orientation);
    const PictureSize expected = turned ? stored->Turned() : *stored;
    const auto shown = zelmora::ImageSizeOf(ImageFormat::Jpeg, head);
    Require(shown == expected, "JPEG size as shown",
            {{"head", head},
             {"shown", SizeText(shown)},
             {"expected", SizeText(expected)},
             {"orientation", OrientationText(orientation)}});
}

bool Within(std::string_view part, std::string_view whole)
{
    return part.empty() || (part.data() >= whole.data() &&
                            part.data() + part.size() <= whole.data() + whole.size());
}

void CheckPreviewIn(std::string_view segment, std::string_view head)
{
    const std::string_view preview = zelmora::ExifThumbnail(segment);
    Require(Within(preview, segment) && (preview.empty() || preview.starts_with("\xFF\xD8")),
            "a preview outside its segment or no JPEG", {{"head", head}, {"preview", preview}});
}

void CheckExifPreview(std::string_view head)
{
    // The input as a segment itself, which the fuzzer reaches far more easily.
    CheckPreviewIn(head, head);
    const auto segment = zelmora::JpegExifSegment(head);
    if (!segment)
        return;
    Require(Within(*segment, head) && zelmora::IsExif(*segment), "an EXIF segment outside the head",
            {{"head", head}});
    CheckPreviewIn(*segment, head);
    const auto cut = zelmora::JpegExifSegment(head.substr(0, head.size() / 2));
    Require(!cut || (segment->starts_with(*cut) &&
                     (zelmora::ExifThumbnail(*cut).empty() ||
                      zelmora::ExifThumbnail(*cut) == zelmora::ExifThumbnail(*segment))),
            "a cut head finds another EXIF segment or preview", {{"head", head}});
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view head(reinterpret_cast<const char*>(data), size);
    CheckEveryFormat(head);
    CheckJpegTurn(head);
    CheckExifPreview(head);
    return 0;
}
