#pragma once

#include <QIcon>
#include <QString>

namespace ProgramIcon {

// The icon whose pictures lie in the resource folder `folder`, one per size, named NAME-SIZE.png
// (klient-16.png). A picture is decoded only when a window asks for its size: decoding them all
// at start-up would hold up the first paint by milliseconds. Null when the folder is empty.
QIcon FromResources(const QString &folder);

} // namespace ProgramIcon
