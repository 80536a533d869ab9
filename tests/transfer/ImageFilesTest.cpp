/*
 * Checks how an image URL turns into a free file path, and how the size of a stored file decides
 * whether it stays. The functions that only work on text are run through tables of input and
 * expected result. The rest use the fixture below, because free names, links, pipes and
 * permissions need a real folder. ImageFilePath is where the steps meet: the name is derived from
 * the URL, cut to length, joined to the folder and numbered when taken, and its tests fix that
 * order.
 */
#include "ImageFiles.h"

#include "TemporaryFolder.h"
#include "Text.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <limits>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace zelmora {
namespace {

namespace fs = std::filesystem;
using namespace std::string_view_literals;

// The order matters. When a name has no listed ending, the first entry found inside it is
// appended, so "x.tiff?q" becomes "x.tiff_q.tif": "tif" stands before "tiff" and ".tif" is part of
// ".tiff".
constexpr std::string_view DefaultList = "ico jpg jpeg png gif bmp svg tif tiff webp";

// The count is in pieces, not bytes: 116 pieces of a two-byte character make 232 bytes.
std::string Repeat(std::string_view piece, std::size_t count)
{
    std::string text;
    for (std::size_t i = 0; i < count; ++i)
        text += piece;
    return text;
}

// A fresh, empty folder per test, removed afterwards.
class ImageFilesFolderTest : public ::testing::Test
{
protected:
    // Builds the path without touching the disk, so it also serves for files that must be missing.
    // The name has to be relative, since joining an absolute path would drop the folder.
    std::string PathOf(std::string_view name) const { return (m_folder.Path() / name).string(); }

    std::string Folder() const { return m_folder.String(); }

    // An existing file is emptied and written anew. The parent folder must exist already. A failed
    // ASSERT_TRUE ends only this helper, and the calling test goes on.
    void CreateFile(std::string_view name, std::size_t size = 0) const
    {
        std::ofstream out(PathOf(name), std::ios::binary);
        ASSERT_TRUE(out) << name;
        // The stream closes when the helper returns, so the full size is on disk before the test
        // looks at it.
        out << std::string(size, 'x');
    }

