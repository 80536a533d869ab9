/*
 * Tells an installed program from one in a folder of its own by looking for the licence file on
 * disk, and builds the companions' paths to match.
 */
#include "ProgramLayout.h"

#include "InstalledPaths.h"

#include <filesystem>
#include <system_error>

namespace zelmora {

namespace {

std::string Below(const std::filesystem::path& folder, std::string_view relative)
{
    return (folder / relative).lexically_normal().string();
}

bool IsRegularFile(const std::filesystem::path& path)
{
    // With an error_code, a path that is missing or cannot be examined gives false instead of an
    // exception.
    std::error_code error;
    return std::filesystem::is_regular_file(path, error);
}

} // namespace

ProgramLayout FindProgramLayout(const std::string& programFolder)
{
    const std::filesystem::path folder(programFolder);
    const std::string dataFolder = Below(folder, InstalledDataFolder);
    if (IsRegularFile(std::filesystem::path(dataFolder) / LicenseFileName)) {
        const std::string moduleFolder = Below(folder, InstalledModuleFolder);
        return {{}, dataFolder, Below(moduleFolder, BrowserModuleFileName)};
    }
    return {programFolder, programFolder, Below(folder, BrowserModuleFileName)};
}

} // namespace zelmora
