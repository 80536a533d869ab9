#include "ThumbnailDecoder.h"

#include "TemporaryFolder.h"
#include "ThumbnailSamples.h"

#include <QImage>

#include <gtest/gtest.h>

namespace zelmora {
namespace {

using testing::TemporaryFolder;
using testing::WriteFileBytes;

class ThumbnailDecoderTest : public ::testing::Test
{
protected:
    QString File(const char* name) const
    {
        return QString::fromStdString((folder.Path() / name).string());
    }

    QString SavedPicture(const char* name, QSize size, const char* format) const
    {
        QImage picture(size, QImage::Format_RGB32);
        picture.fill(Qt::darkCyan);
        const QString path = File(name);
        EXPECT_TRUE(picture.save(path, format));
        return path;
    }

    TemporaryFolder folder;
    ThumbnailDecoder decoder{128};
};

TEST_F(ThumbnailDecoderTest, PicturesFitTheSquareKeepingTheirShapeAndAreNeverEnlarged)
{
    struct Case
    {
        QSize Picture;
        QSize Thumbnail;
    };
    for (const auto& [picture, thumbnail] :
         {Case{{300, 200}, {128, 85}}, Case{{200, 300}, {85, 128}}, Case{{50, 40}, {50, 40}},
          Case{{128, 128}, {128, 128}}, Case{{2000, 3}, {128, 1}},
          Case{{100000, 100000}, {128, 128}}}) {
        EXPECT_EQ(decoder.ScaledSize(picture), thumbnail)
            << picture.width() << "x" << picture.height();
    }
    for (const char* format : {"PNG", "JPEG", "BMP"}) {
        const ThumbnailPicture result = decoder.Decode(
            SavedPicture((std::string("wide.") + format).c_str(), {300, 200}, format));
        EXPECT_EQ(result.PixelSize, QSize(300, 200)) << format;
        EXPECT_EQ(result.Picture.size(), QSize(128, 85)) << format;
    }
}

TEST_F(ThumbnailDecoderTest, WhatCannotBeDecodedGivesNoPicture)
{
    WriteFileBytes(folder.Path() / "corrupt.png", "\x89PNG\r\n\x1A\nthis is no picture");
    WriteFileBytes(folder.Path() / "text.jpg", "<html>not found</html>");
    WriteFileBytes(folder.Path() / "empty.png", "");
    for (const char* name : {"corrupt.png", "text.jpg", "empty.png", "missing.png"}) {
        const ThumbnailPicture result = decoder.Decode(File(name));
        EXPECT_TRUE(result.Picture.isNull()) << name;
    }
}

TEST_F(ThumbnailDecoderTest, AHeaderClaimingHugeDimensionsIsNotDecoded)
{
    // Each states 100000 x 100000 pixels (65535 x 65535 for the JPEG) and holds none of them.
    WriteFileBytes(folder.Path() / "huge.png", testing::PngClaiming(100000, 100000));
    WriteFileBytes(folder.Path() / "huge.bmp", testing::Bmp(100000, 100000));
    WriteFileBytes(folder.Path() / "huge.jpg", testing::Jpeg(65535, 65535));
    for (const char* name : {"huge.png", "huge.bmp", "huge.jpg"}) {
        const ThumbnailPicture result = decoder.Decode(File(name));
        EXPECT_TRUE(result.Picture.isNull()) << name;
    }
    EXPECT_EQ(decoder.Decode(File("huge.png")).PixelSize, QSize(100000, 100000));
}

} // namespace
} // namespace zelmora
