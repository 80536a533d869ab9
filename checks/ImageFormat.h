#pragma once

namespace zelmora {

// The picture formats a saved file may hold; Unknown for anything else.
enum class ImageFormat
{
    Unknown,
    Jpeg,
    Png,
    Gif,
    Bmp,
    WebP,
    Tiff,
    Ico,
    Heif, // AVIF and HEIF share one container
    Svg,
};

} // namespace zelmora
