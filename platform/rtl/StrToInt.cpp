#include "SysUtils.h"

bool TryStrToInt(const AnsiString &text, int &value)
{
    bool ok = false;
    value = text.toInt(&ok);
    return ok;
}

int StrToInt(const AnsiString &text)
{
    int value = 0;
    if (!TryStrToInt(text, value))
        throw EConvertError(QStringLiteral("'%1' is not a valid integer value")
                                .arg(QString::fromLatin1(text)));
    return value;
}
