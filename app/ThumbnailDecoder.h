// Reads a saved picture into a small thumbnail without ever holding the whole picture when it is
// large: the header gives the size first, and the reader decodes straight at the scaled size
// where its format can.
#pragma once

#include <QImage>
#include <QSize>
#include <QString>

#include <cstdint>

namespace zelmora {

struct ThumbnailPicture
{
    // Null when the file could not be decoded, or claims more pixels than may be decoded.
    QImage Picture;
    // The picture's own size as its header states it; invalid when unknown.
    QSize PixelSize;
};

class ThumbnailDecoder
{
public:
    // The most memory one decode may take, in bytes: the whole picture for formats that cannot
    // decode at a smaller size, an eighth of each side for those that can.
    static constexpr std::int64_t MaxDecodeBytes = std::int64_t{128} * 1024 * 1024;

    // Thumbnails fit into a square of edge pixels, keeping the picture's aspect ratio.
    explicit ThumbnailDecoder(int edge) noexcept : m_edge(edge) {}

    // Safe to call from any thread.
    ThumbnailPicture Decode(const QString& file) const;

    // The size the picture is decoded at: no larger than the square, never upscaled.
    QSize ScaledSize(const QSize& pixelSize) const;

private:
    int m_edge;
};

} // namespace zelmora
