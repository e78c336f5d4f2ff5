#pragma once

#include "AnsiString.h"

#include <exception>
#include <string>

// The base of every exception the layer raises. Its message, in UTF-8, is what the default error
// display shows; the class name and the raising address are for the last-resort report.
class Exception : public std::exception
{
public:
    explicit Exception(std::string message);

    const std::string &Message() const { return message_; }
    virtual const char *ClassName() const { return "Exception"; }
    const void *Address() const { return address_; }
    const char *what() const noexcept override { return message_.c_str(); }

private:
    std::string message_;
    const void *address_;
};

class EConvertError : public Exception
{
public:
    using Exception::Exception;
    const char *ClassName() const override { return "EConvertError"; }
};

// Signed 32-bit conversion of a decimal or hexadecimal ("$", "x", "X", "0x", "0X") text.
// Only leading spaces are skipped; anything else, a trailing blank included, raises
// EConvertError "'<text>' is not a valid integer value".
int StrToInt(const AnsiString &text);

// The same rules without raising: false when the text is not a valid integer.
bool TryStrToInt(const AnsiString &text, int &value);
