#pragma once

#include "ImageFormat.h"

#include <cstdint>
#include <optional>
#include <string_view>

namespace zelmora {

struct PictureSize
{
    std::uint32_t Width = 0;
    std::uint32_t Height = 0;

    bool operator==(const PictureSize&) const = default;
};

// The dimensions a picture's header states, read from the first bytes of the file without
// decoding any pixel; nothing for a format without them (SVG) or a header that cannot be read.
std::optional<PictureSize> ImageSizeOf(ImageFormat format, std::string_view head);

} // namespace zelmora
