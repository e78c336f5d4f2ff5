// The run-time rules that are the same on every platform, from the one table the Qt Tests of the
// Linux build use too, here in the Windows program under Wine: the port field's conversion and
// the code page both ways.
#include "CodePage.h"
#include "PortableCheck.h"
#include "SharedRules.h"
#include "SysUtils.h"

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

int main(int argc, char **argv)
{
    return PortableCheck::RunAll(argc > 1 ? argv[1] : nullptr);
}
