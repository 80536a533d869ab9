#pragma once

#include "ImageFormat.h"
#include "PictureSize.h"

#include <cstdint>
#include <optional>
#include <string_view>

namespace zelmora {

// The dimensions a picture is shown at, read from the first bytes of the file without decoding
// any pixel: as its header states them, swapped when a JPEG's EXIF orientation or a HEIF's
// rotation turns it a quarter. Nothing for a format without them (SVG) or a header that cannot
// be read.
std::optional<PictureSize> ImageSizeOf(ImageFormat format, std::string_view head);

} // namespace zelmora
