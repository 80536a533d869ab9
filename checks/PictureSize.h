#pragma once

#include <algorithm>
#include <climits>
#include <cstdint>
#include <optional>

namespace zelmora {

struct PictureSize
{
    std::uint32_t Width = 0;
    std::uint32_t Height = 0;

    bool operator==(const PictureSize&) const = default;

    // The size of the picture turned a quarter.
    PictureSize Turned() const { return {Height, Width}; }

    // Nothing when either side is zero; a side too large for 32 bits is cut to the largest.
    static std::optional<PictureSize> NonEmpty(std::uint64_t width, std::uint64_t height)
    {
        if (width == 0 || height == 0)
            return std::nullopt;
        return PictureSize{static_cast<std::uint32_t>(std::min<std::uint64_t>(width, UINT32_MAX)),
                           static_cast<std::uint32_t>(std::min<std::uint64_t>(height, UINT32_MAX))};
    }
};

} // namespace zelmora
