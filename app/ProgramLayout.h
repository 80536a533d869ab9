// Where the program's companions lie: beside the executable when it runs from a folder of its
// own (the build folder, an unpacked copy), or in the shared folders of an installed prefix.
#pragma once

#include <string>

namespace zelmora {

struct ProgramLayout
{
    // The folder that may hold settings.ini; empty for an installed program, whose bin folder
    // is shared with every other program and is no place for one user's settings.
    std::string OwnFolder;
    // Where license.txt lies.
    std::string LicenseFolder;
    std::string BrowserModulePath;
};

// programFolder is the folder of the running executable. The program counts as installed when
// the licence lies in the installed data folder relative to it.
ProgramLayout FindProgramLayout(const std::string& programFolder);

} // namespace zelmora
