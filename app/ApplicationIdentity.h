// The names and the icon the desktop knows the program by.
#pragma once

#include <QIcon>

namespace zelmora {

// Every size of the program's own icon, as built into the program.
QIcon ApplicationIcon();

// Sets the application and organisation names, the desktop entry the windows belong to (so a
// Wayland compositor shows the menu entry's icon and name) and the icon of every window.
void SetApplicationIdentity();

} // namespace zelmora
