/*
 * Checks the path an inline picture takes from a data URL to a file: a name is built from the
 * media type and an index, the text after the first comma is taken as payload, its Base64 is
 * decoded, and the bytes are written under a name not yet in use. The table tests pin down the
 * three text steps one at a time, and the fixture tests then run them together through
 * SaveInlineImage in a temporary folder. EncodeBase64 supplies input for the round trips. The
 * failure tests expect a TransferError that carries the system's reason, and a folder without
 * leftovers.
 */
#include "InlineImages.h"

#include "HttpFetcher.h"
#include "TemporaryFolder.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <set>
#include <signal.h>
#include <string>
#include <sys/resource.h>
#include <thread>
#include <vector>

namespace zelmora {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using testing::ReadFileBytes;
using testing::TemporaryFolder;

// Standard Base64 with "=" padding and a line break every 76 characters, as pages carry it.
std::string EncodeBase64(std::string_view bytes)
{
    // A sextet's value is its index in this string, so the order of the characters is the encoding
    // itself.
    constexpr std::string_view alphabet =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string encoded;
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        // The last group may hold only one or two bytes. The missing ones count as zero, so the
        // shifts below stay the same for each group.
        const std::size_t count = std::min<std::size_t>(3, bytes.size() - i);
        std::uint32_t group = 0;
        for (std::size_t k = 0; k < 3; ++k)
            group = (group << 8) | (k < count ? static_cast<unsigned char>(bytes[i + k]) : 0u);
        // A group of count bytes gives count + 1 characters and "=" for the rest. The single byte
        // "A" makes the group 0x410000, whose first two sextets are both 16, hence "QQ==".
        for (std::size_t k = 0; k < 4; ++k)
            encoded += k <= count ? alphabet[(group >> (18 - 6 * k)) & 63] : '=';
        // Nineteen groups of four characters make the 76 of a line.
        if ((i / 3 + 1) % 19 == 0)
            encoded += "\r\n";
    }
    return encoded;
}

TEST(DataImageFileNameTest, TakesTheExtensionBetweenTheMediaTypeAndTheFirstSemicolon)
{
    struct Case
    {
        std::string_view source;
        std::size_t index;
        std::string_view expected;
    };
    // The index goes into the name as it is, from 0 up to the largest 64-bit value. Without a ";"
    // there is no media type to cut out, and the extension falls back to jpg, even for gif. The
    // case of the letters is kept, so "JPEG" is not shortened to "jpg".
    const Case cases[] = {
        {"data:image/png;base64,iVBORw0KGgo=", 1, "img_1.png"},
        {"data:image/jpeg;base64,/9j/", 2, "img_2.jpg"},
        {"data:image/JPEG;base64,/9j/", 3, "img_3.JPEG"},
        {"data:image/svg+xml;base64,PHN2Zz4=", 4, "img_4.svg+xml"},
        {"data:image/x/y;base64,AAAA", 5, "img_5.x_y"},
        {"data:image/gif,R0lGOD", 6, "img_6.jpg"},
        {"data:image/gif", 7, "img_7.jpg"},
        // The first ";" counts, even one inside the payload.
        {"data:image/gif,R0lG;OD", 8, "img_8.gif,R0lG"},
        {"data:image/png;charset=x;base64,AAAA", 9, "img_9.png"},
        // Nothing between the prefix and the ";": a bare dot.
        {"data:image/;base64,AAAA", 10, "img_10."},
        // Only an exact ".jpeg" is shortened.
        {"data:image/jpeg2;base64,", 11, "img_11.jpeg2"},
        {"data:image/Jpeg;base64,", 12, "img_12.Jpeg"},
        // Every character invalid in a file name, control characters included.
        {"data:image/a\\b:c*d?e\"f<g>h|i\tj/../k;base64,", 13, "img_13.a_b_c_d_e_f_g_h_i_j_.._k"},
        {"data:image/p\xC3\xA9g;base64,", 14, "img_14.p\xC3\xA9g"},
        {"data:image/png;base64,", 0, "img_0.png"},
        {"data:image/png;base64,", 18446744073709551615u, "img_18446744073709551615.png"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DataImageFileName(c.source, c.index), c.expected) << c.source;
    }
}

// Only the first comma separates, so a later one stays in the payload. Text without a comma comes
// back whole instead of empty.
TEST(DataImagePayloadTest, TakesWhatFollowsTheFirstComma)
{
    EXPECT_EQ(DataImagePayload("data:image/png;base64,QUJD"), "QUJD");
    EXPECT_EQ(DataImagePayload("data:image/png;base64,QU,JD"), "QU,JD");
    EXPECT_EQ(DataImagePayload("data:image/png;base64,"), "");
    EXPECT_EQ(DataImagePayload("data:image/png;base64QUJD"), "data:image/png;base64QUJD");
}

