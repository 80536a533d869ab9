/*
 * Checks how ImageChecks decides whether a saved file may stay, by its type, its minimum
 * dimensions and whether it repeats an earlier file. Small helpers build settings with one check
 * on, and tables of sample pictures are saved to a temporary folder and passed through Passes,
 * both by path and with their content given from memory, where the two must agree. For duplicates
 * the order matters: a file passes under a temporary name, is renamed, and is then reported
 * through Remember.
 */
#include "ImageChecks.h"

#include "SampleImages.h"
#include "TemporaryFolder.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <string>

namespace zelmora {
namespace {

using namespace testing;

// Stands for what a server may send in place of a picture: readable text under an image name.
const std::string HtmlErrorPage =
    "<!DOCTYPE html>\n<html><head><title>404 Not Found</title></head><body></body></html>\n";

ImageCheckSettings RealImagesOnly()
{
    ImageCheckSettings settings;
    settings.OnlyRealImages = true;
    return settings;
}

// A side of 0 or less sets no limit, so a test can limit the width or the height alone.
ImageCheckSettings AtLeast(std::int32_t width, std::int32_t height)
{
    ImageCheckSettings settings;
    settings.MinimumWidth = width;
    settings.MinimumHeight = height;
    return settings;
}

ImageCheckSettings NoDuplicatesIn(const std::string& folder)
{
    ImageCheckSettings settings;
    settings.SkipDuplicates = true;
    settings.DownloadFolder = folder;
    return settings;
}

class ImageChecksTest : public ::testing::Test
{
protected:
    // Returns the full path, so that a file can be written and checked in one expression.
    std::string Saved(const std::string& name, const std::string& content) const
    {
        m_folder.Write(name, content);
        return (m_folder.Path() / name).string();
    }

