// The identity strings of the program, built in from the CMake project.
#pragma once

#include <string>

namespace zelmora {

struct TEXEVersionData
{
    std::string CompanyName;
    std::string FileDescription;
    std::string FileVersion;
    std::string InternalName;
    std::string LegalCopyright;
    std::string LegalTrademarks;
    std::string OriginalFileName;
    std::string ProductName;
    std::string ProductVersion;
    std::string Comments;
    std::string PrivateBuild;
    std::string SpecialBuild;
};

struct FileVersionNumbers
{
    int Major = 0;
    int Minor = 0;
    int Release = 0;
    int Build = 0;
};

// The version strings of the program file at path. They are built into the program, so any
// existing file of this program gives them; a missing file throws std::system_error.
TEXEVersionData ReadVersionStrings(const std::string& path);

FileVersionNumbers ProgramFileVersion();

// "major.minor" of the file version: "3.4".
std::string AppVersionText(const FileVersionNumbers& version);

} // namespace zelmora
