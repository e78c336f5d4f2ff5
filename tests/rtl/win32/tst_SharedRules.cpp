// The run-time rules that are the same on every platform, from the one table the Qt Tests of the
// Linux build use too, here in the Windows program under Wine: the port field's conversion and
// the code page both ways; and the code page's table against the system's own.
#include "CodePage.h"
#include "PortableCheck.h"
#include "SharedRules.h"
#include "SysUtils.h"

#include <windows.h>

KLIENT_CASE(strToIntAsTheTableSays)
{
    for (const SharedRules::StrToIntCase &c : SharedRules::StrToIntCases) {
        const AnsiString text(c.text);
        int value = 0x5A5A5A5A;
        const bool valid = TryStrToInt(text, value);
        KLIENT_CHECK(valid == c.valid);
        if (c.valid) {
            KLIENT_CHECK(value == c.value && StrToInt(text) == c.value);
            continue;
        }
        try {
            StrToInt(text);
            PortableCheck::Fail(__FILE__, __LINE__, std::string(c.name) + " was accepted");
        } catch (const EConvertError &e) {
            if (e.Message() != c.message)
                PortableCheck::Fail(__FILE__, __LINE__, std::string(c.name) + ": " + e.Message());
        }
    }
}

KLIENT_CASE(codePageBothWaysAsTheTableSays)
{
    for (const SharedRules::CodePageCase &c : SharedRules::CodePageCases) {
        if (CodePage::ToUtf8(c.bytes) != c.text ||
            CodePage::FromUtf8(AnsiString(c.text)) != c.bytes)
            PortableCheck::Fail(__FILE__, __LINE__, std::string(c.name));
    }
}

KLIENT_CASE(codePageTableIsTheSystemsCodePage1251)
{
    for (int b = 0; b < 256; ++b) {
        const char byte = char(b);
        wchar_t decoded = 0;
        const int length = MultiByteToWideChar(1251, MB_ERR_INVALID_CHARS, &byte, 1, &decoded, 1);
        if (length != 1 || decoded != CodePage::Windows1251[size_t(b)])
            PortableCheck::Fail(__FILE__, __LINE__,
                                "byte " + std::to_string(b) + ": the table has " +
                                    std::to_string(int(CodePage::Windows1251[size_t(b)])) +
                                    ", the system " +
                                    (length == 1 ? std::to_string(int(decoded)) : "none"));
    }
}

int main(int argc, char **argv)
{
    return PortableCheck::RunAll(argc > 1 ? argv[1] : nullptr);
}
