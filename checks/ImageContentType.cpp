#include "ImageContentType.h"

#include "ImageSignature.h"
#include "SvgDocument.h"

#include <array>
#include <magic.h>
#include <stdexcept>
#include <string>
#include <utility>

namespace zelmora {
namespace {

// Only the picture formats matter, so the costly tests of other kinds of files are left out.
constexpr int MagicFlags = MAGIC_MIME_TYPE | MAGIC_NO_CHECK_COMPRESS | MAGIC_NO_CHECK_TAR |
                           MAGIC_NO_CHECK_ELF | MAGIC_NO_CHECK_CDF | MAGIC_NO_CHECK_JSON |
                           MAGIC_NO_CHECK_CSV | MAGIC_NO_CHECK_APPTYPE | MAGIC_NO_CHECK_ENCODING;

// Every listed format is told by its first bytes; more only slows the text tests down.
constexpr std::size_t MagicBytes = 64 * 1024;

constexpr std::array<std::pair<std::string_view, ImageFormat>, 14> ImageMediaTypes = {{
    {"image/jpeg", ImageFormat::Jpeg},
    {"image/png", ImageFormat::Png},
    {"image/gif", ImageFormat::Gif},
    {"image/bmp", ImageFormat::Bmp},
    {"image/x-ms-bmp", ImageFormat::Bmp},
    {"image/webp", ImageFormat::WebP},
    {"image/tiff", ImageFormat::Tiff},
    {"image/vnd.microsoft.icon", ImageFormat::Ico},
    {"image/x-icon", ImageFormat::Ico},
    {"image/avif", ImageFormat::Heif},
    {"image/heif", ImageFormat::Heif},
    {"image/heic", ImageFormat::Heif},
    {"image/heif-sequence", ImageFormat::Heif},
    {"image/heic-sequence", ImageFormat::Heif},
}};

ImageFormat FormatOfMediaType(std::string_view mediaType)
{
    for (const auto& [name, format] : ImageMediaTypes) {
        if (name == mediaType)
            return format;
    }
    return ImageFormat::Unknown;
}

} // namespace

void ImageContentType::CookieClose::operator()(magic_set* cookie) const
{
    magic_close(cookie);
}

ImageContentType::ImageContentType() : m_cookie(magic_open(MagicFlags))
{
    if (!m_cookie)
        throw std::runtime_error("The file type database cannot be opened");
    if (magic_load(m_cookie.get(), nullptr) != 0) {
        const char* reason = magic_error(m_cookie.get());
        throw std::runtime_error(std::string("The file type database cannot be loaded: ") +
                                 (reason ? reason : "unknown error"));
    }
}

ImageContentType::~ImageContentType() = default;
ImageContentType::ImageContentType(ImageContentType&&) noexcept = default;
ImageContentType& ImageContentType::operator=(ImageContentType&&) noexcept = default;

ImageFormat ImageContentType::FormatOf(std::string_view head) const
{
    if (head.empty())
        return ImageFormat::Unknown;
    // Most saved files are pictures whose first bytes tell enough; the database is slow.
    if (const ImageFormat format = FormatBySignature(head); format != ImageFormat::Unknown)
        return format;
    const std::string_view start = head.substr(0, MagicBytes);
    const char* mediaType = magic_buffer(m_cookie.get(), start.data(), start.size());
    const ImageFormat format = mediaType ? FormatOfMediaType(mediaType) : ImageFormat::Unknown;
    if (format != ImageFormat::Unknown)
        return format;
    // The database's own idea of SVG reads less than the root element, and misses some.
    return IsSvgDocument(head) ? ImageFormat::Svg : ImageFormat::Unknown;
}

} // namespace zelmora
