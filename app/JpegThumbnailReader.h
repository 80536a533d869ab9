// Decodes a JPEG straight at the smallest of libjpeg's scales (down to an eighth of each side)
// that still covers the thumbnail, with its coefficient arrays held within the memory allowed.
// A photograph whose EXIF data carries a preview that covers the thumbnail and shows the same
// proportions is drawn from that preview, without reading the picture itself.
#pragma once

#include <QImage>
#include <QSize>
#include <QString>

#include <cstdint>

namespace zelmora {

class JpegThumbnailReader
{
public:
    explicit JpegThumbnailReader(std::int64_t memoryAllowance) noexcept
        : m_allowance(memoryAllowance)
    {}

    // The picture as stored (no EXIF orientation applied), at least covering the size asked for
    // where the picture is that large; null when the file is no JPEG, is broken, or would take
    // more memory than allowed even at the smallest scale.
    QImage Read(const QString& file, QSize atLeast) const;

private:
    std::int64_t m_allowance;
};

} // namespace zelmora
