#include "SysUtils.h"

Exception::Exception(QString message)
    : message_(std::move(message)), what_(message_.toUtf8()), address_(__builtin_return_address(0))
{
}
