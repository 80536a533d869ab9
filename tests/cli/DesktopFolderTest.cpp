/*
 * Feeds texts in the format of user-dirs.dirs to the parser, with /home/u as the home folder, and
 * compares the desktop folder it finds. An empty result stands for no usable entry.
 */
#include "DesktopFolder.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace zelmora {
namespace {

TEST(DesktopFolderTest, ReadsTheDesktopEntryOfUserDirs)
{
    struct Case
    {
        std::string text;
        std::string folder;
    };
    // The cases cover quoting, escapes, comments, line endings and a trailing slash. $HOME must be
    // a whole variable name, so $HOMEWORK/x gives nothing, and a longer key such as
    // XDG_DESKTOP_DIRECTORY is not taken for the entry.
    const std::vector<Case> cases = {
        {"XDG_DESKTOP_DIR=\"$HOME/Desktop\"\n", "/home/u/Desktop"},
        {"# comment\nXDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\nXDG_DESKTOP_DIR=\"$HOME/Bureau\"\n",
         "/home/u/Bureau"},
        {"XDG_DESKTOP_DIR=\"/data/desk/\"", "/data/desk"},
        {"  XDG_DESKTOP_DIR=\"${HOME}/Escritorio\"\r\n", "/home/u/Escritorio"},
        {"XDG_DESKTOP_DIR=\"$HOME\"", "/home/u"},
        {"XDG_DESKTOP_DIR=$HOME/Plain # note", "/home/u/Plain"},
        {"XDG_DESKTOP_DIR=\"$HOME/My \\\"Desk\\\"\"", "/home/u/My \"Desk\""},
        {"XDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\nXDG_DESKTOP_DIR=\"$HOME/Last\"", "/home/u/Last"},
        // The last assignment counts even when it names nothing usable.
        {"XDG_DESKTOP_DIR=\"$HOME/First\"\nXDG_DESKTOP_DIR=\"relative\"", ""},
        {"#XDG_DESKTOP_DIR=\"$HOME/Commented\"", ""},
        {"XDG_DESKTOP_DIRECTORY=\"$HOME/Other\"", ""},
        {"XDG_DESKTOP_DIR=\"$HOMEWORK/x\"", ""},
        {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(DesktopFolderFromUserDirs(c.text, "/home/u"), c.folder);
    }
}

} // namespace
} // namespace zelmora