    TemporaryFolder m_folder;
};

TEST_F(ImageChecksTest, EveryCheckIsOffByDefault)
{
    const ImageCheckSettings settings;
    EXPECT_FALSE(settings.AnyOn());
    ImageChecks checks(settings);
    EXPECT_TRUE(checks.Passes(Saved("error.png", HtmlErrorPage)));
    EXPECT_TRUE(checks.Passes(Saved("empty.png", "")));
    // Holds the same bytes as error.png above, so this also shows that duplicates are let through
    // by default.
    EXPECT_TRUE(checks.Passes(Saved("copy.png", HtmlErrorPage)));
}

TEST_F(ImageChecksTest, EachCheckTurnsTheSettingsOn)
{
    EXPECT_TRUE(RealImagesOnly().AnyOn());
    EXPECT_TRUE(AtLeast(1, 0).AnyOn());
    EXPECT_TRUE(AtLeast(0, 1).AnyOn());
    // Negative minimums count as unset, just as 0 does.
    EXPECT_FALSE(AtLeast(-1, -1).AnyOn());
    EXPECT_TRUE(NoDuplicatesIn("").AnyOn());
}

struct RealImageCase
{
    const char* Name;
    std::string Content;
    bool Passes;
};

TEST_F(ImageChecksTest, OnlyRealImagesKeepsPicturesOfEveryListedFormat)
{
    // The type is judged by content: the error page is refused although it is named error.jpg, and
    // an SVG passes in UTF-16 or with nested entities too.
    const RealImageCase cases[] = {
        {"photo.jpg", Jpeg(64, 48), true},
        {"logo.png", Png(64, 48), true},
        {"anim.gif", Gif(64, 48), true},
        {"old.bmp", Bmp(64, 48), true},
        {"new.webp", WebPExtended(64, 48), true},
        {"scan.tif", Tiff(64, 48, false), true},
        {"favicon.ico", Ico({{16, 16}}), true},
        {"phone.avif", Heif("avif", 64, 48), true},
        {"phone.heic", Heif("heic", 64, 48), true},
        {"drawing.svg", Svg(), true},
        {"laughs.svg", SvgEntityBomb(), true},
        {"wide.svg", Utf16Document(Svg(), false), true},
        {"error.jpg", HtmlErrorPage, false},
        {"text.png", "Access denied\n", false},
        {"empty.gif", "", false},
    };
    // One object serves all rows, since with duplicates off no verdict depends on the files seen
    // before.
    ImageChecks checks(RealImagesOnly());
    for (const auto& imageCase : cases) {
        const std::string path = Saved(imageCase.Name, imageCase.Content);
        EXPECT_EQ(checks.Passes(path), imageCase.Passes) << imageCase.Name;
        EXPECT_EQ(checks.Passes(path, imageCase.Content), imageCase.Passes)
            << imageCase.Name << " from memory";
    }
    // With this check on, a path that gives no picture fails: here a missing file, then a
    // directory.
    EXPECT_FALSE(checks.Passes((m_folder.Path() / "missing.png").string()));
    EXPECT_FALSE(checks.Passes(m_folder.String()));
}

struct DimensionsCase
{
    const char* Name;
    std::string Content;
    // A minimum of 0 leaves that side unchecked; the limits themselves are still allowed, so 640
    // passes for 640.
    std::int32_t MinimumWidth;
    std::int32_t MinimumHeight;
    bool Passes;
};

TEST_F(ImageChecksTest, MinimumDimensionsRejectSmallerPictures)
{
    // Turned pictures are measured as they are shown. A 640x480 JPEG fails 400x600 because 480 is
    // below 600, but with orientation 6 it counts as 480x640 and passes; orientation 3 is a half
    // turn and swaps nothing. The same holds for HEIC with Angle 3 and Angle 2. A BMP height of
    // -10 counts as 10, and an icon side of 0 as 256. With 300 KiB of EXIF the JPEG's frame is
    // still found and the picture refused; with 1100 KiB it is not reached, so the file is kept.
    const DimensionsCase cases[] = {
        {"exact.png", Png(640, 480), 640, 480, true},
        {"narrow.png", Png(639, 480), 640, 480, false},
        {"low.png", Png(640, 479), 640, 480, false},
        {"any-height.png", Png(640, 1), 640, 0, true},
        {"any-width.png", Png(1, 480), 0, 480, true},
        {"huge.png", Png(100000, 100000), 640, 480, true},
        {"wide-and-low.png", Png(20000000, 10), 640, 480, false},
        {"landscape.jpg", Jpeg(640, 480), 400, 600, false},
        {"portrait.jpg", WithSegment(Jpeg(640, 480), ExifSegment(6, false)), 400, 600, true},
        {"upside-down.jpg", WithSegment(Jpeg(640, 480), ExifSegment(3, true)), 400, 600, false},
        {"portrait-too-small.jpg", WithSegment(Jpeg(640, 480), ExifSegment(8, true)), 640, 480,
         false},
        {"small.jpg", Jpeg(64, 48), 100, 100, false},
        {"exif.jpg", Jpeg(64, 48, 300 * 1024), 100, 100, false},
        {"small.gif", Gif(1, 1), 2, 2, false},
        {"small.bmp", Bmp(20, -10), 20, 11, false},
        {"small.webp", WebPLossless(99, 100), 100, 100, false},
        {"small.ico", Ico({{16, 16}, {32, 32}}), 48, 48, false},
        {"large.ico", Ico({{16, 16}, {0, 0}}), 48, 48, true},
        {"small.tif", Tiff(300, 200, true), 300, 201, false},
        {"small.avif", Heif("avif", 99, 99), 100, 100, false},
        {"large.heic", Heif("heic", 4032, 3024), 100, 100, true},
        {"portrait.heic", HeifTurned(640, 480, {.Angle = 3}), 400, 600, true},
        {"landscape.heic", HeifTurned(640, 480, {.Angle = 2}), 400, 600, false},
        // Dimensions that cannot be read are no reason to lose a file.
        {"drawing.svg", Svg(), 100, 100, true},
        {"corrupt.png", Png(0, 0), 100, 100, true},
        {"truncated.jpg", Jpeg(64, 48).substr(0, 6), 100, 100, true},
        {"frame-beyond-read-limit.jpg", Jpeg(64, 48, 1100 * 1024), 100, 100, true},
        {"error.png", HtmlErrorPage, 100, 100, true},
        {"empty.png", "", 100, 100, true},
    };
    for (const auto& sizeCase : cases) {
        // The minimums are fixed when the object is built, so each row needs its own.
        ImageChecks checks(AtLeast(sizeCase.MinimumWidth, sizeCase.MinimumHeight));
        const std::string path = Saved(sizeCase.Name, sizeCase.Content);
        EXPECT_EQ(checks.Passes(path), sizeCase.Passes) << sizeCase.Name;
        EXPECT_EQ(checks.Passes(path, sizeCase.Content), sizeCase.Passes)
            << sizeCase.Name << " from memory";
    }
}

// Only the head of a huge file is read for its type and dimensions.
TEST_F(ImageChecksTest, AHugeFileIsJudgedByItsHead)
{
    const std::string path = Saved("huge.png", Png(10, 10));
    // Growing a file this way fills it with zero bytes, so the PNG header stays at the front of 3
    // GiB, a size that no longer fits a signed 32-bit number.
    std::filesystem::resize_file(path, 3ULL << 30);
    ImageCheckSettings strict = AtLeast(20, 0);
    strict.OnlyRealImages = true;
    // Refused for being 10 pixels wide instead of 20. The lenient settings below accept the same
    // file, which shows that its type was recognised too.
    EXPECT_FALSE(ImageChecks(strict).Passes(path));
    ImageCheckSettings lenient = AtLeast(10, 0);
    lenient.OnlyRealImages = true;
    EXPECT_TRUE(ImageChecks(lenient).Passes(path));
}

// The same whether the checks read the files or are given their content.
TEST(ImageChecksDuplicatesTest, SkipDuplicatesKeepsTheFirstOfEqualContents)
{
    for (const bool fromMemory : {false, true}) {
        // Made anew in each round; otherwise the files of the first round would count as copies in
        // the second.
        TemporaryFolder folder;
        // The file is written in both modes; fromMemory only decides whether its content is handed
        // over as well.
        const auto passes = [&](ImageChecks& checks, const std::string& name,
                                const std::string& content) {
            folder.Write(name, content);
            const std::string path = (folder.Path() / name).string();
            return fromMemory ? checks.Passes(path, content) : checks.Passes(path);
        };
        // Saved before the checks exist, so it is known from the folder and not through Remember.
        folder.Write("before-the-job.png", Png(10, 10));
        ImageChecks checks(NoDuplicatesIn(folder.String()));

        EXPECT_FALSE(passes(checks, ".zelmora-1.part", Png(10, 10))) << fromMemory;
        ASSERT_TRUE(passes(checks, ".zelmora-2.part", Png(20, 20))) << fromMemory;
        std::filesystem::rename(folder.Path() / ".zelmora-2.part", folder.Path() / "first.png");
        // Remember is given the final path, after the rename, because the temporary name no longer
        // leads to the file.
        checks.Remember((folder.Path() / "first.png").string());
        ASSERT_TRUE(passes(checks, ".zelmora-3.part", Png(30, 20))) << fromMemory;
        std::filesystem::rename(folder.Path() / ".zelmora-3.part", folder.Path() / "second.png");
        checks.Remember((folder.Path() / "second.png").string());

        // Both contents were saved during this run, so they are refused now; the 40x20 picture is
        // new and passes.
        EXPECT_FALSE(passes(checks, ".zelmora-4.part", Png(20, 20))) << fromMemory;
        EXPECT_FALSE(passes(checks, ".zelmora-5.part", Png(30, 20))) << fromMemory;
        EXPECT_TRUE(passes(checks, ".zelmora-6.part", Png(40, 20))) << fromMemory;
        // Refusing a copy must leave the file it repeats in place.
        EXPECT_TRUE(folder.Names().contains("first.png"));
        EXPECT_TRUE(folder.Names().contains("before-the-job.png"));
    }
}

TEST_F(ImageChecksTest, AFailedContentCheckDecidesBeforeDuplicates)
{
    Saved("earlier.png", Png(10, 10));
    ImageCheckSettings settings = NoDuplicatesIn(m_folder.String());
    settings.OnlyRealImages = true;
    settings.MinimumWidth = 20;
    ImageChecks checks(settings);
    EXPECT_FALSE(checks.Passes(Saved(".zelmora-1.part", HtmlErrorPage)));
    // Fails twice over: 10 is below the minimum width of 20, and the content equals earlier.png.
    // The last picture is exactly 20 wide and new, so it passes the three checks together.
    EXPECT_FALSE(checks.Passes(Saved(".zelmora-2.part", Png(10, 10))));
    EXPECT_TRUE(checks.Passes(Saved(".zelmora-3.part", Png(20, 20))));
}

} // namespace
} // namespace zelmora
