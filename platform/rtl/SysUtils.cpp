/*
 * Stores the message and the address the constructor will return to.
 */
#include "SysUtils.h"

#include <utility>

Exception::Exception(std::string message)
    : message_(std::move(message)), address_(__builtin_return_address(0))
{
}
