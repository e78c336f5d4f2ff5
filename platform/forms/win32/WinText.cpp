/*
 * Converts between the UTF-16 of the W functions and two byte forms: UTF-8 through the system's
 * converter, single-byte text through CodePage.
 */
#include "WinText.h"

#include "CodePage.h"

#include <windows.h>

static_assert(sizeof(wchar_t) == sizeof(char16_t), "UTF-16 is what the W functions take");

namespace WinText {

std::wstring FromUtf8(std::string_view utf8)
{
    // Both system converters treat a length of 0 as an error, so empty text returns early.
    if (utf8.empty())
        return {};
    // The first call only counts; the second fills. With explicit lengths, no terminating null is
    // counted.
    const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), nullptr, 0);
    std::wstring out(size_t(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), out.data(), n);
    return out;
}

std::string ToUtf8(std::wstring_view wide)
{
    if (wide.empty())
        return {};
    const int n = WideCharToMultiByte(CP_UTF8, 0, wide.data(), int(wide.size()), nullptr, 0,
                                      nullptr, nullptr);
    std::string out(size_t(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), int(wide.size()), out.data(), n, nullptr, nullptr);
    return out;
}

std::wstring FromAnsi(std::string_view bytes)
{
    // One byte gives one UTF-16 unit.
    std::wstring out(bytes.size(), L'\0');
    CodePage::ToUnicode(bytes, reinterpret_cast<char16_t *>(out.data()));
    return out;
}

AnsiString ToAnsi(std::wstring_view wide)
{
    return CodePage::FromUnicode(
        std::u16string_view(reinterpret_cast<const char16_t *>(wide.data()), wide.size()));
}

} // namespace WinText
