/*
 * Finds the JPEG's EXIF segment, reads the TIFF structure inside it and looks up the orientation
 * tag; a missing segment, directory or tag gives nothing.
 */
#include "JpegOrientation.h"

#include "ExifData.h"
#include "TiffDirectory.h"

namespace zelmora {
namespace {

constexpr std::uint16_t OrientationTag = 0x0112;

} // namespace

std::optional<std::uint32_t> JpegOrientation(std::string_view jpeg)
{
    const std::optional<std::string_view> exif = JpegExifSegment(jpeg);
    return exif ? TiffDirectory(ExifTiff(*exif)).Value(OrientationTag) : std::nullopt;
}

bool IsShownTurned(std::uint32_t orientation)
{
    // Values outside 1 to 8 reach this unfiltered and count as not turned.
    return orientation >= 5 && orientation <= 8;
}

} // namespace zelmora
