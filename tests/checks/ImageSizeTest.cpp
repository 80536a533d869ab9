/*
 * Checks that ImageSizeOf reads a picture's dimensions from its header, and gives nothing when the
 * header does not state them. Helper functions damage or rearrange sample files at one chosen
 * spot, and the table pairs the results with the size expected. The first test compares whole
 * samples; the second cuts the same samples at many lengths and looks for reads past the end and
 * for zero dimensions.
 */
#include "ImageSize.h"

#include "SampleImages.h"

#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zelmora {
namespace {

using namespace testing;

struct SizeCase
{
    const char* Name;
    ImageFormat Format;
    std::string Bytes;
    // No value means that the dimensions cannot be read, which is a result of its own and not 0x0.
    std::optional<PictureSize> Size;
};

std::optional<PictureSize> Size(std::uint32_t width, std::uint32_t height)
{
    return PictureSize{width, height};
}

// A TIFF whose directory lies where the file has already ended.
std::string TiffDirectoryPastTheEnd()
{
    std::string tiff = Tiff(300, 200, false);
    // Bytes 4 to 7 of a TIFF hold the offset of its first directory. In little-endian order byte 4
    // is the lowest, so the offset becomes at least 240.
    tiff[4] = '\xF0';
    return tiff;
}

// An AVIF whose meta box claims to be far larger than the file.
std::string HeifWithOversizedMeta()
{
    std::string heif = Heif("avif", 1920, 1080);
    // A box begins with a four-byte size followed by its four-letter type, so the size lies 4
    // bytes before the name. The table still expects 1920x1080: the box is read as far as the file
    // goes.
    const auto meta = heif.find("meta") - 4;
    heif.replace(meta, 4, BigEndian(0x7FFFFFF0, 4));
    return heif;
}

// An AVIF whose ipco box says it is shorter than a box header.
std::string HeifWithUndersizedBox()
{
    std::string heif = Heif("avif", 1920, 1080);
    // A header alone takes 8 bytes, so a size of 3 would lead a reader back into the same box. No
    // dimensions are expected then.
    heif.replace(heif.find("ipco") - 4, 4, BigEndian(3, 4));
    return heif;
}

// The meta box with a 64-bit size, and an ipco box that runs to the end of the file.
std::string HeifWithLargeAndOpenSizes()
{
    const std::string ftyp = Box("ftyp", "avif" + BigEndian(0, 4) + "mif1");
    // A size of 0 means that the box runs to the end of the file, so ipco has to come last.
    const std::string ipco = BigEndian(0, 4) + "ipco" + SpatialExtent(800, 600);
    const std::string iprp = Box("iprp", ipco);
    const std::string metaContent = FullBoxStart() + iprp;
    // A size of 1 says that the real size follows the type as 64 bits, written here as a zero
    // upper half and the lower half. It counts the longer header too: 4 + 4 + 8 = 16 bytes.
    return ftyp + BigEndian(1, 4) + "meta" + BigEndian(0, 4) +
           BigEndian(static_cast<std::uint32_t>(16 + metaContent.size()), 4) + metaContent;
}

std::string JpegTurnedBy(std::uint16_t orientation, bool bigEndian)
{
    return WithSegment(Jpeg(640, 480), ExifSegment(orientation, bigEndian));
}

// A JFIF segment before the EXIF one, as some encoders write them.
std::string JpegWithJfifThenExif()
{
    using namespace std::string_literals;
    // The length of 16 is 2 for the field itself and 14 for the data after it.
    const std::string jfif = "\xFF\xE0"s + BigEndian(16, 2) + "JFIF\0\x01\x01\0\0\x01\0\x01\0\0"s;
    return WithSegment(JpegTurnedBy(6, false), jfif);
}

// An EXIF segment whose directory lies past the segment's end.
std::string JpegWithExifDirectoryPastItsEnd()
{
    std::string jpeg = JpegTurnedBy(6, true);
    // "MM" starts the TIFF structure in big-endian order, and the directory's offset follows 4
    // bytes later. 0x10000 is past the end of any segment, since a segment's length is a 16-bit
    // number.
    const auto tiff = jpeg.find("MM");
    jpeg.replace(tiff + 4, 4, BigEndian(0x10000, 4));
    return jpeg;
}

// The orientation stated as a LONG, which no camera writes: the entry's first two bytes are then
// not the value.
std::string JpegWithOrientationOfOtherType()
{
    std::string jpeg = JpegTurnedBy(6, true);
    // Looks for the tag together with type 3 (SHORT), so that a chance match of the tag alone is
    // less likely; + 2 then skips the tag and replaces the type with 4 (LONG). The orientation is
    // ignored after that and the size stays 640x480.
    const auto entry = jpeg.find(BigEndian(0x0112, 2) + BigEndian(3, 2));
    jpeg.replace(entry + 2, 2, BigEndian(4, 2));
    return jpeg;
}

// Orientations 5, 6 and 8 swap the sides, 3 keeps them, and 9 is out of range and ignored. For
// icons, width and height are each the largest found: 16x16, 48x32 and 32x40 give 48x40. The icon
// cut to 6 + 16 + 8 bytes holds its header, one entry and half of the second, so the first entry
// alone counts. A PNG cut at 20 bytes still has its width but not its height, and so gives
// nothing. In HEIC, a turn of the thumbnail alone leaves the primary picture's size as it is.
const SizeCase SizeCases[] = {
    {"PNG", ImageFormat::Png, Png(640, 480), Size(640, 480)},
    {"one-pixel PNG", ImageFormat::Png, Png(1, 1), Size(1, 1)},
    {"PNG claiming 100000x100000", ImageFormat::Png, Png(100000, 100000), Size(100000, 100000)},
    {"PNG too wide to decode", ImageFormat::Png, Png(20000000, 10), Size(20000000, 10)},
    {"PNG without a width", ImageFormat::Png, Png(0, 10), std::nullopt},
    {"PNG cut inside its header", ImageFormat::Png, Png(640, 480).substr(0, 20), std::nullopt},
    {"GIF", ImageFormat::Gif, Gif(32, 16), Size(32, 16)},
    {"GIF cut inside its screen size", ImageFormat::Gif, Gif(32, 16).substr(0, 8), std::nullopt},
    {"BMP", ImageFormat::Bmp, Bmp(20, 10), Size(20, 10)},
    {"top-down BMP", ImageFormat::Bmp, Bmp(20, -10), Size(20, 10)},
    {"JPEG", ImageFormat::Jpeg, Jpeg(64, 48), Size(64, 48)},
    {"JPEG whose frame follows 300 KiB of EXIF", ImageFormat::Jpeg, Jpeg(64, 48, 300 * 1024),
     Size(64, 48)},
    {"JPEG cut before its frame", ImageFormat::Jpeg, Jpeg(64, 48).substr(0, 4), std::nullopt},
    {"JPEG turned a quarter by its EXIF, little-endian", ImageFormat::Jpeg, JpegTurnedBy(6, false),
     Size(480, 640)},
    {"JPEG turned a quarter by its EXIF, big-endian", ImageFormat::Jpeg, JpegTurnedBy(8, true),
     Size(480, 640)},
    {"JPEG mirrored across its diagonal", ImageFormat::Jpeg, JpegTurnedBy(5, true), Size(480, 640)},
    {"JPEG turned upside down", ImageFormat::Jpeg, JpegTurnedBy(3, false), Size(640, 480)},
    {"JPEG with an orientation out of range", ImageFormat::Jpeg, JpegTurnedBy(9, false),
     Size(640, 480)},
    {"JPEG with a JFIF segment before its EXIF", ImageFormat::Jpeg, JpegWithJfifThenExif(),
     Size(480, 640)},
    {"JPEG whose EXIF directory is past the segment", ImageFormat::Jpeg,
     JpegWithExifDirectoryPastItsEnd(), Size(640, 480)},
    {"JPEG with an orientation that is no SHORT", ImageFormat::Jpeg,
     JpegWithOrientationOfOtherType(), Size(640, 480)},
    {"extended WebP", ImageFormat::WebP, WebPExtended(100, 50), Size(100, 50)},
    {"lossless WebP", ImageFormat::WebP, WebPLossless(300, 200), Size(300, 200)},
    {"WebP cut inside its header", ImageFormat::WebP, WebPExtended(100, 50).substr(0, 20),
     std::nullopt},
    {"icon", ImageFormat::Ico, Ico({{16, 16}}), Size(16, 16)},
    {"icon of 256 pixels", ImageFormat::Ico, Ico({{0, 0}}), Size(256, 256)},
    {"icon with several pictures", ImageFormat::Ico, Ico({{16, 16}, {48, 32}, {32, 40}}),
     Size(48, 40)},
    {"icon listing more pictures than it holds", ImageFormat::Ico,
     Ico({{16, 16}, {48, 48}}).substr(0, 6 + 16 + 8), Size(16, 16)},
    {"icon without pictures", ImageFormat::Ico, Ico({}), std::nullopt},
    {"little-endian TIFF", ImageFormat::Tiff, Tiff(300, 200, false), Size(300, 200)},
    {"big-endian TIFF", ImageFormat::Tiff, Tiff(300, 200, true), Size(300, 200)},
    {"TIFF whose directory is past the end", ImageFormat::Tiff, TiffDirectoryPastTheEnd(),
     std::nullopt},
    {"TIFF cut inside its directory", ImageFormat::Tiff, Tiff(300, 200, false).substr(0, 24),
     std::nullopt},
    {"AVIF, the largest extent", ImageFormat::Heif, Heif("avif", 1920, 1080), Size(1920, 1080)},
    {"HEIC", ImageFormat::Heif, Heif("heic", 4032, 3024), Size(4032, 3024)},
    {"AVIF with a 64-bit and an open box size", ImageFormat::Heif, HeifWithLargeAndOpenSizes(),
     Size(800, 600)},
    {"AVIF whose meta box is larger than the file", ImageFormat::Heif, HeifWithOversizedMeta(),
     Size(1920, 1080)},
    {"AVIF with a box shorter than its header", ImageFormat::Heif, HeifWithUndersizedBox(),
     std::nullopt},
    {"AVIF without properties", ImageFormat::Heif, Box("ftyp", "avif"), std::nullopt},
    {"HEIC turned a quarter", ImageFormat::Heif, HeifTurned(640, 480, {.Angle = 1}),
     Size(480, 640)},
    {"HEIC turned three quarters", ImageFormat::Heif, HeifTurned(640, 480, {.Angle = 3}),
     Size(480, 640)},
    // As an encoder writes a small picture: a grid whose one tile is coded larger.
    {"HEIC whose other item is larger than the primary picture", ImageFormat::Heif,
     HeifTurned(24, 16, {.Angle = 0, .OfThumbnail = true}), Size(24, 16)},
    {"HEIC turned upside down", ImageFormat::Heif, HeifTurned(640, 480, {.Angle = 2}),
     Size(640, 480)},
    {"HEIC whose thumbnail alone is turned", ImageFormat::Heif,
     HeifTurned(640, 480, {.Angle = 1, .OfThumbnail = true}), Size(640, 480)},
    {"HEIC turned, with 32-bit item numbers and 16-bit property indices", ImageFormat::Heif,
     HeifTurned(640, 480, {.Angle = 1, .AssociationVersion = 1, .WideIndices = true}),
     Size(480, 640)},
    {"SVG", ImageFormat::Svg, Svg(), std::nullopt},
    {"unknown", ImageFormat::Unknown, Png(640, 480), std::nullopt},
};

TEST(ImageSizeTest, ReadsTheDimensionsFromTheHeader)
{
    // The format is passed in and not worked out from the bytes, which is why the last row gives
    // nothing for a valid PNG marked Unknown.
    for (const auto& sizeCase : SizeCases)
        EXPECT_EQ(ImageSizeOf(sizeCase.Format, sizeCase.Bytes), sizeCase.Size) << sizeCase.Name;
}

// A header cut anywhere gives dimensions that are not zero or nothing, and is never read past
// its end.
TEST(ImageSizeTest, EveryCutOfAHeaderIsSafe)
{
    for (const auto& sizeCase : SizeCases) {
        // Lengths start at 0, the empty input, and stop short of the whole sample, which the test
        // above covers. The limit of 4096 keeps the JPEG with 300 KiB of EXIF from being copied
        // hundreds of thousands of times.
        for (std::size_t length = 0; length < sizeCase.Bytes.size() && length < 4096; ++length) {
            // A heap block of exactly that length, so that the sanitizer sees a read past it.
            const std::vector<char> cut(sizeCase.Bytes.begin(),
                                        sizeCase.Bytes.begin() +
                                            static_cast<std::ptrdiff_t>(length));
            const auto size =
                ImageSizeOf(sizeCase.Format, std::string_view(cut.data(), cut.size()));
            // A cut may give no size, or one that differs from the whole sample's, as when an icon
            // loses its later entries; so the expected size is not compared here.
            if (size) {
                EXPECT_TRUE(size->Width > 0 && size->Height > 0) << sizeCase.Name << " " << length;
            }
        }
    }
}

} // namespace
} // namespace zelmora
