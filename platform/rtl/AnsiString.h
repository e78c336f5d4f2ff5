#pragma once

#include <string>

// Text of 8-bit characters in the Windows-1251 code page, with a length count, so any byte value
// (a zero byte included) may occur in it. It is what the controls hand out and what goes over the
// wire unchanged.
using AnsiString = std::string;
