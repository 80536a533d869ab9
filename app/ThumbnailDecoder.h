// Reads a saved picture into a small thumbnail within a fixed memory allowance, whatever its
// size or encoding: the header gives the size first; JPEG is decoded straight at a fraction of
// its size, AVIF and HEIC through libheif, everything else by the toolkit's readers when the
// whole picture fits the allowance.
#pragma once

#include <QImage>
#include <QSize>
#include <QString>

#include <cstdint>

namespace zelmora {

struct ThumbnailPicture
{
    // Null when the file could not be decoded, or would take more memory than allowed.
    QImage Picture;
    // The picture's size as shown, after its orientation is applied; invalid when unknown.
    QSize PixelSize;
};

class ThumbnailDecoder
{
public:
    // The most memory one decode may take, in bytes.
    static constexpr std::int64_t MaxDecodeBytes = std::int64_t{64} * 1024 * 1024;

    // Thumbnails fit into a square of edge pixels, keeping the picture's aspect ratio.
    explicit ThumbnailDecoder(int edge) noexcept : m_edge(edge) {}

    // Safe to call from any thread.
    ThumbnailPicture Decode(const QString& file) const;

    // The size the picture is decoded at: no larger than the square, never upscaled.
    QSize ScaledSize(const QSize& pixelSize) const;

private:
    QImage Thumbnail(const QImage& picture) const;

    int m_edge;
};

} // namespace zelmora
