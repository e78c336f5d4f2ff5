#pragma once

// A minimal test harness for the tests that run unchanged on every platform, natively on Linux
// and as a Windows program under Wine, where Qt Test is not available. Each case is a function
// registered by KLIENT_CASE; a failed KLIENT_CHECK reports the file, line and expression and
// fails its case; the program ends with "N passed, N failed" and a non-zero exit code on failure.

#include <cstdio>
#include <exception>
#include <functional>
#include <string>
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