TEST(DecodeSkippingBase64Test, DecodesEveryGroupAndSkipsEveryOtherCharacter)
{
    struct Case
    {
        std::string_view text;
        std::string_view expected;
    };
    // Each character adds six bits and a byte comes out once eight are there; bits left at the end
    // are dropped. So "Q" gives nothing, "QQ" (12 bits) one byte and "QUI" (18 bits) two. In
    // "QQ==QUJD" the sextets close up to Q Q Q U J D, which gives 41 04 14 24 in hex and leaves
    // four bits over.
    const Case cases[] = {
        {"", ""},
        {"QUJD", "ABC"},
        {"QUJDREVG", "ABCDEF"},
        {"Q", ""},
        {"QQ", "A"},
        {"QUI", "AB"},
        {"QUJ", "AB"},
        {"QUJDRA==", "ABCD"},
        {"QUJDREU=", "ABCDE"},
        {"QUJDRA", "ABCD"},
        {"QUJDREU", "ABCDE"},
        {"QUJDR", "ABC"},
        {"Q U\nJ=D", "ABC"},
        {"\r\nQ\tU-J_D\xC3\xA9", "ABC"},
        // "=" is skipped, not an end: what follows still decodes.
        {"QQ==QUJD", "A\x04\x14$"},
        {"////", "\xFF\xFF\xFF"},
        {"++++", "\xFB\xEF\xBE"},
        {"AAAA", std::string_view("\0\0\0", 3)},
        {"AP8A/wD/", std::string_view("\0\xFF\0\xFF\0\xFF", 6)},
        {"aGVsbG8gd29ybGQ=", "hello world"},
        {"aGVsbG8gd29ybGQh", "hello world!"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DecodeSkippingBase64(c.text), c.expected) << c.text;
    }
}

TEST(DecodeSkippingBase64Test, DecodesEveryByteValue)
{
    // 256 bytes are 85 whole groups and one byte, so the encoded text ends in "==" and holds four
    // line breaks that the decoder has to skip.
    std::string all;
    for (int i = 0; i < 256; ++i)
        all += static_cast<char>(i);
    EXPECT_EQ(DecodeSkippingBase64(EncodeBase64(all)), all);
}

// Each test gets a fixture object of its own, and with it its own m_folder.
class SaveInlineImageTest : public ::testing::Test
{
protected:
    TemporaryFolder m_folder;
};

TEST_F(SaveInlineImageTest, WritesTheDecodedBytes)
{
    // The line break and the blank inside the payload are skipped: R0lG is "GIF", ODlh is "89a"
    // and AAD/ is the bytes 00 00 FF.
    const std::string path =
        SaveInlineImage("data:image/gif;base64,R0lG\nODlh AAD/", 1, m_folder.String());
    EXPECT_EQ(path, (m_folder.Path() / "img_1.gif").string());
    EXPECT_THAT(m_folder.Names(), ElementsAre("img_1.gif"));
    // The length 9 is given because the text holds NUL bytes, at which a plain literal would end.
    EXPECT_EQ(m_folder.Read("img_1.gif"), std::string("GIF89a\0\0\xFF", 9));

    // A trailing separator is no second one; an empty payload still makes the file.
    SaveInlineImage("data:image/png;base64,", 3, m_folder.String() + "/");
    EXPECT_THAT(m_folder.Names(), ElementsAre("img_1.gif", "img_3.png"));
    EXPECT_EQ(m_folder.Read("img_3.png"), "");
}

// Every length modulo 3 ends the payload differently: in a whole group, "==" or "=".
TEST_F(SaveInlineImageTest, SavesEveryByteOfThePicture)
{
    std::string picture = "\x89PNG\r\n\x1A\n";
    // As 37 is odd, i * 37 + 11 runs through all 256 byte values before it repeats, so the 992
    // bytes added here contain every value.
    for (int i = 0; picture.size() < 1000; ++i)
        picture += static_cast<char>(i * 37 + 11);
    for (const std::size_t size : {999, 1000, 998, 3, 2, 1}) {
        const std::string original = picture.substr(0, size);
        // The size also serves as the index, so each round writes a file name of its own, such as
        // img_999.png.
        const std::string path = SaveInlineImage("data:image/png;base64," + EncodeBase64(original),
                                                 size, m_folder.String());
        EXPECT_EQ(ReadFileBytes(path), original) << size << " bytes";
    }
}

TEST_F(SaveInlineImageTest, NeverOverwritesAnExistingFile)
{
    m_folder.Write("img_1.gif", "old");
    const std::string source = "data:image/gif;base64,QUJD";
    EXPECT_EQ(SaveInlineImage(source, 1, m_folder.String()),
              (m_folder.Path() / "img_1 (2).gif").string());
    EXPECT_EQ(SaveInlineImage(source, 1, m_folder.String()),
              (m_folder.Path() / "img_1 (3).gif").string());
    // The numbered names come first because a blank sorts before a dot.
    EXPECT_THAT(m_folder.Names(), ElementsAre("img_1 (2).gif", "img_1 (3).gif", "img_1.gif"));
    EXPECT_EQ(m_folder.Read("img_1.gif"), "old");
    EXPECT_EQ(m_folder.Read("img_1 (3).gif"), "ABC");
}

