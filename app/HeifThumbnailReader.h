// AVIF and HEIC pictures through libheif, which the toolkit has no reader for: the smallest
// thumbnail stored in the file that covers the tile, else the picture itself when decoding it
// stays within the memory allowed.
#pragma once

#include "ThumbnailDecoder.h"

#include <QByteArray>
#include <QSize>
#include <QString>

#include <cstdint>

namespace zelmora {

class HeifThumbnailReader
{
public:
    explicit HeifThumbnailReader(std::int64_t memoryAllowance) noexcept
        : m_allowance(memoryAllowance)
    {}

    // Whether the first bytes of a file are those of a picture libheif reads.
    static bool Recognises(const QByteArray& head);

    // The picture at any size covering the thumbnail that sizes makes of it, and the size it is
    // shown at; no picture when the file is broken or too large to decode.
    ThumbnailPicture Read(const QString& file, const ThumbnailDecoder& sizes) const;

private:
    std::int64_t m_allowance;
};

} // namespace zelmora
