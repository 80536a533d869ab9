#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace zelmora {

// The EXIF Orientation (1 to 8 when valid) that the JPEG's APP1 segment states, looked for among
// the segments before the image data; nothing when there is none or it cannot be read.
std::optional<std::uint32_t> JpegOrientation(std::string_view jpeg);

// Whether a picture of that orientation is shown a quarter turned (5 to 8), with its width and
// height swapped.
bool IsShownTurned(std::uint32_t orientation);

} // namespace zelmora
