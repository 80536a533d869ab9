/*
 * Builds EXIF data byte by byte and checks what ExifThumbnail and JpegExifSegment take from it.
 * ExifWithPreview turns a Layout into a segment with two linked directories and a preview; a test
 * case changes one stated number or the preview's bytes, and the lookup must then give the exact
 * preview or nothing. The second test wraps such data in a JPEG to check how the segment itself is
 * found.
 */
#include "ExifData.h"

#include "SampleImages.h"

#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <string_view>

namespace zelmora {
namespace {

using namespace std::string_literals;
using testing::BigEndian;
using testing::LittleEndian;

// Starts with the JPEG start marker FF D8 and ends with the end marker FF D9; 21 bytes in all.
const std::string Preview = "\xFF\xD8 a small picture \xFF\xD9"s;

// How a preview's directory may be written: the numbers it states, where they differ from the
// truth.
struct Layout
{
    bool BigEndianBytes = false;
    // An unset value makes ExifWithPreview write the true one, so a default Layout is a valid
    // segment.
    std::optional<std::uint32_t> Link;   // IFD0's link to the preview's directory
    std::optional<std::uint32_t> Offset; // the preview's place in the TIFF structure
    std::optional<std::uint32_t> Length;
    std::string Bytes = Preview;
};

// "Exif\0\0", then a TIFF structure: IFD0 with one entry, IFD1 with the preview's offset and
// length, then the preview.
std::string ExifWithPreview(const Layout& layout)
{
    const auto number = [&layout](std::uint32_t value, int bytes) {
        return layout.BigEndianBytes ? BigEndian(value, bytes) : LittleEndian(value, bytes);
    };
    const auto entry = [&number](std::uint16_t tag, std::uint16_t type, std::uint32_t value) {
        // The value field is four bytes wide. A SHORT (type 3) fills its first two and is padded
        // behind, which in big-endian order differs from writing the same number as four bytes.
        const std::string field = type == 3 ? number(value, 2) + number(0, 2) : number(value, 4);
        return number(tag, 2) + number(type, 2) + number(1, 4) + field;
    };
    // Offsets count from the TIFF header, not from "Exif". The header takes 8 bytes, so IFD0 is at
    // 8, IFD1 at 8 + 2 + 12 + 4 = 26 and the preview at 26 + 2 + 24 + 4 = 56.
    constexpr std::uint32_t FirstAt = 8;
    constexpr std::uint32_t SecondAt = FirstAt + 2 + 12 + 4;
    constexpr std::uint32_t PreviewAt = SecondAt + 2 + 2 * 12 + 4;
    const std::string header =
        (layout.BigEndianBytes ? "MM"s : "II"s) + number(42, 2) + number(FirstAt, 4);
    const std::string first =
        number(1, 2) + entry(0x0112, 3, 1) + number(layout.Link.value_or(SecondAt), 4);
    const std::string second =
        number(2, 2) + entry(0x0201, 4, layout.Offset.value_or(PreviewAt)) +
        entry(0x0202, 4, layout.Length.value_or(static_cast<std::uint32_t>(layout.Bytes.size()))) +
        number(0, 4);
    return "Exif\0\0"s + header + first + second + layout.Bytes;
}

TEST(ExifDataTest, ThePreviewIsFoundOnlyWhereItLiesWholeInTheSegment)
{
    struct Case
    {
        const char* Name;
        void (*Change)(Layout&);
        std::string_view Expected;
    };
    // The wrapping length is chosen so that 56 + 0xFFFFFFFF gives 55 in 32 bits, which would look
    // like an end inside the segment. A link of 8 leads back to IFD0, which has no preview
    // entries. The last case shows that a stated length of 4 is followed even though the end
    // marker is then left out.
    const Case cases[] = {
        {"little-endian", [](Layout&) {}, Preview},
        {"big-endian", [](Layout& l) { l.BigEndianBytes = true; }, Preview},
        {"no second directory", [](Layout& l) { l.Link = 0; }, {}},
        {"a first directory linking to itself", [](Layout& l) { l.Link = 8; }, {}},
        {"a link past the segment", [](Layout& l) { l.Link = 0x10000; }, {}},
        {"a preview running past the segment",
         [](Layout& l) { l.Length = static_cast<std::uint32_t>(Preview.size() + 1); },
         {}},
        {"a length that wraps around", [](Layout& l) { l.Length = 0xFFFFFFFF; }, {}},
        {"an offset past the segment", [](Layout& l) { l.Offset = 0x7FFFFFFF; }, {}},
        {"bytes that are no JPEG", [](Layout& l) { l.Bytes = "GIF89a"; }, {}},
        {"a shorter length than the bytes", [](Layout& l) { l.Length = 4; },
         std::string_view(Preview).substr(0, 4)},
    };
    for (const auto& [name, change, expected] : cases) {
        Layout written;
        change(written);
        EXPECT_EQ(ExifThumbnail(ExifWithPreview(written)), expected) << name;
    }
    EXPECT_EQ(ExifThumbnail("JFIF\0"s), "") << "no EXIF data";
    // IFD1 starts at 6 + 26 = 32, so a cut at 40 falls inside its first entry.
    EXPECT_EQ(ExifThumbnail(ExifWithPreview({}).substr(0, 40)), "") << "a cut segment";
}

TEST(ExifDataTest, TheExifSegmentIsTheFirstApp1ThatHoldsExif)
{
    const std::string exif = ExifWithPreview({});
    // A segment's length field counts its own two bytes as well, hence the + 2.
    const std::string segment =
        "\xFF\xE1"s + BigEndian(static_cast<std::uint32_t>(exif.size() + 2), 2) + exif;
    const std::string xmp = "\xFF\xE1"s + BigEndian(2 + 4, 2) + "http";
    // The other APP1 comes first, so a search that stops at the first FF E1 would return the wrong
    // data. In the cut below, 2 is the JPEG start marker and 4 the marker and length of the EXIF
    // segment, which leaves 10 bytes of its data.
    const std::string jpeg = testing::WithSegment(testing::Jpeg(64, 48), xmp + segment);
    EXPECT_EQ(JpegExifSegment(jpeg), exif);
    EXPECT_EQ(JpegExifSegment(testing::Jpeg(64, 48)), std::nullopt);
    // Cut inside the segment: what was read of it.
    EXPECT_EQ(JpegExifSegment(jpeg.substr(0, 2 + xmp.size() + 4 + 10)), exif.substr(0, 10));
}

} // namespace
} // namespace zelmora
