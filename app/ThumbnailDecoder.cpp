#include "ThumbnailDecoder.h"

#include <QImageReader>

#include <algorithm>

namespace zelmora {
namespace {

constexpr std::int64_t BytesPerPixel = 4;
// The smallest scale a reader that decodes at a smaller size is sure to reach on its own.
constexpr std::int64_t SmallestReaderScale = 8;

bool WithinDecodeBudget(const QSize& pixelSize, bool readerScales)
{
    const std::int64_t divisor = readerScales ? SmallestReaderScale : 1;
    const std::int64_t width = (std::int64_t{pixelSize.width()} + divisor - 1) / divisor;
    const std::int64_t height = (std::int64_t{pixelSize.height()} + divisor - 1) / divisor;
    return width * height * BytesPerPixel <= ThumbnailDecoder::MaxDecodeBytes;
}

} // namespace

QSize ThumbnailDecoder::ScaledSize(const QSize& pixelSize) const
{
    if (pixelSize.width() <= m_edge && pixelSize.height() <= m_edge)
        return pixelSize;
    const QSize scaled = pixelSize.scaled(m_edge, m_edge, Qt::KeepAspectRatio);
    return {std::max(scaled.width(), 1), std::max(scaled.height(), 1)};
}

ThumbnailPicture ThumbnailDecoder::Decode(const QString& file) const
{
    QImageReader reader(file);
    reader.setAutoTransform(true);
    ThumbnailPicture result;
    // The header alone: a picture whose size cannot be told is not decoded blind.
    const QSize pixelSize = reader.size();
    if (!pixelSize.isValid() || pixelSize.isEmpty())
        return result;
    result.PixelSize = pixelSize;
    if (!WithinDecodeBudget(pixelSize, reader.supportsOption(QImageIOHandler::ScaledSize)))
        return result;
    reader.setScaledSize(ScaledSize(pixelSize));
    QImage picture;
    if (reader.read(&picture))
        result.Picture = std::move(picture);
    return result;
}

} // namespace zelmora
