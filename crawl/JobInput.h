// Rules a front end applies to the user's input when it starts a job.
#pragma once

#include <string>
#include <string_view>

namespace zelmora {

// The start-URL box text with the scheme of its first URL in lower case, and "http://" put in
// front when the text does not begin with "http".
std::string CleanUpStartUrlScheme(std::string_view text);

// The first of desktop + "/Zelmora", "/Zelmora2", "/Zelmora3", ... that is no existing folder.
// Nothing is created.
std::string DefaultDownloadFolder(std::string_view desktopFolder);

// The folder a job saves into: the given one, created with every missing parent; the default
// download folder (not created) when it still does not exist.
std::string PrepareDownloadFolder(std::string_view folder, std::string_view desktopFolder);

} // namespace zelmora
