/*
 * Calls PrepareImageFolder and CheckExportFile on paths inside real temporary folders and compares
 * either the returned path or the whole error text. ErrorOf turns the outcome of a call into one
 * string, so success and failure go through the same comparison. The tests with failing paths list
 * the folder afterwards, because a refused or merely checked path must leave nothing behind.
 */
#include "OutputPaths.h"

#include "CliOptions.h"
#include "TemporaryFolder.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <set>
#include <string>

namespace zelmora {
namespace {

using testing::TemporaryFolder;

// Only CliUsageError becomes text. An exception of another type passes through and fails the test.
std::string ErrorOf(const std::function<void()>& call)
{
    try {
        call();
    } catch (const CliUsageError& error) {
        return error.what();
    }
    return "(no error)";
}

TEST(PrepareImageFolderTest, CreatesTheGivenFolderWithItsParents)
{
    const TemporaryFolder root;
    const std::string nested = (root.Path() / "a" / "b").string();
    EXPECT_EQ(PrepareImageFolder(nested), nested);
    EXPECT_TRUE(std::filesystem::is_directory(nested));
    // An existing one is taken as it is, with or without a trailing slash.
    EXPECT_EQ(PrepareImageFolder(nested + "/"), nested + "/");
    EXPECT_EQ(PrepareImageFolder(root.String()), root.String());
}

TEST(PrepareImageFolderTest, AFolderThatCannotBeMadeIsAnError)
{
    const TemporaryFolder root;
    root.Write("file.txt", "x");
    const std::string file = (root.Path() / "file.txt").string();
    const std::string underFile = file + "/images";
    EXPECT_EQ(ErrorOf([&] { PrepareImageFolder(underFile); }),
              "--folder: cannot create \"" + underFile + "\": " + std::strerror(ENOTDIR));
    // Searching backwards from position 0 can match only at the start, so a result of 0 means the
    // message begins with this text. The system's reason after it is left open.
    EXPECT_EQ(ErrorOf([&] {
                  PrepareImageFolder(file);
              }).rfind("--folder: cannot create \"" + file + "\": ", 0),
              0u);
    EXPECT_EQ(ErrorOf([&] { PrepareImageFolder(std::string()); }),
              "--folder: cannot create \"\": " + std::string(std::strerror(ENOENT)));
    EXPECT_EQ(root.Names(), (std::set<std::string>{"file.txt"}));
}

TEST(CheckExportFileTest, NeedsAWritableFolderAndNoFolderOfItsName)
{
    const TemporaryFolder root;
    root.Write("old.txt", "old");
    std::filesystem::create_directory(root.Path() / "sub");
    struct Case
    {
        std::string path;
        int error;
    };
    const Case cases[] = {
        {(root.Path() / "new.txt").string(), 0},
        {(root.Path() / "old.txt").string(), 0},
        {(root.Path() / "sub" / "new.txt").string(), 0},
        {(root.Path() / "sub").string(), EISDIR},
        {root.String() + "/", EISDIR},
        {(root.Path() / "missing" / "new.txt").string(), ENOENT},
        {(root.Path() / "old.txt" / "new.txt").string(), ENOTDIR},
    };
    for (const Case& c : cases) {
        const std::string expected = c.error == 0 ? "(no error)"
                                                  : "--export-urls: cannot write \"" + c.path +
                                                        "\": " + std::strerror(c.error);
        EXPECT_EQ(ErrorOf([&] { CheckExportFile("--export-urls", c.path); }), expected);
    }
    // Two cases named a new.txt that could be written, yet none may exist now, and old.txt must
    // keep its content: the check neither creates nor truncates.
    EXPECT_EQ(root.Names(), (std::set<std::string>{"old.txt", "sub"}));
    EXPECT_EQ(root.Read("old.txt"), "old");
}

} // namespace
} // namespace zelmora