TEST_F(SaveInlineImageTest, KeepsTheFileInTheFolderWhateverTheMediaType)
{
    // What follows "data:image/" is "../../x". Its slashes become underscores, so the dots are
    // only part of a file name and no longer lead to a parent folder.
    const std::string path =
        SaveInlineImage("data:image/../../x;base64,QUJD", 2, m_folder.String());
    EXPECT_EQ(path, (m_folder.Path() / "img_2..._.._x").string());
    EXPECT_THAT(m_folder.Names(), ElementsAre("img_2..._.._x"));
}

// Writers racing for the same name each get a file of their own.
TEST_F(SaveInlineImageTest, ConcurrentSavesNeverShareAFile)
{
    constexpr int perWriter = 100;
    std::vector<std::string> paths[2];
    // All saves use index 1 and compete for img_1.gif and its numbered successors. Each writer
    // adds only to its own vector, so the paths need no lock, and its payload (ABC or DEF) shows
    // later who wrote a file.
    const auto save = [&](int writer) {
        const std::string source =
            writer == 0 ? "data:image/gif;base64,QUJD" : "data:image/gif;base64,REVG";
        for (int i = 0; i < perWriter; ++i)
            paths[writer].push_back(SaveInlineImage(source, 1, m_folder.String()));
    };
    std::thread other(save, 1);
    save(0);
    // The other thread's paths may be read only after the join.
    other.join();

    // 200 different paths show that no name was handed out twice, and 200 files that each one
    // exists. The contents then show that no writer replaced the other's file.
    std::set<std::string> distinct(paths[0].begin(), paths[0].end());
    distinct.insert(paths[1].begin(), paths[1].end());
    EXPECT_EQ(distinct.size(), 2u * perWriter);
    EXPECT_EQ(m_folder.Names().size(), 2u * perWriter);
    for (int writer = 0; writer < 2; ++writer) {
        for (const auto& path : paths[writer]) {
            const auto name = std::filesystem::path(path).filename().string();
            EXPECT_EQ(m_folder.Read(name), writer == 0 ? "ABC" : "DEF") << name;
        }
    }
}

TEST_F(SaveInlineImageTest, FailsWithTheReasonAndLeavesNothingBehind)
{
    struct Case
    {
        std::string folder;
        std::string expectedText;
    };
    // This folder takes the picture's name before any save, which brings about the EEXIST case.
    std::filesystem::create_directory(m_folder.Path() / "img_1.png");
    const std::string missing = (m_folder.Path() / "missing").string();
    const Case cases[] = {
        {missing, missing + "/img_1.png\". " + std::strerror(ENOENT)},
        // A folder of the picture's name: no other name would be free of it either.
        {m_folder.String(), "img_1.png\". " + std::string(std::strerror(EEXIST))},
        {m_folder.String() + "/a|b", "Invalid characters in path"},
    };
    for (const auto& c : cases) {
        try {
            SaveInlineImage("data:image/png;base64,QUJD", 1, c.folder);
            // Reached only when nothing was thrown. An exception of another type leaves the test
            // body and fails the test as well.
            ADD_FAILURE() << "no error for " << c.folder;
        } catch (const TransferError& error) {
            EXPECT_THAT(error.what(), HasSubstr(c.expectedText));
        }
    }
    // Only the folder made above is left, and nothing was written into it.
    EXPECT_THAT(m_folder.Names(), ElementsAre("img_1.png"));
    EXPECT_TRUE(std::filesystem::is_empty(m_folder.Path() / "img_1.png"));
}

TEST_F(SaveInlineImageTest, RemovesAPartlyWrittenFile)
{
    // 1000 groups decode to 3000 bytes, more than the 1000 the size limit below lets through, so
    // the write fails after the file has been started.
    std::string source = "data:image/png;base64,";
    for (int i = 0; i < 1000; ++i)
        source += "QUJD";

    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    // SIGXFSZ would end the process by default. With the signal ignored, a write beyond the limit
    // fails with EFBIG instead, so this has to come before the limit is lowered.
    const auto savedSignal = ::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    // Only the soft limit is lowered, because an unprivileged process could not raise the hard
    // limit again.
    small.rlim_cur = 1000;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    // The message is kept and checked later, since the limit holds for the whole process and must
    // be lifted before anything else is written. If nothing is thrown it stays empty and the check
    // fails.
    std::string message;
    try {
        SaveInlineImage(source, 1, m_folder.String());
    } catch (const TransferError& error) {
        message = error.what();
    }
    ::setrlimit(RLIMIT_FSIZE, &saved);
    ::signal(SIGXFSZ, savedSignal);

    EXPECT_THAT(message, HasSubstr("img_1.png\". " + std::string(std::strerror(EFBIG))));
    EXPECT_THAT(m_folder.Names(), IsEmpty());
}

} // namespace
} // namespace zelmora
