// Where the desktop keeps the user's desktop folder, found without any desktop library.
#pragma once

#include <string>
#include <string_view>

namespace zelmora {

// $HOME, or the home folder of the user's account when it is unset or empty.
std::string HomeFolder();

// The desktop folder that the text of a user-dirs.dirs file names (the last XDG_DESKTOP_DIR
// assignment, quotes removed, a leading $HOME replaced); "" when it names none or a relative one.
std::string DesktopFolderFromUserDirs(std::string_view text, std::string_view home);

// XDG_DESKTOP_DIR of $XDG_CONFIG_HOME/user-dirs.dirs (~/.config by default), else ~/Desktop.
std::string UserDesktopFolder();

} // namespace zelmora
