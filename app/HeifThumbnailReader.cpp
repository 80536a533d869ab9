/*
 * Turns a file libheif can read into a picture for a tile, decoding as few pixels as it can.
 * Recognises judges a file by its first bytes; Read then opens it, takes the primary image and its
 * size, and looks for a stored thumbnail before it considers the full picture. Each failure
 * returns the result as filled so far, so a null picture can still come with a known size. The
 * libheif objects sit in owning pointers, which release them on each of these early returns.
 */
#include "HeifThumbnailReader.h"

#include <QFile>

#include <libheif/heif.h>
#include <memory>
#include <vector>

namespace zelmora {
namespace {

// The interleaved picture, and the planes the codec decodes into before it is converted.
constexpr std::int64_t DecodeBytesPerPixel = 6;

struct ContextFree
{
    void operator()(heif_context* context) const { heif_context_free(context); }
};
struct HandleRelease
{
    void operator()(heif_image_handle* handle) const { heif_image_handle_release(handle); }
};
struct ImageRelease
{
    void operator()(heif_image* image) const { heif_image_release(image); }
};
using Handle = std::unique_ptr<heif_image_handle, HandleRelease>;
using Image = std::unique_ptr<heif_image, ImageRelease>;

QSize SizeOf(const heif_image_handle* handle)
{
    return {heif_image_handle_get_width(handle), heif_image_handle_get_height(handle)};
}

// Both sides have to reach: 300 x 100 does not cover 160 x 160, although it has more pixels.
bool Covers(QSize size, QSize atLeast)
{
    return size.width() >= atLeast.width() && size.height() >= atLeast.height();
}

// The smallest stored thumbnail that still covers the tile; none when no thumbnail does.
Handle SmallestCoveringThumbnail(const heif_image_handle* primary, QSize atLeast)
{
    const int count = heif_image_handle_get_number_of_thumbnails(primary);
    // A negative count would turn into a huge size in the cast, so it is raised to zero.
    std::vector<heif_item_id> ids(static_cast<std::size_t>(std::max(count, 0)));
    heif_image_handle_get_list_of_thumbnail_IDs(primary, ids.data(), count);
    Handle best;
    for (const heif_item_id id : ids) {
        heif_image_handle* thumbnail = nullptr;
        // A thumbnail that cannot be opened is passed over, and the others still get their chance.
        if (heif_image_handle_get_thumbnail(primary, id, &thumbnail).code != heif_error_Ok)
            continue;
        Handle candidate(thumbnail);
        const QSize size = SizeOf(candidate.get());
        // For a tile of 160 x 120, stored sizes 320 x 240, 200 x 150 and 100 x 75 give 200 x 150:
        // the last does not cover, and 30000 pixels beat 76800. Of equal areas the first stays.
        if (Covers(size, atLeast) &&
            (!best || size.width() * size.height() <
                          SizeOf(best.get()).width() * SizeOf(best.get()).height()))
            best = std::move(candidate);
    }
    return best;
}

QImage Decode(const heif_image_handle* handle)
{
    heif_image* decoded = nullptr;
    // Interleaved RGBA puts all channels into one plane, in the byte order of Format_RGBA8888 used
    // below.
    if (heif_decode_image(handle, &decoded, heif_colorspace_RGB, heif_chroma_interleaved_RGBA,
                          nullptr)
            .code != heif_error_Ok)
        return {};
    const Image image(decoded);
    // Rows may be padded beyond four bytes a pixel, so QImage is given the stride.
    int stride = 0;
    const std::uint8_t* pixels =
        heif_image_get_plane_readonly(image.get(), heif_channel_interleaved, &stride);
    const int width = heif_image_get_width(image.get(), heif_channel_interleaved);
    const int height = heif_image_get_height(image.get(), heif_channel_interleaved);
    if (!pixels || width <= 0 || height <= 0)
        return {};
    // A copy: the pixels belong to the image released on return.
    return QImage(pixels, width, height, stride, QImage::Format_RGBA8888).copy();
}

} // namespace

bool HeifThumbnailReader::Recognises(const QByteArray& head)
{
    // Only a definite yes counts; a "maybe", as for too few bytes, is a no.
    return heif_check_filetype(reinterpret_cast<const std::uint8_t*>(head.constData()),
                               static_cast<int>(head.size())) == heif_filetype_yes_supported;
}

ThumbnailPicture HeifThumbnailReader::Read(const QString& file, const ThumbnailDecoder& sizes) const
{
    ThumbnailPicture result;
    const std::unique_ptr<heif_context, ContextFree> context(heif_context_alloc());
    if (!context ||
        heif_context_read_from_file(context.get(), QFile::encodeName(file).constData(), nullptr)
                .code != heif_error_Ok)
        return result;
    heif_image_handle* primary = nullptr;
    if (heif_context_get_primary_image_handle(context.get(), &primary).code != heif_error_Ok)
        return result;
    const Handle picture(primary);
    // Stored before any decoding, so the size is reported even when the picture is too large to
    // decode.
    result.PixelSize = SizeOf(picture.get());
    if (!result.PixelSize.isValid() || result.PixelSize.isEmpty())
        return result;
    const QSize atLeast = sizes.ScaledSize(result.PixelSize);
    if (const Handle thumbnail = SmallestCoveringThumbnail(picture.get(), atLeast)) {
        result.Picture = Decode(thumbnail.get());
        return result;
    }
    // Widened to 64 bits before multiplying: 30000 x 20000 pixels need 3600000000 bytes, more than
    // an int holds.
    const std::int64_t bytes =
        std::int64_t{result.PixelSize.width()} * result.PixelSize.height() * DecodeBytesPerPixel;
    if (bytes <= m_allowance)
        result.Picture = Decode(picture.get());
    return result;
}

} // namespace zelmora
