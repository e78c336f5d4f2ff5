#pragma once

#include <QByteArray>

// Text of 8-bit characters in the Windows-1251 code page, with a length count, so any byte value
// may occur in it. It is what the controls hand out and what goes over the wire unchanged.
using AnsiString = QByteArray;
