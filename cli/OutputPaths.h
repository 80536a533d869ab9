// Where the command line writes, checked before the job makes its first request.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zelmora {

// The folder the images go to: the given one, created with its missing parents, or the current
// folder ("."). Throws CliUsageError when it cannot be made or written into.
std::string PrepareImageFolder(const std::optional<std::string>& folder);

// Throws CliUsageError, naming option, when no list could be written to path: it is a folder, or
// its folder is missing or cannot be written into.
void CheckExportFile(std::string_view option, const std::string& path);

} // namespace zelmora
