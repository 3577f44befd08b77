#pragma once

#include <QIcon>

namespace orvx::app {

// The program's own image: the tray icon, the windows' and the boxes' icon.
QIcon ProgramIcon();

}  // namespace orvx::app
