/*
 * Checks that a file's format is told from its bytes alone. One table of samples feeds two tests:
 * ImageContentType must name the expected format for each row, and the quicker FormatBySignature
 * must give the same answer or Unknown. A row added to the table is therefore held against both.
 */
#include "ImageContentType.h"

#include "ImageSignature.h"
#include "SampleImages.h"

#include <gtest/gtest.h>
#include <string>

namespace zelmora {
namespace {

using namespace testing;
using namespace std::string_literals;

struct ContentCase
{
    const char* Name;
    std::string Bytes;
    // Unknown is the expected answer for content that is none of the listed picture formats.
    ImageFormat Format;
};

// Filled before main runs, so the sample builders must not depend on globals of other source
// files. The cut PNG keeps 24 bytes: 8 of signature, 8 of chunk length and type, 4 of width and 4
// of height. Several rows begin like a picture and are none, such as a PNG signature before noise,
// "BM" before text, or RIFF with WAVE. Literals with zero bytes inside need the s suffix, as a
// plain literal would end at the first one.
const ContentCase ContentCases[] = {
    {"JPEG", Jpeg(64, 48), ImageFormat::Jpeg},
    {"PNG", Png(640, 480), ImageFormat::Png},
    {"PNG cut after its header", Png(640, 480).substr(0, 24), ImageFormat::Png},
    {"GIF", Gif(32, 16), ImageFormat::Gif},
    {"BMP", Bmp(20, 10), ImageFormat::Bmp},
    {"extended WebP", WebPExtended(100, 50), ImageFormat::WebP},
    {"lossless WebP", WebPLossless(300, 200), ImageFormat::WebP},
    {"little-endian TIFF", Tiff(300, 200, false), ImageFormat::Tiff},
    {"big-endian TIFF", Tiff(300, 200, true), ImageFormat::Tiff},
    {"icon", Ico({{16, 16}, {32, 32}}), ImageFormat::Ico},
    {"AVIF", Heif("avif", 1920, 1080), ImageFormat::Heif},
    {"HEIC", Heif("heic", 1920, 1080), ImageFormat::Heif},
    {"SVG", Svg(), ImageFormat::Svg},
    {"SVG with a prolog", "<?xml version=\"1.0\"?>\n<!-- x -->\n" + Svg(), ImageFormat::Svg},
    {"SVG entity bomb", SvgEntityBomb(), ImageFormat::Svg},
    {"SVG with a UTF-8 byte order mark", "\xEF\xBB\xBF" + Svg(), ImageFormat::Svg},
    {"SVG in UTF-16 LE", Utf16Document(Svg(), false), ImageFormat::Svg},
    {"SVG in UTF-16 BE", Utf16Document(Svg(), true), ImageFormat::Svg},
    {"HTML page in UTF-16 LE", "\xFF\xFE<\0h\0t\0m\0l\0>\0"s, ImageFormat::Unknown},
    {"HTML error page",
     "<!DOCTYPE html>\n<html><head><title>404 Not Found</title></head><body><h1>Not "
     "Found</h1></body></html>\n",
     ImageFormat::Unknown},
    {"HTML page with an inline SVG", "<html><body><svg></svg></body></html>", ImageFormat::Unknown},
    {"plain text", "Sorry, this image is no longer available.\n", ImageFormat::Unknown},
    {"JSON", "{\"error\": \"forbidden\"}", ImageFormat::Unknown},
    {"PDF", "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n1 0 obj\n<<>>\nendobj\n", ImageFormat::Unknown},
    {"binary noise", "\x01\x02\x03\x04\xFE\xFD\x00\x7F"s, ImageFormat::Unknown},
    {"PNG signature before noise", "\x89PNG\r\n\x1A\n\x00\x00\x01\x42\x85\x70\x7C\x23noise"s,
     ImageFormat::Unknown},
    {"BM before text", "BM is not a bitmap, this is a note about it.\n", ImageFormat::Unknown},
    {"RIFF sound", "RIFF\x24\x00\x00\x00WAVEfmt \x10\x00\x00\x00"s, ImageFormat::Unknown},
    {"nothing", "", ImageFormat::Unknown},
};

TEST(ImageContentTypeTest, TellsTheListedFormatsFromEverythingElse)
{
    const ImageContentType contentType;
    for (const auto& contentCase : ContentCases)
        EXPECT_EQ(contentType.FormatOf(contentCase.Bytes), contentCase.Format) << contentCase.Name;
}

// The quick look at the first bytes never names a format the database would not: it names the
// same one or leaves the decision to the database.
TEST(ImageContentTypeTest, SignaturesNeverDisagreeWithTheDatabase)
{
    for (const auto& contentCase : ContentCases) {
        const ImageFormat quick = FormatBySignature(contentCase.Bytes);
        // Unknown is accepted here because it hands the decision on; a wrong format is not.
        EXPECT_TRUE(quick == ImageFormat::Unknown || quick == contentCase.Format)
            << contentCase.Name;
    }
    // The loop would also hold for a function that answered Unknown to everything, so two formats
    // must be recognised outright.
    EXPECT_EQ(FormatBySignature(Png(1, 1)), ImageFormat::Png);
    EXPECT_EQ(FormatBySignature(Jpeg(1, 1)), ImageFormat::Jpeg);
}

} // namespace
} // namespace zelmora
