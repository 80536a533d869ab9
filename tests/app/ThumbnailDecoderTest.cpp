/*
 * Checks that a decoder set to a 128-pixel square turns picture files into small pictures and
 * reports their full size. A test puts files into its own temporary folder, by hand, through Qt or
 * with external encoders, then gives the path to Decode and looks at two results: PixelSize, the
 * dimensions as shown, and Picture, which is null where nothing was drawn. Flat colours stand for
 * content, so one sampled pixel tells which image was decoded or how it was turned. An encoder run
 * that reads another file, such as red.png, must follow the run that makes it.
 */
#include "ThumbnailDecoder.h"

#include "ExifData.h"
#include "TemporaryFolder.h"
#include "ThumbnailSamples.h"

#include <QFile>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QSvgGenerator>

#include <cstdlib>
#include <gtest/gtest.h>

namespace zelmora {
namespace {

using testing::ReadFileBytes;
using testing::RunEncoder;
using testing::TemporaryFolder;
using testing::WriteFileBytes;

// Keeps the order of the words, which matters to convert: the output file comes last.
QStringList Arguments(std::initializer_list<const char*> words)
{
    QStringList arguments;
    for (const char* word : words)
        arguments << QString::fromUtf8(word);
    return arguments;
}

// Leaves room for lossy coding and colour conversion, which may not give back exactly 255, 0, 0. A
// pixel of 230, 40, 30 still counts as red; an even mix with blue, 128, 0, 128, does not.
bool IsRed(QRgb pixel)
{
    return qRed(pixel) > 190 && qGreen(pixel) < 70 && qBlue(pixel) < 70;
}

// A file to make: its name, the encoder and the encoder's arguments.
struct Encoding
{
    const char* Name;
    const char* Program;
    // Refers to its words without owning them. Written inside the braces of a named array, they
    // live as long as that array.
    std::initializer_list<const char*> Arguments;
};

// Within a pixel: a vector picture's size goes through millimetres.
bool Near(QSize size, QSize expected)
{
    // With 240 x 160 expected, 239 x 161 passes and 238 x 160 does not.
    return std::abs(size.width() - expected.width()) <= 1 &&
           std::abs(size.height() - expected.height()) <= 1;
}

// Built anew for each test, so tests can reuse file names such as photo.jpg without meeting each
// other's files.
class ThumbnailDecoderTest : public ::testing::Test
{
protected:
    QString File(const char* name) const
    {
        // The file need not exist, as with missing.png. An empty name gives the folder itself,
        // which Encoded uses as the working directory.
        return QString::fromStdString((folder.Path() / name).string());
    }

    QString SavedPicture(const char* name, QSize size, const char* format) const
    {
        QImage picture(size, QImage::Format_RGB32);
        picture.fill(Qt::darkCyan);
        const QString path = File(name);
        // A failed save marks the test as failed but does not stop it; the path is returned either
        // way.
        EXPECT_TRUE(picture.save(path, format));
        return path;
    }

    // A picture made by the encoder, run in the test's folder.
    QString Encoded(const char* name, const char* program,
                    std::initializer_list<const char*> words) const
    {
        // The encoder runs inside the folder, so the words can name input and output files without
        // a path. On failure the test goes on with a path that may lead nowhere.
        EXPECT_TRUE(RunEncoder(QString::fromUtf8(program), Arguments(words), File(""))) << name;
        return File(name);
    }

    // The scalable picture as Qt's own SVG writer puts it.
    QString Svg(const char* name, QSize size) const
    {
        QSvgGenerator generator;
        generator.setFileName(File(name));
        generator.setSize(size);
        // What the toolkit's reader takes a millimetre for.
        generator.setResolution(90);
        // One drawing unit is one pixel of the stated size, so the rectangle below covers the
        // whole picture.
        generator.setViewBox(QRect(QPoint(0, 0), size));
        QPainter painter(&generator);
        painter.fillRect(QRect(QPoint(0, 0), size), Qt::red);
        // Ending the painter completes the SVG file, so this has to come before the path is handed
        // out for decoding.
        painter.end();
        return File(name);
    }

