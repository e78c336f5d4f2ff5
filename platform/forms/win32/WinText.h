#pragma once

#include "AnsiString.h"

#include <string>
#include <string_view>

// Text for the W functions of Windows. Messages are UTF-8; the controls' text is Windows-1251
// bytes, converted with the code page's own table, so the system's ANSI code page never enters.
namespace WinText {

std::wstring FromUtf8(std::string_view utf8);
std::string ToUtf8(std::wstring_view wide);

std::wstring FromAnsi(std::string_view bytes);
AnsiString ToAnsi(std::wstring_view wide);

} // namespace WinText
