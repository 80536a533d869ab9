// Where the program keeps its settings and where it saves images by default.
#pragma once

#include <string>

namespace zelmora {

// True when a file "chk.tmp" could be created in folder; the probe is removed at once. An
// existing "chk.tmp" makes the folder count as not writable.
bool IsFolderWritable(const std::string& folder);

// The settings folder, ending in "/": the program's folder when writable, else
// userConfigFolder/companyName/productName, whose folders are created (failures ignored). An
// empty programFolder, as an installed program has, always gives the per-user folder.
std::string ChooseSettingsFolder(const std::string& programFolder,
                                 const std::string& userConfigFolder,
                                 const std::string& companyName, const std::string& productName);

} // namespace zelmora