    TemporaryFolder folder;
    // The edge of the square in pixels. The thumbnail sizes written out in the tests follow from
    // it.
    ThumbnailDecoder decoder{128};
};

TEST_F(ThumbnailDecoderTest, PicturesFitTheSquareKeepingTheirShapeAndAreNeverEnlarged)
{
    struct Case
    {
        QSize Picture;
        QSize Thumbnail;
    };
    // The longer side becomes 128 and the other follows: 300 x 200 gives 200 * 128 / 300 = 85.3,
    // so 85. For 2000 x 3 the short side would be 0.19 and is held at 1, as a side of 0 would
    // leave no picture. 50 x 40 already fits and stays as it is.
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
    // Four ways to fail: a true PNG signature with nonsense after it, text under a picture's name,
    // a file of no bytes and no file at all.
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
    // The stated size is still reported when the pixels are refused, so a caller can show it
    // without a picture.
    EXPECT_EQ(decoder.Decode(File("huge.png")).PixelSize, QSize(100000, 100000));
}

TEST_F(ThumbnailDecoderTest, EveryFormatTheChecksAcceptShowsItsPicture)
{
    // Truecolour: heif-enc takes the indexed file ImageMagick makes of one colour for grey.
    Encoded("red.png", "convert", {"-size", "240x160", "xc:red", "PNG24:red.png"});
    // The runs read red.png from the shared folder, so it is made first. The picture is 240 x 160
    // throughout, which lets one set of expectations serve the whole list.
    const Encoding cases[] = {
        {"baseline.jpg", "convert", {"red.png", "baseline.jpg"}},
        {"progressive.jpg", "convert", {"red.png", "-interlace", "JPEG", "progressive.jpg"}},
        {"cmyk.jpg", "convert", {"red.png", "-colorspace", "CMYK", "cmyk.jpg"}},
        {"plain.png", "convert", {"red.png", "plain.png"}},
        {"interlaced.png", "convert", {"red.png", "-interlace", "PNG", "interlaced.png"}},
        {"picture.gif", "convert", {"red.png", "picture.gif"}},
        {"picture.bmp", "convert", {"red.png", "picture.bmp"}},
        {"picture.tif", "convert", {"red.png", "picture.tif"}},
        {"picture.ico", "convert", {"red.png", "picture.ico"}},
        {"picture.webp", "cwebp", {"-quiet", "red.png", "-o", "picture.webp"}},
        {"picture.heic", "heif-enc", {"-q", "80", "red.png", "-o", "picture.heic"}},
        {"picture.avif", "heif-enc", {"-q", "80", "red.png", "-o", "picture.avif"}},
    };
    QStringList files;
    for (const auto& [name, program, arguments] : cases)
        files << Encoded(name, program, arguments);
    files << Svg("picture.svg", {240, 160});
    for (const QString& file : files) {
        const ThumbnailPicture result = decoder.Decode(file);
        EXPECT_TRUE(Near(result.PixelSize, {240, 160})) << file.toStdString();
        // Stops the test on a wrong size, because the next line reads a pixel that has to lie
        // inside the picture. A null picture ends here too.
        ASSERT_TRUE(Near(result.Picture.size(), {128, 85})) << file.toStdString();
        // About the middle of 128 x 85, away from edges that scaling could blend.
        EXPECT_TRUE(IsRed(result.Picture.pixel(64, 42))) << file.toStdString();
    }
}

TEST_F(ThumbnailDecoderTest, APictureTooLargeForTheAllowanceGivesOnlyItsSize)
{
    // 4100 x 4100 pixels take a little more than the allowance as a whole picture.
    Encoded("small.gif", "convert", {"-size", "41x41", "xc:SkyBlue", "small.gif"});
    // At four bytes a pixel, 4100 x 4100 comes to 67,240,000 bytes, while the 4000 x 4000 of
    // within.png comes to 64,000,000. The two sizes lie on either side of the limit. For
    // large.gif, 10000% makes 41 pixels into 4100.
    const Encoding cases[] = {
        {"large.png", "convert", {"-size", "4100x4100", "xc:SkyBlue", "large.png"}},
        {"interlaced.png",
         "convert",
         {"-size", "4100x4100", "xc:SkyBlue", "-interlace", "PNG", "interlaced.png"}},
        {"large.bmp", "convert", {"-size", "4100x4100", "xc:SkyBlue", "large.bmp"}},
        // Enlarged: quantising a large picture's colours takes ImageMagick long.
        {"large.gif", "convert", {"small.gif", "-sample", "10000%", "large.gif"}},
    };
    for (const auto& [name, program, arguments] : cases) {
        const ThumbnailPicture result = decoder.Decode(Encoded(name, program, arguments));
        EXPECT_TRUE(result.Picture.isNull()) << name;
        EXPECT_EQ(result.PixelSize, QSize(4100, 4100)) << name;
    }
    // The counterpart: slightly smaller, and decoded to the full square. Without it, a decoder
    // that refused every big picture would pass.
    Encoded("within.png", "convert", {"-size", "4000x4000", "xc:SkyBlue", "within.png"});
    EXPECT_EQ(decoder.Decode(File("within.png")).Picture.size(), QSize(128, 128));
}

TEST_F(ThumbnailDecoderTest, AProgressivePhotographIsMadeSmallWhateverItsSize)
{
    // Its coefficients alone take more than the allowance.
    Encoded("photo.jpg", "convert",
            {"-size", "6000x4000", "xc:red", "-sampling-factor", "1x1", "-interlace", "JPEG",
             "photo.jpg"});
    // With 1x1 sampling the three components keep full resolution: 6000 * 4000 * 3 coefficients of
    // two bytes each are 144,000,000 bytes. Even so a picture is expected here, unlike for the
    // large PNG, BMP and GIF files.
    const ThumbnailPicture result = decoder.Decode(File("photo.jpg"));
    EXPECT_EQ(result.PixelSize, QSize(6000, 4000));
    ASSERT_EQ(result.Picture.size(), QSize(128, 85));
    EXPECT_TRUE(IsRed(result.Picture.pixel(64, 42)));
}

TEST_F(ThumbnailDecoderTest, ThePictureIsTurnedAsItsOrientationSays)
{
    // Red on the left of the stored picture, blue on the right.
    Encoded("halves.png", "convert",
            {"-size", "150x200", "xc:red", "-size", "150x200", "xc:blue", "+append", "halves.png"});
    struct Case
    {
        int Orientation;
        QSize Shown;
        // A point that is red once the picture is turned. It lies 10 pixels from the edge where
        // the red half ends up; 117 is 127 - 10, the same distance from the far side.
        QPoint RedAt;
    };
    // Orientations 5 to 8 swap width and height, so the stored 300 x 200 is shown as 200 x 300.
    // For 6, a quarter turn clockwise, the red left half moves to the top, hence (42, 10); for 8,
    // the other way, it moves to the bottom, hence (42, 117).
    for (const auto& [orientation, shown, redAt] :
         {Case{1, {300, 200}, {10, 42}}, Case{2, {300, 200}, {117, 42}},
          Case{3, {300, 200}, {117, 42}}, Case{4, {300, 200}, {10, 42}},
          Case{5, {200, 300}, {42, 10}}, Case{6, {200, 300}, {42, 10}},
          Case{7, {200, 300}, {42, 117}}, Case{8, {200, 300}, {42, 117}}}) {
        // The same name serves each round. The JPEG is made again from halves.png, so it does not
        // build on the tag of the round before.
        const QString jpeg = File("turned.jpg");
        ASSERT_TRUE(testing::JpegWithOrientation(File("halves.png"), jpeg, orientation));
        const ThumbnailPicture result = decoder.Decode(jpeg);
        EXPECT_EQ(result.PixelSize, shown) << orientation;
        ASSERT_EQ(result.Picture.size(), decoder.ScaledSize(shown)) << orientation;
        EXPECT_TRUE(IsRed(result.Picture.pixel(redAt))) << orientation;
    }
}

// The preview a camera puts in a photograph's EXIF data, inserted as exiv2 does it.
bool WithCameraPreview(const QString& photo, const QString& preview)
{
    // exiv2 looks for the preview beside the photograph, under its name with -thumb added:
    // photo.jpg takes photo-thumb.jpg. Each ".jpg" in the path is replaced, so the path may hold
    // it only at the end.
    QString expected = photo;
    expected.replace(QStringLiteral(".jpg"), QStringLiteral("-thumb.jpg"));
    // QFile::copy does not overwrite, so a preview left by an earlier round would make the copy
    // fail.
    QFile::remove(expected);
    return QFile::copy(preview, expected) &&
           RunEncoder(QStringLiteral("exiv2"), {QStringLiteral("-it"), photo});
}

// The counterpart of IsRed, with the same margins. No pixel can pass both.
bool IsBlue(QRgb pixel)
{
    return qBlue(pixel) > 190 && qRed(pixel) < 70 && qGreen(pixel) < 70;
}

TEST_F(ThumbnailDecoderTest, APhotographIsDrawnFromItsCameraPreviewWhereThatShowsTheSamePicture)
{
    // The photograph is red, its previews blue, so the tile tells which was decoded.
    struct Case
    {
        const char* Preview;
        const char* Orientation;
        bool FromPreview;
        QSize Shown;
    };
    // The tile is 128 x 85. Previews of 192 x 128 and 160 x 107 cover it and have the 3:2 shape to
    // within rounding; 160 x 120 is 4:3, and 96 x 64 is narrower than 128. With orientation 6 the
    // preview has to be turned along with the photograph.
    for (const auto& [preview, orientation, fromPreview, shown] :
         {Case{"192x128", "1", true, {1200, 800}}, Case{"160x107", "1", true, {1200, 800}},
          Case{"192x128", "6", true, {800, 1200}},
          // Letterboxed into 4:3, as some cameras do: other proportions.
          Case{"160x120", "1", false, {1200, 800}},
          // Too small to cover the tile.
          Case{"96x64", "1", false, {1200, 800}}}) {
        const QString photo = File("photo.jpg");
        // If the encoder fails, no photograph of the previous round is left to be tested in its
        // place.
        QFile::remove(photo);
        Encoded("photo.jpg", "convert", {"-size", "1200x800", "xc:red", "photo.jpg"});
        Encoded("preview.jpg", "convert", {"-size", preview, "xc:blue", "preview.jpg"});
        ASSERT_TRUE(WithCameraPreview(photo, File("preview.jpg")));
        ASSERT_TRUE(
            RunEncoder(QStringLiteral("exiv2"),
                       {QStringLiteral("-M"),
                        QStringLiteral("set Exif.Image.Orientation %1").arg(orientation), photo}));
        const ThumbnailPicture result = decoder.Decode(photo);
        EXPECT_EQ(result.PixelSize, shown) << preview;
        ASSERT_EQ(result.Picture.size(), decoder.ScaledSize(shown)) << preview;
        // Taken from the picture's own rectangle, since the tile is 128 x 85 in some rounds and 85
        // x 128 in another.
        const QRgb middle = result.Picture.pixel(result.Picture.rect().center());
        EXPECT_TRUE(fromPreview ? IsBlue(middle) : IsRed(middle)) << preview;
    }
}

// exiv2 reads the preview on its own: the same bytes.
TEST_F(ThumbnailDecoderTest, ThePreviewFoundIsTheOneExiv2Extracts)
{
    Encoded("photo.jpg", "convert", {"-size", "600x400", "xc:red", "photo.jpg"});
    Encoded("preview.jpg", "convert",
            {"-size", "150x100", "gradient:red-blue", "-quality", "70", "preview.jpg"});
    ASSERT_TRUE(WithCameraPreview(File("photo.jpg"), File("preview.jpg")));
    // Removes the copy that WithCameraPreview left, so that the file found below can only be the
    // one exiv2 extracts.
    QFile::remove(File("photo-thumb.jpg"));
    // exiv2 writes the preview and then exits with a status other than 0 all the same.
    QProcess::execute(QStringLiteral("exiv2"), {QStringLiteral("-et"), File("photo.jpg")});
    // Takes the place of the exit status as the sign that the extraction worked.
    ASSERT_TRUE(QFile::exists(File("photo-thumb.jpg")));
    const std::string photo = ReadFileBytes(folder.Path() / "photo.jpg");
    const std::string extracted = ReadFileBytes(folder.Path() / "photo-thumb.jpg");
    // A view owns no bytes, so the photograph's string is kept in a variable that outlasts it.
    const std::optional<std::string_view> exif = JpegExifSegment(photo);
    ASSERT_TRUE(exif);
    EXPECT_EQ(ExifThumbnail(*exif), extracted);
    // Two empty results would also be equal, so the comparison alone would not show that a preview
    // was found.
    EXPECT_FALSE(extracted.empty());
}

} // namespace
} // namespace zelmora
