#pragma once

// A minimal test harness for the tests that run unchanged on every platform, natively on Linux
// and as a Windows program under Wine, where Qt Test is not available. Each case is a function
// registered by KLIENT_CASE; a failed KLIENT_CHECK reports the file, line and expression and
// fails its case; the program ends with "N passed, N failed" and a non-zero exit code on failure.

#include <cstdio>
#include <exception>
#include <functional>
#include <sstream>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace PortableCheck {

struct Case
{
    const char *name;
    void (*body)();
};

inline std::vector<Case> &Cases()
{
    static std::vector<Case> cases;
    return cases;
}

inline int &Failures()
{
    static int failures = 0;
    return failures;
}

struct Register
{
    Register(const char *name, void (*body)()) { Cases().push_back({name, body}); }
};

inline void Fail(const char *file, int line, const std::string &what)
{
    std::printf("  FAIL %s:%d: %s\n", file, line, what.c_str());
    ++Failures();
}

// A value as a failed comparison shows it: numbers and texts as they are (a text's bytes outside
// printable ASCII as \xNN), a list as its items; anything else as "(a value)".
template <class T> std::string Describe(const T &value)
{
    if constexpr (std::is_convertible_v<const T &, std::string_view>) {
        std::string shown = "\"";
        for (const char c : std::string_view(value)) {
            if (c >= ' ' && c <= '~' && c != '\\') {
                shown += c;
            } else {
                char escaped[8];
                std::snprintf(escaped, sizeof escaped, "\\x%02X",
                              unsigned(static_cast<unsigned char>(c)));
                shown += escaped;
            }
        }
        return shown + "\"";
    } else if constexpr (std::is_arithmetic_v<T> || std::is_enum_v<T>) {
        std::ostringstream out;
        if constexpr (std::is_enum_v<T>)
            out << static_cast<long long>(value);
        else if constexpr (sizeof(T) == 1)
            out << int(value);
        else
            out << value;
        return out.str();
    } else if constexpr (std::is_pointer_v<T> || std::is_null_pointer_v<T>) {
        return value ? "(a pointer)" : "nullptr";
    } else if constexpr (requires {
                             value.begin();
                             value.end();
                         }) {
        std::string shown = "{";
        for (const auto &item : value)
            shown += (shown.size() > 1 ? ", " : "") + Describe(item);
        return shown + "}";
    } else {
        return "(a value)";
    }
}

template <class Actual, class Expected>
bool Compare(const Actual &actual, const Expected &expected, const char *file, int line,
             const char *actualText, const char *expectedText)
{
    if (actual == expected)
        return true;
    Fail(file, line,
         std::string(actualText) + " is " + Describe(actual) + ", not " + expectedText + " (" +
             Describe(expected) + ")");
    return false;
}

// Runs every case, or those whose name contains `only`; returns the process's exit code.
inline int RunAll(const char *only = nullptr)
{
    // Unbuffered, so that a case that hangs still leaves the lines before it.
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    int passed = 0;
    int failed = 0;
    for (const Case &c : Cases()) {
        if (only && std::string(c.name).find(only) == std::string::npos)
            continue;
        const int before = Failures();
        try {
            c.body();
        } catch (const std::exception &e) {
            Fail(__FILE__, __LINE__, std::string("unexpected exception: ") + e.what());
        }
        const bool ok = Failures() == before;
        std::printf("%s %s\n", ok ? "PASS" : "FAIL", c.name);
        ++(ok ? passed : failed);
    }
    if (passed + failed == 0) {
        std::printf("no case matches \"%s\"\n", only ? only : "");
        return 1;
    }
    std::printf("%d passed, %d failed\n", passed, failed);
    std::fflush(stdout);
    return failed ? 1 : 0;
}

} // namespace PortableCheck

#define KLIENT_CONCAT2(a, b) a##b
#define KLIENT_CONCAT(a, b) KLIENT_CONCAT2(a, b)
#define KLIENT_CASE(name)                                                                          \
    static void name();                                                                            \
    static const PortableCheck::Register KLIENT_CONCAT(register_, name)(#name, &name);             \
    static void name()

#define KLIENT_CHECK(expression)                                                                   \
    do {                                                                                           \
        if (!(expression))                                                                         \
            PortableCheck::Fail(__FILE__, __LINE__, #expression);                                  \
    } while (false)

// Checks that `actual == expected`; a failure shows both values.
#define KLIENT_COMPARE(actual, expected)                                                           \
    PortableCheck::Compare((actual), (expected), __FILE__, __LINE__, #actual, #expected)

// A failure where no expression says it: the message says what went wrong.
#define KLIENT_FAIL(message) PortableCheck::Fail(__FILE__, __LINE__, message)

// A check the rest of the case depends on: when it fails, the case ends here.
#define KLIENT_REQUIRE(expression)                                                                 \
    do {                                                                                           \
        if (!(expression)) {                                                                       \
            PortableCheck::Fail(__FILE__, __LINE__, #expression);                                  \
            return;                                                                                \
        }                                                                                          \
    } while (false)

// Checks that `statement` throws `Type` and that its what() contains `fragment`.
#define KLIENT_CHECK_THROWS(statement, Type, fragment)                                             \
    do {                                                                                           \
        try {                                                                                      \
            statement;                                                                             \
            PortableCheck::Fail(__FILE__, __LINE__, "no exception from " #statement);              \
        } catch (const Type &e) {                                                                  \
            if (std::string(e.what()).find(fragment) == std::string::npos)                         \
                PortableCheck::Fail(__FILE__, __LINE__,                                            \
                                    std::string("message \"") + e.what() + "\" lacks " fragment);  \
        }                                                                                          \
    } while (false)
