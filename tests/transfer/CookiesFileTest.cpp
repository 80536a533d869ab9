// A Netscape cookies file read into its cookies, and the lines that make it unusable.
#include "CookiesFile.h"

#include "TemporaryFolder.h"

#include <gtest/gtest.h>

namespace zelmora {
namespace {

using testing::TemporaryFolder;

class CookiesFileTest : public ::testing::Test
{
protected:
    std::string Write(const std::string& content)
    {
        // Each case writes under the same name, and a read is expected to give that case's cookies
        // alone, so a write has to replace what stood there before.
        folder.Write("cookies.txt", content);
        return Path();
    }
    std::string Path() const { return (folder.Path() / "cookies.txt").string(); }

    TemporaryFolder folder;
};

TEST_F(CookiesFileTest, EachLineGivesACookieWithEveryField)
{
    struct Case
    {
        std::string Line;
        Cookie Expected;
    };
    // A line holds domain, subdomain flag, path, secure flag, expiry, name and value; the expected
    // record begins with name and value and ends with the HttpOnly flag. In the third case
    // "#HttpOnly_" doesn't make the line a comment: it is cut from the domain and sets that flag.
    // The closing "\r" is dropped, while "=", ";" and the blank stay in the value.
    const std::vector<Case> cases = {
        {"127.0.0.1\tFALSE\t/\tFALSE\t0\tsession\tabc",
         {"session", "abc", "127.0.0.1", false, "/", false, 0, false}},
        {".gallery.test\tTRUE\t/members\tTRUE\t1900000000\tid\t7",
         {"id", "7", ".gallery.test", true, "/members", true, 1900000000, false}},
        {"#HttpOnly_.a.test\tTRUE\t/\tFALSE\t1900000000\ttoken\tx=y; z\r",
         {"token", "x=y; z", ".a.test", true, "/", false, 1900000000, true}},
        // An empty value is a value.
        {"a.test\tFALSE\t/\tFALSE\t0\tflag\t", {"flag", "", "a.test", false, "/", false, 0, false}},
    };
    // A comment, an empty line and a line of blanks give no cookie, so the joined file must yield
    // exactly the four of the cases, in their order.
    std::string file = "# Netscape HTTP Cookie File\n\n   \n";
    std::vector<Cookie> expected;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Line);
        EXPECT_EQ(ReadCookiesFile(Write(c.Line + "\n")), std::vector<Cookie>{c.Expected});
        file += c.Line + "\n";
        expected.push_back(c.Expected);
    }
    EXPECT_EQ(ReadCookiesFile(Write(file)), expected);
    // Checks the file the line above has just written, so the order of the two matters; the count
    // must be 4.
    EXPECT_EQ(CheckCookiesFile(Path()), expected.size());
    EXPECT_TRUE(ReadCookiesFile(Write("# comments only\n")).empty());
}

TEST_F(CookiesFileTest, ALineThatDoesNotParseNamesItsNumberAndWhy)
{
    struct Case
    {
        std::string Content;
        std::string Problem;
    };
    const std::vector<Case> cases = {
        {"host\tFALSE\t/\tFALSE\t0\tname\n",
         "line 1: expected 7 fields separated by tabs, found 6"},
        {"# comment\nhost\tFALSE\t/\tFALSE\t0\tname\tvalue\textra\n",
         "line 2: expected 7 fields separated by tabs, found 8"},
        {"\tFALSE\t/\tFALSE\t0\tname\tvalue\n", "line 1: the domain is empty"},
        {"host\tyes\t/\tFALSE\t0\tname\tvalue\n",
         "line 1: the second and fourth fields must be TRUE or FALSE"},
        {"host\tFALSE\t/\ttrue\t0\tname\tvalue\n",
         "line 1: the second and fourth fields must be TRUE or FALSE"},
        {"host\tFALSE\t/\tFALSE\tsoon\tname\tvalue\n",
         "line 1: the fifth field must be an expiry time in seconds"},
        {"host\tFALSE\t/\tFALSE\t-1\tname\tvalue\n",
         "line 1: the fifth field must be an expiry time in seconds"},
        {"host\tFALSE\t/\tFALSE\t0\t\tvalue\n", "line 1: the cookie has no name"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Content);
        Write(c.Content);
        const std::string expected = "the cookies file \"" + Path() + "\", " + c.Problem;
        // The unary plus turns both lambdas into plain function pointers of one type; without it
        // the braced list would have no common element type. Reading and checking must fail with
        // the same words.
        for (const auto& read : {+[](const std::string& path) { ReadCookiesFile(path); },
                                 +[](const std::string& path) { CheckCookiesFile(path); }}) {
            try {
                read(Path());
                ADD_FAILURE() << "no error";
            } catch (const CookiesFileError& error) {
                EXPECT_EQ(error.what(), expected);
            }
        }
    }
    // A file that can't be opened is reported with the same exception type as a bad line.
    EXPECT_THROW(ReadCookiesFile((folder.Path() / "missing.txt").string()), CookiesFileError);
}

} // namespace
} // namespace zelmora
