#pragma once

#include <QIcon>

namespace velkin {

// The program's pictures, drawn as SVG and built into the program.
QIcon ProgramIcon();
// A picture of the 16x16 item image list by its index (tray states use 1, 2 and 10).
QIcon ImageListIcon(int index);
// A frame (0..3) of the tray's sync animation.
QIcon TraySyncFrame(int frame);
// A picture by its file name under the built-in icons.
QIcon NamedPicture(const QString& fileName);

} // namespace velkin
