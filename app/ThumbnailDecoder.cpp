#include "ThumbnailDecoder.h"

#include "HeifThumbnailReader.h"
#include "JpegThumbnailReader.h"

#include <QFile>
#include <QImageReader>
#include <QTransform>

#include <algorithm>

namespace zelmora {
namespace {

constexpr std::int64_t BytesPerPixel = 4;
// Enough of a file to tell an AVIF or HEIC one.
constexpr qint64 HeadBytes = 64;
// The toolkit's own limit on one picture, in MiB, for what the header check cannot foresee.
constexpr int AllocationLimitMiB = static_cast<int>(ThumbnailDecoder::MaxDecodeBytes >> 20);

bool WholePictureFits(const QSize& pixelSize)
{
    return std::int64_t{pixelSize.width()} * pixelSize.height() * BytesPerPixel <=
           ThumbnailDecoder::MaxDecodeBytes;
}

// Vector pictures are drawn at the size asked for; every other format but JPEG is decoded whole.
bool DrawnAtAnySize(const QByteArray& format)
{
    return format == "svg" || format == "svgz";
}

QSize AsShown(QSize stored, QImageIOHandler::Transformations transformation)
{
    return transformation.testFlag(QImageIOHandler::TransformationRotate90) ? stored.transposed()
                                                                            : stored;
}

// Mirrored first, then turned: the order EXIF orientations are defined in.
QImage Oriented(const QImage& picture, QImageIOHandler::Transformations transformation)
{
    const bool mirror = transformation.testFlag(QImageIOHandler::TransformationMirror);
    const bool flip = transformation.testFlag(QImageIOHandler::TransformationFlip);
    QImage oriented = (mirror || flip) ? picture.mirrored(mirror, flip) : picture;
    if (transformation.testFlag(QImageIOHandler::TransformationRotate90))
        oriented = oriented.transformed(QTransform().rotate(90));
    return oriented;
}

} // namespace

QSize ThumbnailDecoder::ScaledSize(const QSize& pixelSize) const
{
    if (pixelSize.width() <= m_edge && pixelSize.height() <= m_edge)
        return pixelSize;
    const QSize scaled = pixelSize.scaled(m_edge, m_edge, Qt::KeepAspectRatio);
    return {std::max(scaled.width(), 1), std::max(scaled.height(), 1)};
}

QImage ThumbnailDecoder::Thumbnail(const QImage& picture) const
{
    const QSize size = ScaledSize(picture.size());
    if (picture.isNull() || picture.size() == size)
        return picture;
    return picture.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

ThumbnailPicture ThumbnailDecoder::Decode(const QString& file) const
{
    ThumbnailPicture result;
    QFile input(file);
    if (!input.open(QIODevice::ReadOnly))
        return result;
    const QByteArray head = input.peek(HeadBytes);
    QImageReader reader(&input);
    reader.setAllocationLimit(AllocationLimitMiB);
    // The header alone: a picture whose size cannot be told is not decoded blind.
    const QSize stored = reader.size();
    if (!stored.isValid() || stored.isEmpty()) {
        if (!HeifThumbnailReader::Recognises(head))
            return result;
        result = HeifThumbnailReader(MaxDecodeBytes).Read(file, *this);
        result.Picture = Thumbnail(result.Picture);
        return result;
    }
    const QImageIOHandler::Transformations transformation = reader.transformation();
    result.PixelSize = AsShown(stored, transformation);
    const QByteArray format = reader.format();
    QImage picture;
    if (format == "jpeg") {
        picture = JpegThumbnailReader(MaxDecodeBytes).Read(file, ScaledSize(stored));
    } else if (DrawnAtAnySize(format) || WholePictureFits(stored)) {
        if (DrawnAtAnySize(format))
            reader.setScaledSize(ScaledSize(stored));
        reader.read(&picture);
    }
    result.Picture = Thumbnail(Oriented(picture, transformation));
    return result;
}

} // namespace zelmora