    bool Exists(std::string_view name) const
    {
        std::error_code ignored;
        // Looks at the link itself instead of its target, so a dangling link counts as present.
        // The error code overload keeps a failed lookup from throwing.
        return fs::exists(fs::symlink_status(PathOf(name), ignored));
    }

private:
    testing::TemporaryFolder m_folder;
};

TEST(ImageFileNameFromUrlTest, NamesFileAfterLastSegmentWithDefaultList)
{
    struct Case
    {
        std::string_view url;
        std::string_view expected;
    };
    // Endings are compared without regard to case. A trace for "a.png?x=1": the question mark
    // becomes "_", the name "a.png_x=1" has no listed ending, ".png" is found inside it, and so
    // ".png" is appended. With nothing found, ".jpg" is the fallback, even for the empty name
    // after "dir/".
    const Case cases[] = {
        {"http://example.com/img/cat.png", "cat.png"},
        {"http://example.com/Cat.PNG", "Cat.PNG"},
        {"http://example.com/a.png?x=1", "a.png_x=1.png"},
        {"http://example.com/photo.jpeg?w=1", "photo.jpeg_w=1.jpeg"},
        {"http://example.com/x.tiff?q", "x.tiff_q.tif"},
        {"http://example.com/img?id=5", "img_id=5.jpg"},
        {"http://example.com/dir/", ".jpg"},
        {"http://example.com", "example.com.jpg"},
        {"http://example.com/a:b*c.gif", "a_b_c.gif"},
        {"http://example.com/my%20cat.webp", "my%20cat.webp"},
        // The case of the URL stays; the appended extension is the list's own.
        {"http://example.com/Photo.JPEG?W=1", "Photo.JPEG_W=1.jpeg"},
        // An ending from the list wins over an earlier one found inside the name.
        {"http://example.com/a.jpg.png", "a.jpg.png"},
        // Inside the name the list order decides, not the position.
        {"http://example.com/a.png.jpg.txt", "a.png.jpg.txt.jpg"},
        {"http://example.com/a.jpgx", "a.jpgx.jpg"},
        // The dot belongs to the extension.
        {"http://example.com/xpng", "xpng.jpg"},
        {"http://example.com/a.txt", "a.txt.jpg"},
        // A slash inside the query string still ends the path.
        {"http://example.com/show.php?u=http://cdn.example.com/b.gif", "b.gif"},
        {"http://example.com/p.png#top", "p.png#top.png"},
        {"http://example.com/a\\b\"c<d>e|f.bmp", "a_b_c_d_e_f.bmp"},
        {"http://example.com/a\tb\x01.svg", "a_b_.svg"},
        {"no-slash.ico", "no-slash.ico"},
        {"", ".jpg"},
        // Multi-byte characters are kept as they are.
        {"http://example.com/k\xC3\xA4tzchen.PNG", "k\xC3\xA4tzchen.PNG"},
        {"http://example.com/\xE7\x8C\xAB", "\xE7\x8C\xAB.jpg"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(ImageFileNameFromUrl(c.url, DefaultList), c.expected);
    }
}

TEST(ImageFileNameFromUrlTest, ReadsTheGivenListAsItIs)
{
    struct Case
    {
        std::string_view list;
        std::string_view url;
        std::string_view expected;
    };
    // In the row " png" with "cat.gif", neither "." nor ".png" ends the name, but a dot occurs
    // inside it, so the empty token appends a lone dot. "cat" has no dot at all and falls back to
    // ".jpg".
    const Case cases[] = {
        {"", "http://h/cat.png", "cat.png.jpg"},
        {"png   gif ", "http://h/a.gif", "a.gif"},
        {"gif png", "http://h/a.png.gif.x", "a.png.gif.x.gif"},
        // The list is not lower-cased.
        {"PNG", "http://h/a.png", "a.png.jpg"},
        // A list that starts with a blank has an empty first token, which stands for ".".
        {" png", "http://h/cat.", "cat."},
        {" png", "http://h/cat.gif", "cat.gif."},
        {" png", "http://h/cat.png", "cat.png"},
        {" png", "http://h/cat", "cat.jpg"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.list) + " | " + std::string(c.url));
        EXPECT_EQ(ImageFileNameFromUrl(c.url, c.list), c.expected);
    }
}

TEST(ReplaceInvalidFileNameCharsTest, ReplacesExactlyControlCharsAndTheNineSigns)
{
    const std::string_view invalidSigns = "\"*/:<>?\\|";
    // The counter is an int because an eight-bit one would wrap around before reaching 256 and
    // never end the loop.
    for (int code = 0; code < 256; ++code) {
        const char c = static_cast<char>(code);
        // The range test uses the int code, not the char. Where char is signed, bytes from 128 up
        // are negative and would wrongly count as control characters. Code 127 is expected to
        // stay.
        const bool invalid = code < 32 || invalidSigns.find(c) != std::string_view::npos;
        // The braces give exactly three characters, so the zero byte of the first round stays in
        // the middle instead of ending the text.
        const std::string text{'a', c, 'b'};
        SCOPED_TRACE(code);
        EXPECT_EQ(ReplaceInvalidFileNameChars(text, '#'), invalid ? "a#b" : text);
    }
}

TEST(ReplaceInvalidFileNameCharsTest, KeepsMultiByteCharacters)
{
    // Replacing byte by byte cannot harm these characters: each byte of a multi-byte UTF-8
    // character is 128 or more, while the replaced signs are all ASCII.
    EXPECT_EQ(ReplaceInvalidFileNameChars("\xD0\x96?\xF0\x9F\x98\x80:", '_'),
              "\xD0\x96_\xF0\x9F\x98\x80_");
    EXPECT_EQ(ReplaceInvalidFileNameChars("", '_'), "");
}

TEST(JoinPathTest, AddsOneSeparatorOnlyWhenMissing)
{
    struct Case
    {
        std::string_view folder;
        std::string_view name;
        std::string_view expected;
    };
    const Case cases[] = {
        {"/home/u/Pictures", "cat.png", "/home/u/Pictures/cat.png"},
        {"/home/u/Pictures/", "cat.png", "/home/u/Pictures/cat.png"},
        {"/", "cat.png", "/cat.png"},
        {"rel", "cat.png", "rel/cat.png"},
        // Only the path rules apply here, not the file-name ones.
        {"/a*b?", "c:d\\e", "/a*b?/c:d\\e"},
        {"/x", "\xE7\x8C\xAB.png", "/x/\xE7\x8C\xAB.png"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(JoinPath(c.folder, c.name), c.expected);
    }
}

TEST(JoinPathTest, RefusesInvalidPathCharsInFolderAndName)
{
    // Collects 36 characters: 32 control codes and four signs. The star, question mark, colon and
    // backslash are left out because JoinPath lets them through.
    std::vector<char> invalid;
    for (int code = 0; code < 32; ++code)
        invalid.push_back(static_cast<char>(code));
    // The sv suffix keeps the loop to the four signs. A plain literal is an array that includes
    // its closing zero byte, which would be visited as well.
    for (const char c : "\"<>|"sv)
        invalid.push_back(c);

    for (const char c : invalid) {
        const std::string bad = std::string("ab") + c + "cd";
        SCOPED_TRACE(static_cast<int>(c));
        EXPECT_THROW(JoinPath("/tmp/" + bad, "cat.png"), InvalidPathError);
        EXPECT_THROW(JoinPath("/tmp", bad), InvalidPathError);
    }
    // EXPECT_THROW checks only the type, so the message needs a catch of its own.
    try {
        JoinPath("/tmp/a|b", "cat.png");
        FAIL() << "no error";
    } catch (const InvalidPathError& error) {
        EXPECT_STREQ(error.what(), "Invalid characters in path");
    }
}

TEST_F(ImageFilesFolderTest, UniqueFileNameKeepsAFreeName)
{
    EXPECT_EQ(UniqueFileName(PathOf("cat.png")), PathOf("cat.png"));
    // A numbered neighbour has no influence as long as the wanted name itself is free.
    CreateFile("cat (2).png");
    EXPECT_EQ(UniqueFileName(PathOf("cat.png")), PathOf("cat.png"));
}

TEST_F(ImageFilesFolderTest, UniqueFileNameCountsUpBeforeTheExtension)
{
    struct Case
    {
        std::vector<std::string_view> present;
        std::string_view name;
        std::string_view expected;
    };
    // The rows share one folder and leave their files behind, so their names must not disturb each
    // other. The number starts at 2 and goes before the last dot. For ".jpg" the part before the
    // dot is empty, giving " (2).jpg", whereas std::filesystem would treat the whole name as the
    // stem. The last row shows counting on past one digit.
    const Case cases[] = {
        {{"cat.png"}, "cat.png", "cat (2).png"},
        {{"cat.png", "cat (2).png"}, "cat.png", "cat (3).png"},
        {{"photo"}, "photo", "photo (2)"},
        {{"a.b.c"}, "a.b.c", "a.b (2).c"},
        {{".jpg"}, ".jpg", " (2).jpg"},
        {{"x."}, "x.", "x (2)."},
        {{"c.gif", "c (2).gif", "c (3).gif", "c (4).gif", "c (5).gif", "c (6).gif", "c (7).gif",
          "c (8).gif", "c (9).gif", "c (10).gif"},
         "c.gif",
         "c (11).gif"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto name : c.present)
            CreateFile(name);
        EXPECT_EQ(UniqueFileName(PathOf(c.name)), PathOf(c.expected));
    }
}

TEST_F(ImageFilesFolderTest, UniqueFileNameTakesTheExtensionFromTheFileNameOnly)
{
    // The only dot is in the folder's name. Searching the whole path for the last dot would give
    // "set (2).v2/photo".
    fs::create_directory(PathOf("set.v2"));
    CreateFile("set.v2/photo");
    EXPECT_EQ(UniqueFileName(PathOf("set.v2/photo")), PathOf("set.v2/photo (2)"));
}

TEST_F(ImageFilesFolderTest, UniqueFileNameDoesNotTakeAFolderForAFile)
{
    fs::create_directory(PathOf("cat.png"));
    // A folder in the way does not make the name count as taken, so the returned path can be one
    // that a folder occupies. NameMayFallOnAFolder is the function that tells this.
    EXPECT_EQ(UniqueFileName(PathOf("cat.png")), PathOf("cat.png"));
}

TEST(NamesMayMeetTest, WhenOneIsTheOtherOrOneOfItsNumberedNames)
{
    struct Case
    {
        std::string_view Wanted;
        std::string_view Other;
        bool Meet;
    };
    // The number must consist of digits without a leading zero, and folder, stem and extension
    // must agree. "cat (2).png" and "cat (3).png" do not meet: numbering the former gives "cat (2)
    // (2).png", not the latter.
    const std::vector<Case> cases = {
        {"/f/cat.png", "/f/cat.png", true},          {"/f/cat.png", "/f/cat (2).png", true},
        {"/f/cat (12).png", "/f/cat.png", true},     {"/f/cat", "/f/cat (3)", true},
        {"/f/cat.png", "/f/dog.png", false},         {"/f/cat.png", "/f/cat (2).jpg", false},
        {"/f/cat.png", "/f/cat (02).png", false},    {"/f/cat.png", "/f/cat (1x).png", false},
        {"/f/cat.png", "/f/cat ().png", false},      {"/f/cat.png", "/g/cat (2).png", false},
        {"/f/cat (2).png", "/f/cat (3).png", false},
    };
    for (const Case& test : cases) {
        EXPECT_EQ(NamesMayMeet(test.Wanted, test.Other), test.Meet)
            << test.Wanted << " / " << test.Other;
        // The question has no direction, so each row is asked both ways.
        EXPECT_EQ(NamesMayMeet(test.Other, test.Wanted), test.Meet)
            << test.Other << " / " << test.Wanted;
    }
}

TEST_F(ImageFilesFolderTest, NameMayFallOnAFolderLooksAsFarAsOthersMayTakeNames)
{
    CreateFile("cat.png");
    fs::create_directory(PathOf("cat (3).png"));
    // Free: "cat (2).png", then the folder, then "cat (4).png".
    EXPECT_FALSE(NameMayFallOnAFolder(PathOf("cat.png"), 0));
    // The second argument is how many free names others may take first. With 0 the answer is "cat
    // (2).png". With 1 that name may be gone, and the next one is the folder "cat (3).png".
    EXPECT_TRUE(NameMayFallOnAFolder(PathOf("cat.png"), 1));
    EXPECT_TRUE(NameMayFallOnAFolder(PathOf("cat (3).png"), 0));
    EXPECT_FALSE(NameMayFallOnAFolder(PathOf("dog.png"), 5));
}

TEST_F(ImageFilesFolderTest, UniqueFileNameSkipsSymlinksEvenDangling)
{
    // The first argument is the target, the second the link. Following this link would report a
    // missing file and make "cat.png" look free, although the name is in use.
    fs::create_symlink(PathOf("missing.png"), PathOf("cat.png"));
    CreateFile("target.png");
    fs::create_symlink(PathOf("target.png"), PathOf("cat (2).png"));
    EXPECT_EQ(UniqueFileName(PathOf("cat.png")), PathOf("cat (3).png"));
}

TEST_F(ImageFilesFolderTest, ImageFilePathIsTheSameWithOrWithoutTrailingSeparator)
{
    const std::string url = "http://example.com/pics/cat.png";
    EXPECT_EQ(ImageFilePath(url, Folder(), DefaultList), PathOf("cat.png"));
    EXPECT_EQ(ImageFilePath(url, Folder() + "/", DefaultList), PathOf("cat.png"));

    CreateFile("cat.png");
    CreateFile("cat (2).png");
    EXPECT_EQ(ImageFilePath(url, Folder(), DefaultList), PathOf("cat (3).png"));
    EXPECT_EQ(ImageFilePath(url, Folder() + "/", DefaultList), PathOf("cat (3).png"));
}

TEST_F(ImageFilesFolderTest, ImageFilePathAppliesTheDerivedName)
{
    // JoinPath would accept the colon and the star, so the underscores show that the name is
    // cleaned before it is joined.
    EXPECT_EQ(ImageFilePath("http://h/a:b*c.gif", Folder(), DefaultList), PathOf("a_b_c.gif"));
    EXPECT_EQ(ImageFilePath("http://h/img?id=5", Folder(), DefaultList), PathOf("img_id=5.jpg"));
    EXPECT_EQ(ImageFilePath("http://h/", Folder(), DefaultList), PathOf(".jpg"));
}

TEST_F(ImageFilesFolderTest, ImageFilePathCutsLongNamesToTwoHundredUnits)
{
    const std::string segment = Repeat("abcde", 49) + "x.png";
    ASSERT_EQ(segment.size(), 250u);
    // The segment has 49 * 5 + 5 = 250 characters. The cut at 200 removes the extension too, and
    // none is put back, which is why the number below lands at the very end.
    EXPECT_EQ(ImageFilePath("http://h/" + segment, Folder(), DefaultList),
              PathOf(segment.substr(0, 200)));

    // 196 + 4 is exactly 200, the longest name that stays whole.
    const std::string exact = Repeat("a", 196) + ".png";
    EXPECT_EQ(ImageFilePath("http://h/" + exact, Folder(), DefaultList), PathOf(exact));

    // The cut comes before the suffix, so two long URLs sharing their start still differ.
    CreateFile(segment.substr(0, 200));
    EXPECT_EQ(ImageFilePath("http://h/" + segment, Folder(), DefaultList),
              PathOf(segment.substr(0, 200) + " (2)"));
}

TEST_F(ImageFilesFolderTest, ImageFilePathNeverSplitsACharacterOfTwoUnits)
{
    const std::string emoji = "\xF0\x9F\x98\x80"; // two UTF-16 units
    // 199 letters plus two units would make 201, so the emoji is dropped whole and 199 remain.
    // With 198 letters it ends exactly at 200 and stays.
    const std::string straddling = Repeat("a", 199) + emoji + "b.png";
    EXPECT_EQ(ImageFilePath("http://h/" + straddling, Folder(), DefaultList),
              PathOf(Repeat("a", 199)));

    const std::string fitting = Repeat("a", 198) + emoji + "b.png";
    EXPECT_EQ(ImageFilePath("http://h/" + fitting, Folder(), DefaultList),
              PathOf(Repeat("a", 198) + emoji));
}

TEST_F(ImageFilesFolderTest, ImageFilePathLeavesRoomForTheSuffixInLongMultiByteNames)
{
    struct Case
    {
        std::string segment;
        std::string expected;
    };
    // The longest suffix, a blank, two brackets and 20 digits, takes 23 bytes, and 232 + 23 = 255,
    // the usual limit for a file name on Linux. All rows stay below 200 units, so only the byte
    // limit cuts here. In the second row 77 characters make 231 bytes and a 78th would make 234.
    const Case cases[] = {
        // Two bytes per character: 116 of them fill 232 bytes.
        {Repeat("\xD0\x96", 150) + ".png", Repeat("\xD0\x96", 116)},
        // Three bytes per character: the 78th would pass 232 bytes.
        {Repeat("\xE7\x8C\xAB", 100) + ".png", Repeat("\xE7\x8C\xAB", 77)},
        // Four bytes and two units per character.
        {Repeat("\xF0\x9F\x98\x80", 70) + ".png", Repeat("\xF0\x9F\x98\x80", 58)},
        // Exactly 232 bytes once ".jpg" is cut off again.
        {Repeat("\xE7\x8C\xAB", 77) + "a", Repeat("\xE7\x8C\xAB", 77) + "a"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected.size());
        const std::string path = ImageFilePath("http://h/" + c.segment, Folder(), DefaultList);
        ASSERT_EQ(path, PathOf(c.expected));
        const std::string name = fs::path(path).filename().string();
        EXPECT_LE(name.size(), 232u);
        EXPECT_TRUE(IsValidUtf8(name));

        // The largest suffix must still give a name the file system accepts.
        const std::string withSuffix = path + " (18446744073709551615)";
        // Really creates the file, since the file system itself must accept the length.
        EXPECT_TRUE(std::ofstream(withSuffix).good()) << withSuffix;
    }
}

TEST_F(ImageFilesFolderTest, ImageFilePathRefusesAnInvalidFolder)
{
    // Only the derived name is cleaned. The folder is taken as given, so a bad character in it is
    // an error and is not replaced.
    EXPECT_THROW(ImageFilePath("http://h/cat.png", Folder() + "/a|b", DefaultList),
                 InvalidPathError);
    EXPECT_THROW(ImageFilePath("http://h/cat.png", Folder() + "/a\nb", DefaultList),
                 InvalidPathError);
}

TEST_F(ImageFilesFolderTest, FileSizeOfGivesBytesOrMinusOne)
{
    CreateFile("empty.png");
    CreateFile("five.png", 5);
    fs::create_directory(PathOf("folder.png"));
    fs::create_symlink(PathOf("five.png"), PathOf("link.png"));
    fs::create_symlink(PathOf("gone.png"), PathOf("dangling.png"));
    // Opening a pipe for reading can block until a writer appears, so the size has to come from
    // the file's status.
    ASSERT_EQ(::mkfifo(PathOf("pipe.png").c_str(), 0600), 0);

    EXPECT_EQ(FileSizeOf(PathOf("missing.png")), -1);
    EXPECT_EQ(FileSizeOf(PathOf("folder.png")), -1);
    EXPECT_EQ(FileSizeOf(PathOf("dangling.png")), -1);
    EXPECT_EQ(FileSizeOf(PathOf("pipe.png")), -1);
    EXPECT_EQ(FileSizeOf(PathOf("empty.png")), 0);
    EXPECT_EQ(FileSizeOf(PathOf("five.png")), 5);
    // Links are followed here, unlike in UniqueFileName: this one gives the five bytes of its
    // target, and the dangling one gives -1.
    EXPECT_EQ(FileSizeOf(PathOf("link.png")), 5);
    EXPECT_EQ(FileSizeOf(""), -1);
    // Handed on as a C string, this name would end at the zero byte and report the 5 bytes of
    // "five.png".
    EXPECT_EQ(FileSizeOf(PathOf("five.png") + std::string(1, '\0') + "x"), -1);
}

TEST_F(ImageFilesFolderTest, FileSizeOfCountsBeyondThirtyTwoBits)
{
    // 3221225472 bytes, more than a signed 32-bit number holds; cut to one it would read as
    // -1073741824. The ULL suffix keeps the shift itself from overflowing an int.
    constexpr std::uintmax_t big = 3ULL << 30;
    CreateFile("big.png");
    fs::resize_file(PathOf("big.png"), big); // sparse, takes no space
    EXPECT_EQ(FileSizeOf(PathOf("big.png")), static_cast<std::int64_t>(big));

    // A size cut to 32 bits would be negative, thus below the minimum, and the file would be lost.
    DeleteIfTooSmall(PathOf("big.png"), std::numeric_limits<std::int32_t>::max());
    EXPECT_TRUE(Exists("big.png"));
}

TEST_F(ImageFilesFolderTest, DeleteIfTooSmallKeepsFilesOfTheMinimumAndMore)
{
    struct Case
    {
        std::size_t size;
        std::int32_t minimum;
        bool kept;
    };
    // Only a size strictly below the minimum deletes. The negative minimums guard the comparison:
    // as unsigned numbers they would be huge and the empty file would go.
    const Case cases[] = {
        {1023, 1024, false},
        {1024, 1024, true},
        {1025, 1024, true},
        {0, 1, false},
        {0, 0, true},
        {0, -1, true},
        {10, std::numeric_limits<std::int32_t>::min(), true},
    };
    for (const auto& c : cases) {
        const std::string name = std::to_string(c.size) + "-" + std::to_string(c.minimum);
        SCOPED_TRACE(name);
        CreateFile(name, c.size);
        DeleteIfTooSmall(PathOf(name), c.minimum);
        EXPECT_EQ(Exists(name), c.kept);
    }
}

TEST_F(ImageFilesFolderTest, DeleteIfTooSmallTouchesOnlyRegularFiles)
{
    // The folder is empty on purpose, because std::filesystem::remove deletes empty folders too.
    // Only a check of the type keeps it.
    fs::create_directory(PathOf("folder.png"));
    DeleteIfTooSmall(PathOf("folder.png"), 1024);
    EXPECT_TRUE(fs::is_directory(PathOf("folder.png")));

    DeleteIfTooSmall(PathOf("missing.png"), 1024);
    EXPECT_FALSE(Exists("missing.png"));

    ASSERT_EQ(::mkfifo(PathOf("pipe.png").c_str(), 0600), 0);
    DeleteIfTooSmall(PathOf("pipe.png"), 1024);
    EXPECT_TRUE(Exists("pipe.png"));
}

TEST_F(ImageFilesFolderTest, DeleteIfTooSmallIsSilentWhenItCannotDelete)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "root may delete in a read-only folder";
    fs::create_directory(PathOf("locked"));
    CreateFile("locked/small.png", 3);
    // Deleting needs write permission on the folder, not on the file. Read and search permission
    // stay, so the size can still be found and only the removal fails.
    fs::permissions(PathOf("locked"), fs::perms::owner_read | fs::perms::owner_exec);

    EXPECT_NO_THROW(DeleteIfTooSmall(PathOf("locked/small.png"), 1024));
    EXPECT_TRUE(Exists("locked/small.png"));

    // Gives back write permission so that the fixture can clear its folder. The checks above are
    // EXPECT ones, so this line is reached even when they fail.
    fs::permissions(PathOf("locked"), fs::perms::owner_all);
}

} // namespace
} // namespace zelmora
