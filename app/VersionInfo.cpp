/*
 * Fills in the program's version strings and numbers from constants set at build time; the path
 * handed in only has to exist and not be a directory.
 */
#include "VersionInfo.h"

#include "Version.h"

#include <cerrno>
#include <sys/stat.h>
#include <system_error>

namespace zelmora {
namespace {

constexpr const char* ProgramFileName = "zelmora";

} // namespace

TEXEVersionData ReadVersionStrings(const std::string& path)
{
    struct stat status
    {
    };
    // Only the file's status is asked for and its content is not read. errno goes into the
    // exception at once, before another call can change it.
    if (::stat(path.c_str(), &status) != 0)
        throw std::system_error(errno, std::generic_category());
    // stat succeeds on a directory, so that case needs its own error.
    if (S_ISDIR(status.st_mode))
        throw std::system_error(EISDIR, std::generic_category());

    // LegalTrademarks, Comments, PrivateBuild and SpecialBuild are not set below and stay empty.
    TEXEVersionData data;
    data.CompanyName = ZELMORA_COMPANY_NAME;
    data.FileDescription = ZELMORA_FILE_DESCRIPTION;
    data.FileVersion = ZELMORA_FILE_VERSION;
    data.InternalName = ProgramFileName;
    data.LegalCopyright = "Copyright (C) " ZELMORA_COMPANY_NAME;
    data.OriginalFileName = ProgramFileName;
    data.ProductName = ZELMORA_PRODUCT_NAME;
    data.ProductVersion = ZELMORA_FILE_VERSION;
    return data;
}

FileVersionNumbers ProgramFileVersion()
{
    return {ZELMORA_VERSION_MAJOR, ZELMORA_VERSION_MINOR, ZELMORA_VERSION_PATCH,
            ZELMORA_VERSION_TWEAK};
}

std::string AppVersionText(const FileVersionNumbers& version)
{
    return std::to_string(version.Major) + "." + std::to_string(version.Minor);
}

} // namespace zelmora
