/*
 * Tests output paths with stat and access and turns a failure into a CliUsageError carrying the
 * system's reason. PrepareImageFolder may create folders, while CheckExportFile creates nothing.
 */
#include "OutputPaths.h"

#include "CliOptions.h"
#include "WholeFile.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace zelmora {
namespace {

constexpr const char* CurrentFolder = ".";

// 0 when folder is a folder the program may create files in; else the errno that says why not.
int FolderWriteError(const std::string& folder)
{
    struct stat status
    {
    };
    if (::stat(folder.c_str(), &status) != 0)
        return errno;
    if (!S_ISDIR(status.st_mode))
        return ENOTDIR;
    // Creating a file needs both write and search permission on its folder.
    return ::access(folder.c_str(), W_OK | X_OK) == 0 ? 0 : errno;
}

bool IsFolder(const std::string& path)
{
    struct stat status
    {
    };
    return ::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

} // namespace

std::string PrepareImageFolder(const std::optional<std::string>& folder)
{
    if (!folder) {
        if (const int error = FolderWriteError(CurrentFolder))
            throw CliUsageError("cannot save images in the current folder: " +
                                std::string(std::strerror(error)));
        return CurrentFolder;
    }
    // Holds the error of the creation, not its success.
    std::error_code created;
    if (!folder->empty())
        std::filesystem::create_directories(*folder, created);
    // What exists now decides, not the creation's result, so a folder that was there already
    // passes.
    if (!IsFolder(*folder)) {
        // An empty name was never tried and reports ENOENT; ENOTDIR covers a path that gave no
        // error yet is no folder.
        const std::string reason =
            created ? created.message() : std::strerror(folder->empty() ? ENOENT : ENOTDIR);
        throw CliUsageError("--folder: cannot create " + Quoted(*folder) + ": " + reason);
    }
    if (const int error = FolderWriteError(*folder))
        throw CliUsageError("--folder: cannot save images in " + Quoted(*folder) + ": " +
                            std::strerror(error));
    return *folder;
}

void CheckExportFile(std::string_view option, const std::string& path)
{
    const int error = IsFolder(path) ? EISDIR : FolderWriteError(FolderOf(path));
    if (error != 0)
        throw CliUsageError(std::string(option) + ": cannot write " + Quoted(path) + ": " +
                            std::strerror(error));
}

} // namespace zelmora
